// Loading the configuration: the enciphered file in normal operation, the plain file (which
// regenerates the enciphered one) in development mode and after a download.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/configuration.h"
#include "platform/durable_replace.h"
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

// The enciphered file is replaced whole: on a full disk, or a run ended half-way, the previous
// one stays as it was.
constexpr int kEncipheredPermissions = 0644;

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

// The version of a configuration text the program loads, or false: lines that fit, and a Vercfg
// in section Main.
bool CheckText(std::string_view text, std::string* version) {
  if (!LinesFit(text)) return false;
  Configuration probe;
  probe.text.assign(text);
  if (LookupConfiguration(probe, kKeyLookup, 0, 1, "Vercfg", "Main") <= 0) return false;
  version->assign(probe.fields[0]);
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
    if (!platform::ReplaceDurably(EncipheredPath(plain_path), std::string_view(buf, n),
                                  kEncipheredPermissions)) {
      return 0;
    }
  }
  const int length = LookupConfiguration(ctx.config, kKeyLookup, 0, 1, "Vercfg", "Main");
  if (length <= 0) return 0;
  ctx.config.version.assign(ctx.config.fields[0]);
  return 1;
}

}  // namespace

bool ConfigurationLoads(std::string_view text, std::size_t max_size, std::string* version) {
  if (text.size() < static_cast<std::size_t>(kConfigMinSize) || text.size() > max_size) {
    return false;
  }
  std::string found;
  if (!CheckText(text, &found)) return false;
  if (version != nullptr) *version = found;
  return true;
}

int InstallConfiguration(RunContext& ctx, std::string_view plain, int* error,
                         std::string* enciphered_path) {
  *error = 0;
  const std::string path = EncipheredPath(ctx.paths.config);
  *enciphered_path = platform::ReplacementTarget(path);
  std::string version;
  if (!ConfigurationLoads(plain, kWorkBufferSize, &version)) return 0;
  std::string enciphered(plain);
  if (CipherStart(ctx.crypto, 2, FixedKeyMaterial(ctx.crypto), kEncrypt) != kCipherOk) return 0;
  CipherApply(ctx.crypto, enciphered.data(), enciphered.data(), enciphered.size());
  CipherEnd(ctx.crypto);
  if (!platform::ReplaceDurably(path, enciphered, kEncipheredPermissions)) {
    *error = errno != 0 ? errno : EIO;
    return 0;
  }
  ctx.config.text.assign(plain);
  ctx.config.loaded = true;
  ctx.config.version = version;
  return 1;
}

int LoadConfiguration(RunContext& ctx, int mode) {
  if (mode == kConfigClear) {
    // Through a link to where the file lives, and never half-written.
    return platform::ReplaceDurably(ctx.paths.config, ctx.identity.base_name, 0644) ? 1 : 0;
  }
  if (mode != kConfigEnciphered && mode != kConfigPlain) return 0;
  return LoadText(ctx, mode);
}

}  // namespace vxfer
