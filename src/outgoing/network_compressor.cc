// The compressor of a volume sent to a network destination (stand-in over libzip, see header).
#include "outgoing/network_compressor.h"

#include <zip.h>

namespace vxfer {
namespace {

constexpr int kUnknownZipError = 1;

// Must run before zip_discard, since the error is kept inside the archive handle; the fallback
// keeps a failure from being returned as 0.
int ErrorOf(zip_t* archive) {
  const int code = zip_error_code_zip(zip_get_error(archive));
  return code != 0 ? code : kUnknownZipError;
}

}  // namespace

int CompressForNetworkDestination(const std::string& source, const std::string& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) return error != 0 ? error : kUnknownZipError;
  const std::size_t slash = source.rfind('/');
  const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  zip_source_t* data = zip_source_file(zip, source.c_str(), 0, -1);
  // A successful zip_file_add hands the source over to the archive, so it is freed here only when
  // the add failed.
  if (data == nullptr || zip_file_add(zip, name.c_str(), data, ZIP_FL_ENC_GUESS) < 0) {
    error = ErrorOf(zip);
    if (data != nullptr) zip_source_free(data);
    zip_discard(zip);
    return error;
  }
  // libzip reads the source and writes the archive here; a failed close leaves the handle open,
  // hence the discard.
  if (zip_close(zip) != 0) {
    error = ErrorOf(zip);
    zip_discard(zip);
    return error;
  }
  return 0;
}

}  // namespace vxfer
