// Loading the configuration: the enciphered file in normal operation, the plain file (which
// regenerates the enciphered one) in development mode and after a download.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/configuration.h"
#include "platform/file_io.h"
#include "run/run_context.h"
#include "util/path_probe.h"
#include "wire/crypto_interface.h"

namespace vxfer {
namespace {

constexpr std::size_t kMaxLine = 255;

// The enciphered twin: the configuration path with its last character replaced by 'C'.
std::string EncipheredPath(const std::string& plain) {
  std::string path = plain;
  if (!path.empty()) path.back() = 'C';
  return path;
}

// Reads exactly size bytes of path into buf; false when it cannot be opened or is shorter.
bool ReadExactly(const std::string& path, char* buf, std::size_t size) {
  const platform::UniqueFd fd = platform::OpenForReading(path.c_str());
  return fd.valid() && platform::ReadFull(fd.get(), buf, size) == static_cast<ssize_t>(size);
}

bool WriteWhole(const std::string& path, const char* buf, std::size_t size) {
  platform::UniqueFd fd = platform::CreateForWriting(path.c_str(), 0644);
  const bool written = fd.valid() && platform::WriteFull(fd.get(), buf, size);
  return fd.Reset() && written;
}

// Every line of a configuration holds at most 255 characters; a longer one means a damaged file,
// or one deciphered with the wrong key.
bool LinesFit(std::string_view text) {
  std::size_t run = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      run = 0;
    } else if (++run > kMaxLine) {
      return false;
    }
  }
  return true;
}

int LoadText(RunContext& ctx, int mode) {
  const std::string& plain_path = ctx.paths.config;
  const std::string source = mode == kConfigEnciphered ? EncipheredPath(plain_path) : plain_path;
  int kind = 0;
  std::int64_t size = 0;
  if (ProbePath64(source, kProbeModeNonEmpty, &kind, &size) != kProbeExists || kind != kKindFile ||
      size < kConfigMinSize || size > static_cast<std::int64_t>(ctx.work_buffer.size())) {
    return 0;
  }
  const auto n = static_cast<std::size_t>(size);
  char* buf = ctx.work_buffer.data();
  if (!ReadExactly(source, buf, n)) return 0;
  if (mode == kConfigEnciphered) {
    if (CipherStart(ctx.crypto, 2, FixedKeyMaterial(ctx.crypto), kDecrypt) != kCipherOk) return 0;
    CipherApply(ctx.crypto, buf, buf, n);
    CipherEnd(ctx.crypto);
  }
  if (!LinesFit(std::string_view(buf, n))) return 0;
  ctx.config.text.assign(buf, n);
  ctx.config.loaded = true;
  if (mode == kConfigPlain) {
    if (CipherStart(ctx.crypto, 2, FixedKeyMaterial(ctx.crypto), kEncrypt) != kCipherOk) return 0;
    CipherApply(ctx.crypto, buf, buf, n);
    CipherEnd(ctx.crypto);
    if (!WriteWhole(EncipheredPath(plain_path), buf, n)) return 0;
  }
  const int length = LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Vercfg", "Main");
  if (length <= 0) return 0;
  ctx.config.version.assign(ctx.config.fields[0]);
  return 1;
}

}  // namespace

int LoadConfiguration(RunContext& ctx, int mode) {
  if (mode == kConfigClear) {
    std::FILE* f = std::fopen(ctx.paths.config.c_str(), "w");
    if (f == nullptr) return 0;
    std::fputs(ctx.identity.base_name.c_str(), f);
    return std::fclose(f) == 0 ? 1 : 0;
  }
  if (mode != kConfigEnciphered && mode != kConfigPlain) return 0;
  return LoadText(ctx, mode);
}

}  // namespace vxfer
