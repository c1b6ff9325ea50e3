// The three payload decoders: as it is, zstd streaming, and a spooled zip archive.
#include "protocol/payload_decoder.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <vector>

#include "platform/file_io.h"
#include "protocol/server_codes.h"

namespace vxfer::server {
namespace {

// A zip entry is read out to the sink in pieces of this size.
constexpr std::size_t kOutputPiece = 1 << 20;

// Keeps no state and cannot tell whether bytes are missing at the end; VolumeJoiner::Finish finds
// that out by comparing sizes.
class PlainDecoder final : public PayloadDecoder {
 public:
  int Take(const char* data, std::size_t n, PlainSink& sink) override { return sink.Put(data, n); }
  int End(PlainSink&) override { return kResultAccepted; }
};

class ZstdDecoder final : public PayloadDecoder {
 public:
  // The client's own restoring loop and checks (platform/frame_restorer.h): a frame asking for
  // more memory than the compressor ever uses is refused rather than served.
  int Take(const char* data, std::size_t n, PlainSink& sink) override {
    const int code = restorer_.Take(data, n, sink);
    // A refusal by the restorer becomes kResultRestoreFailed whatever code came back; otherwise
    // the code passes through, so a failure of the sink keeps its own meaning.
    return restorer_.refused() ? kResultRestoreFailed : code;
  }

  int End(PlainSink&) override {
    return restorer_.End() == 0 ? kResultAccepted : kResultRestoreFailed;
  }

 private:
  platform::FrameRestorer restorer_;
};

// Take only writes to the spool, and the sink gets its bytes during End: a zip archive's directory
// stands at its end, so nothing can be extracted before the last piece.
class ZipArchiveDecoder final : public PayloadDecoder {
 public:
  explicit ZipArchiveDecoder(std::string spool_path) : spool_path_(std::move(spool_path)) {}
  ~ZipArchiveDecoder() override { Forget(); }
  ZipArchiveDecoder(const ZipArchiveDecoder&) = delete;
  ZipArchiveDecoder& operator=(const ZipArchiveDecoder&) = delete;

  int Take(const char* data, std::size_t n, PlainSink&) override {
    if (!spool_.valid()) {
      spool_ = platform::CreateForWriting(spool_path_.c_str(), 0600);
      if (!spool_.valid()) return kResultStorageFailed;
    }
    return platform::WriteFull(spool_.get(), data, n) ? kResultAccepted : kResultStorageFailed;
  }

  int End(PlainSink& sink) override {
    // No piece ever arrived, so there is no archive to open.
    if (!spool_.valid()) return kResultRestoreFailed;
    // Closed before Extract opens the file by its path. A close can still report a failed write,
    // which is a storage failure and not a bad payload.
    if (!spool_.Reset()) {
      Forget();
      return kResultStorageFailed;
    }
    const int code = Extract(sink);
    Forget();
    return code;
  }

 private:
  int Extract(PlainSink& sink) {
    int error = 0;
    zip_t* archive = zip_open(spool_path_.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) return kResultRestoreFailed;
    // Stays a failure unless the archive passes the checks below and its entry opens.
    int code = kResultRestoreFailed;
    zip_stat_t st;
    zip_stat_init(&st);
    // Exactly one entry, with a name that is not a directory's: "a/b.txt" passes, "a/" does not.
    if (zip_get_num_entries(archive, 0) == 1 && zip_stat_index(archive, 0, 0, &st) == 0 &&
        st.name != nullptr && *st.name != '\0' && st.name[std::strlen(st.name) - 1] != '/') {
      if (zip_file_t* entry = zip_fopen_index(archive, 0, 0)) {
        std::vector<char> piece(kOutputPiece);
        code = kResultAccepted;
        for (;;) {
          // libzip checks the entry's CRC when the last byte has been read.
          const zip_int64_t n = zip_fread(entry, piece.data(), piece.size());
          if (n < 0) {
            code = kResultRestoreFailed;
            break;
          }
          if (n == 0) break;
          if (const int c = sink.Put(piece.data(), static_cast<std::size_t>(n)); c != 0) {
            code = c;
            break;
          }
        }
        // An error on closing counts only when nothing failed before, so the first failure's code
        // is the one returned.
        if (zip_fclose(entry) != 0 && code == kResultAccepted) code = kResultRestoreFailed;
      }
    }
    zip_discard(archive);
    return code;
  }

  // Runs in End and again in the destructor, where the second unlink normally finds nothing. It
  // removes the path even when Take never created the file, so the path must belong to this
  // decoder alone.
  void Forget() {
    spool_.Reset();
    ::unlink(spool_path_.c_str());
  }

  std::string spool_path_;
  platform::UniqueFd spool_;
};

}  // namespace

std::unique_ptr<PayloadDecoder> MakePayloadDecoder(PayloadForm form,
                                                   const std::string& spool_path) {
  switch (form) {
    case PayloadForm::kZstd:
      return std::make_unique<ZstdDecoder>();
    case PayloadForm::kZipArchive:
      return std::make_unique<ZipArchiveDecoder>(spool_path);
    case PayloadForm::kPlain:
      break;
  }
  return std::make_unique<PlainDecoder>();
}

}  // namespace vxfer::server
