// Sealing of one volume of a send: compression, digest and encryption of its payload, and the
// encrypted volume file that the transfer sends (plain head, sealed volume header, payload).
#pragma once

namespace vxfer {

struct RunContext;
struct PrecompressedVolume;
namespace platform {
class FlushBehind;
}

// Results of SealVolume.
inline constexpr int kVolumeSealed = 1;
inline constexpr int kVolumeNotSealed = 0;  // the result message says why

// Turns the volume source (ctx.transfer.volume_source) of the current volume into its encrypted
// volume file (ctx.paths.volume_file with the volume number in its four digits): 96 bytes of the
// volume header record in the clear, the 128-byte sealed record, then the payload encrypted with
// the key at volume header offset 96, its digest at offset 112. The payload is the volume as one
// zstd frame, compressed on its way into the digest-and-encrypt pass (no compressed file is
// written) or compressed ahead (below); for a network destination a zip archive of the volume,
// made first in the compressed volume file (ctx.paths.compressed_file) and removed after; with
// compression off, the volume itself. Volume 1 sets the volume count (offset 92) and restarts the
// payload total; every volume adds its payload length. Memory does not grow with the volume:
// everything streams through a few chunks of the work buffer's size. Returns kVolumeSealed, or
// kVolumeNotSealed with the result message set (a volume file whose sealing failed is left with
// its '*' placeholder).
// `ahead`, when given, holds the volume's payload already compressed (by CompressAhead, from the
// same bytes): it is digested, encrypted and written as it is, unless it was made from another
// number of bytes than the volume source holds, which is then compressed as usual.
// `flushes`, when given, takes the sealed volume file to flush it to the disk and close it while
// the caller goes on (its Wait tells whether every volume got there); without it the file is
// closed as it is.
[[nodiscard]] int SealVolume(RunContext& ctx, PrecompressedVolume* ahead = nullptr,
                             platform::FlushBehind* flushes = nullptr);

}  // namespace vxfer
