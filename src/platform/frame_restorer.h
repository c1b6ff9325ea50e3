// The one zstd restoring loop of the program: frames fed in pieces cut anywhere, restored into
// the areas that an output lends, so that the bytes are made where they are written from. The
// client's restorers (of a file, of a volume as it arrives, of a configuration into memory) and
// the server's restoring of a sent volume all go through it, with the same checks: each frame's
// checksum, the largest window the compressor ever uses (kRestoreWindowLogMax), and input that
// ends inside a frame.
#pragma once

#include <cstddef>
#include <span>

struct ZSTD_DCtx_s;

namespace vxfer::platform {

// Where restored bytes go. Each call returns 0, or a nonzero code of the output's own that stops
// the restoring and is handed back to the caller of FrameRestorer::Take.
class RestoreOutput {
 public:
  // An area for the next restored bytes, of at least one byte, valid until the next call.
  virtual int Room(std::span<char>* area) = 0;
  // The first n bytes of the area last lent now hold the next restored bytes.
  virtual int Fill(std::size_t n) = 0;

 protected:
  ~RestoreOutput() = default;
};

class FrameRestorer {
 public:
  FrameRestorer();
  ~FrameRestorer();
  FrameRestorer(const FrameRestorer&) = delete;
  FrameRestorer& operator=(const FrameRestorer&) = delete;

  // Restores the next `count` bytes of compressed input into `output`. 0; the output's own
  // code; or, when zstd refuses the data (or no context could be had: ENOMEM), that refusal
  // (kCompressorLibraryError + code), which every later call returns as well.
  [[nodiscard]] int Take(const char* data, std::size_t count, RestoreOutput& output);
  // After the last piece: 0 when the input ended where a frame ends; the refusal when there was
  // one; kCompressorTruncated when the input ended inside a frame or held nothing.
  [[nodiscard]] int End() const;
  // True once zstd has refused the data.
  bool refused() const { return refused_ != 0; }

 private:
  ZSTD_DCtx_s* context_;
  std::size_t pending_ = 1;  // nonzero while a frame is open (or none has been read yet)
  int refused_ = 0;
};

}  // namespace vxfer::platform
