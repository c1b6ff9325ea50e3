// Turning a volume's decrypted payload back into the file's own bytes while the blocks arrive:
// the payload as it is (a send without compression), a zstd frame restored as it streams, or a
// zip archive (a send to a network destination) spooled to a file and its one entry extracted
// once the archive is whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/frame_restorer.h"

namespace vxfer::server {

// Receives the restored bytes in order, either made elsewhere (Put) or made in place, in an area
// the sink lends (Room, then Fill, as platform/frame_restorer.h asks): zstd restores straight
// into the buffer its bytes are written to the disk from, where a copy of every restored byte
// would cost the restoring lane a fifth of its time. Each call returns 0, or a result code that
// stops the decoding.
class PlainSink : public platform::RestoreOutput {
 public:
  // Takes n bytes restored elsewhere.
  virtual int Put(const char* data, std::size_t n) = 0;

 protected:
  ~PlainSink() = default;
};

class PayloadDecoder {
 public:
  virtual ~PayloadDecoder() = default;
  // Takes the next piece of payload (any cut), handing what it restores to sink. Returns 0, or
  // the result code of the first failure (kResultRestoreFailed for data that does not restore,
  // kResultStorageFailed when a spool cannot be written, or the sink's own code).
  virtual int Take(const char* data, std::size_t n, PlainSink& sink) = 0;
  // After the last piece: 0 when the payload ended as a whole (every frame complete, the archive
  // readable with exactly one entry whose checksum matches), else the result code.
  virtual int End(PlainSink& sink) = 0;
};

enum class PayloadForm {
  kPlain,       // the file's bytes themselves
  kZstd,        // one or more zstd frames, as the client's volume compressor writes them
  kZipArchive,  // a zip archive holding the volume as its only entry
};

// A decoder for the form. spool_path: where a zip archive is kept until it is whole (created
// when the first piece arrives, removed by End and by the destructor).
std::unique_ptr<PayloadDecoder> MakePayloadDecoder(PayloadForm form, const std::string& spool_path);

}  // namespace vxfer::server
