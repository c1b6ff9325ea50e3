// In-process whole runs of the identifying routines.
#include "support/routine_run.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/arguments.h"
#include "app/dispatch.h"
#include "app/start_up.h"
#include "config/configuration.h"
#include "support/in_process_run.h"
#include "support/install_folder.h"
#include "support/reference_server.h"
#include "wire/crypto_interface.h"
#include "wire/record_format.h"

namespace vxfer::testing {
namespace {

// The key of the authentication file's own keystream under the given fixed key material.
std::array<std::uint8_t, kKeyMaterialSize> AuthFileKeyOf(const std::uint8_t* key_material) {
  static constexpr char kLabel[] = "authentication file";
  std::array<std::uint8_t, 32> mac{};
  unsigned int length = 0;
  // The label is 19 characters long; sizeof counts 20 with the terminating zero, which is left out
  // of the MAC.
  if (HMAC(EVP_sha256(), key_material, kKeyMaterialSize,
           reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1, mac.data(),
           &length) == nullptr) {
    throw std::runtime_error("HMAC");
  }
  std::array<std::uint8_t, kKeyMaterialSize> key{};
  // HMAC-SHA256 yields 32 bytes and the key is the leading kKeyMaterialSize of them, so that size
  // must not exceed 32.
  std::copy_n(mac.begin(), key.size(), key.begin());
  return key;
}

// The demo keys file's keystream of the authentication file (or, for older_form, of the
// configuration) applied to bytes 8 on (both directions are the same).
std::string ApplyAuthCipher(const std::string& bytes, bool older_form = false) {
  // The crypto state is local, so each call starts the keystream from its beginning and no call
  // affects the next.
  CryptoState crypto;
  TransformRecord record;
  crypto.keys_path = DemoKeysFilePath();
  if (OpenTransform(crypto, record, 2, "C:\\DUMMY") != kTransformOk) {
    throw std::runtime_error("demo keys: " + crypto.keys_error);
  }
  std::string out = bytes;
  // Input that ends within the clear prefix comes back unchanged: 8 bytes are returned as they
  // are, 9 have one byte ciphered. This also keeps the subtraction below from wrapping around.
  if (out.size() <= static_cast<std::size_t>(fmt::kAuthEncryptedFrom)) return out;
  // Kept in a named variable because key may point into it until CipherStart has run.
  const auto own_key = AuthFileKeyOf(FixedKeyMaterial(crypto));
  const void* key =
      older_form ? static_cast<const void*>(FixedKeyMaterial(crypto)) : own_key.data();
  if (CipherStart(crypto, 2, key, kDecrypt) != kCipherOk) throw std::runtime_error("cipher");
  CipherApply(crypto, out.data() + fmt::kAuthEncryptedFrom, out.data() + fmt::kAuthEncryptedFrom,
              out.size() - fmt::kAuthEncryptedFrom);
  CipherEnd(crypto);
  return out;
}

}  // namespace

std::string SampleConfigurationWithPort(int port) {
  std::string text = SampleConfiguration();
  // The leading line break ties the match to the start of a line, so a longer key that merely ends
  // in "Porta" is not taken. With the match at 100, the value starts at 108; a line end at 112
  // means four characters are replaced.
  const std::string key = "\r\nPorta=";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) throw std::runtime_error("sample configuration without Porta");
  const std::size_t end = text.find("\r\n", at + key.size());
  text.replace(at + key.size(), end - at - key.size(), std::to_string(port));
  return text;
}

std::string DecipherAuthFile(const std::string& bytes) { return ApplyAuthCipher(bytes); }
std::string EncipherAuthRecord(const std::string& plain) { return ApplyAuthCipher(plain); }
std::string EncipherOlderFormAuthRecord(const std::string& plain) {
  return ApplyAuthCipher(plain, true);
}

// Lays out the two folders that Start() hands to the run: bin with the keys file and the
// enciphered configuration, work as the current folder. bin has to exist first, since copy_file
// creates no folders.
RoutineRun::RoutineRun(int port) {
  std::filesystem::create_directory(temp_.File("bin"));
  std::filesystem::create_directory(temp_.File("work"));
  std::filesystem::copy_file(DemoKeysFilePath(), BinFile("VXFERWN.KEY"));
  WriteConfiguration(SampleConfigurationWithPort(port));
}

void RoutineRun::WriteConfiguration(const std::string& plain) {
  WriteFile(BinFile("VXFERWN.CFC"), EncipherConfiguration(plain));
}

// Brings a run to the point just before dispatch: waits shortened, configuration loaded from bin,
// arguments collected. Any failure throws, so a returned run has passed all of these.
std::unique_ptr<StartedRun> RoutineRun::Start(const std::vector<std::string>& args) {
  RunSetup setup;
  setup.exe_folder = BinDir();
  setup.current_folder = temp_.File("work");
  setup.terminal = false;
  auto run = std::make_unique<StartedRun>(setup);
  RunContext& ctx = run->ctx();
  ShortenWaits(ctx);
  // Zero is the failure value here.
  if (LoadConfiguration(ctx, kConfigEnciphered) == 0) throw std::runtime_error("configuration");
  // The first entry takes the place of the program's name, as in main; the others borrow the text
  // of args, which the caller owns.
  std::vector<const char*> argv{"VXFERCL"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const ArgumentCounts counts = CollectArguments(ctx, static_cast<int>(argv.size()), argv.data());
  if (!counts.Complete()) throw std::runtime_error("arguments refused: " + args.front());
  return run;
}

std::unique_ptr<StartedRun> RoutineRun::Run(const std::vector<std::string>& args,
                                            const std::function<void(RunContext&)>& adjust) {
  std::unique_ptr<StartedRun> run = Start(args);
  // Runs after the configuration and arguments are in the context and before the dispatch, so a
  // test's changes override both.
  if (adjust) adjust(run->ctx());
  const DispatchResult result = Dispatch(run->ctx(), true, DefaultRoutines());
  // The outcome is stored in the run itself, so the caller can check it together with the context
  // the routine left behind.
  run->exit_code = result.exit_code;
  run->help_shown = result.help_shown;
  return run;
}

}  // namespace vxfer::testing
