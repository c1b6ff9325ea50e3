// The volume compressor: a file compressed into another as one zstd frame (with its content size
// and content checksum, so that any `zstd -d` restores it), and the restorer that turns such a
// file back into the original bytes. Both stream through a caller's buffer (the 1 MiB work
// buffer); memory does not grow with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vxfer::platform {

// The level that makes a whole send fastest on the benchmark (bench/prepare_bench.sh): level 1
// compresses realistic record files about as well as level 3 at twice the speed.
inline constexpr int kVolumeCompressionLevel = 1;

// Results besides 0 (success) and errno values (file errors):
inline constexpr int kCompressorLibraryError = 1000;  // + the zstd error code
inline constexpr int kCompressorTruncated = 1900;     // the input ends inside a frame, or is empty
inline constexpr int kCompressorBadBuffer = 1901;     // the working buffer is too small
inline constexpr int kCompressorSinkFailed = 1902;    // the receiver of the output gave up

// The largest window the restorer accepts (16 MiB): the compressor's own levels stay far below
// it, and a frame that asks for more is refused instead of taking its memory.
inline constexpr int kRestoreWindowLogMax = 24;

// Receives each piece of compressed output, in order; it may change the bytes in place (they are
// not used again). Returns false to stop the compression.
using CompressedSink = std::function<bool(char* data, std::size_t size)>;

// Compresses the open file `in`, from its current position to its end, as one frame, handing
// the output to `sink` piece by piece. `buffer` is working memory, at least 64 KiB. Returns 0; an
// errno value when `in` cannot be read; kCompressorSinkFailed when the sink returned false;
// kCompressorLibraryError + code when zstd refuses (for example when the file changes size
// while it is read).
[[nodiscard]] int CompressStream(int in, std::span<char> buffer, int level,
                                 const CompressedSink& sink);

// Compresses the `length` bytes of the open file `in` from `offset` on (positioned reads: the
// file's position is not used) as one frame, exactly as CompressStream compresses the same bytes
// read from their start to the end of a file. Results as CompressStream, and kCompressorTruncated
// when the file ends before the range does.
[[nodiscard]] int CompressRange(int in, std::int64_t offset, std::int64_t length,
                                std::span<char> buffer, int level, const CompressedSink& sink);

// Compresses `source` into `target` (created or truncated, owner-only). `buffer` is working
// memory, at least 64 KiB. Returns 0; an errno value when a file cannot be opened, read or
// written; kCompressorLibraryError + code when zstd refuses (for example when the source changes
// size while it is read). On failure the target is removed.
[[nodiscard]] int CompressFile(const std::string& source, const std::string& target,
                               std::span<char> buffer, int level = kVolumeCompressionLevel);

// Restores the open file `in` (one or more zstd frames), from its current position, into the
// open file `out`, checking each frame's checksum. Results as for DecompressFile; nothing is
// removed.
[[nodiscard]] int DecompressStream(int in, int out, std::span<char> buffer);

// Restores the open file `in` as DecompressStream does, handing the restored bytes to `sink`
// piece by piece instead of writing them (a restored text that is never to stand in a file).
// kCompressorSinkFailed when the sink returned false.
[[nodiscard]] int DecompressToSink(int in, std::span<char> buffer, const CompressedSink& sink);

// Restores `source` (one or more zstd frames) into `target` (created or truncated, owner-only),
// checking each frame's checksum. Returns 0; an errno value for a file error;
// kCompressorLibraryError + code for corrupt data; kCompressorTruncated when the input ends inside
// a frame or holds nothing. On failure the target is removed.
[[nodiscard]] int DecompressFile(const std::string& source, const std::string& target,
                                 std::span<char> buffer);

}  // namespace vxfer::platform
