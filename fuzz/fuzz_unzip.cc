// The zip bridge and the unzip library on hostile archives: listed, then extracted into a
// scratch folder (entry names that climb out of it, odd sizes, broken headers and data).
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "local/zip_bridge.h"
#include "local/zip_callbacks.h"
#include "local/zip_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vxfer;
  namespace fs = std::filesystem;
  static const bool library_ready = [] {
    const std::string library = fuzz::ScratchFolder() + "/bin/libizip_unz.so";
    std::error_code ec;
    fs::copy_file(std::string(VXFER_BIN_DIR) + "/libizip_unz.so", library,
                  fs::copy_options::overwrite_existing, ec);
    // Held loaded for the whole run: the fuzzer keeps the coverage counters of every module it
    // has seen, and a library unloaded after each input would take them away under its feet.
    return !ec && ::dlopen(library.c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr;
  }();
  if (!library_ready) return 0;
  auto ctx = fuzz::FreshContext();
  const std::string archive = fuzz::ScratchFile("in.zip");
  const std::string target = fuzz::ScratchFile("out");
  fuzz::WriteBytes(archive, data, size);
  std::error_code ec;
  fs::remove_all(target, ec);
  fs::create_directories(target, ec);
  {
    CMyZip zip(*ctx);
    zip.SetListing(kZipToListingFile, fuzz::ScratchFile("listing").c_str());
    (void)zip.Run(kUseUnzip, archive.c_str(), nullptr, "*.*", kZipFlagList);
  }
  {
    CMyZip zip(*ctx);
    (void)zip.Run(kUseUnzip, archive.c_str(), target.c_str(), "*.*", 0);
  }
  return 0;
}
