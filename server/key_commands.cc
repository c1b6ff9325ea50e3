// keygen and encipher-config: the key pair and the enciphered configuration.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "wire/crypto_interface.h"

namespace vxfer::server {

// Makes a key pair in an existing folder, and enciphers a plain configuration file with the keys
// of a keys file. Both commands check their arguments by position, with argv[0] holding the
// command name, and return 2 for wrong usage, 1 for a failure and 0 on success. Enciphering holds
// the whole file in memory and works on it in place.
int RunKeygenCommand(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vxfer-server keygen DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "vxfer-server: %s is not a folder\n", dir.c_str());
    return 1;
  }
  std::string error;
  if (!GenerateKeyPair(dir, &error)) {
    std::fprintf(stderr, "vxfer-server: %s\n", error.c_str());
    return 1;
  }
  std::printf("wrote %s/%s (server private key) and %s/%s (client keys file)\n", dir.c_str(),
              kServerKeyFileName, dir.c_str(), kKeysFileName);
  return 0;
}

int RunEncipherConfigCommand(int argc, char** argv) {
  // Five counts the command name: encipher-config, --keys, KEYFILE, PLAIN, OUT. The option must
  // come first, as the files are taken from argv[2] to argv[4].
  if (argc != 5 || std::strcmp(argv[1], "--keys") != 0) {
    std::fputs("usage: vxfer-server encipher-config --keys KEYFILE PLAIN OUT\n", stderr);
    return 2;
  }
  std::string error;
  const auto keys = ReadKeysFile(argv[2], &error);
  if (!keys) {
    std::fprintf(stderr, "vxfer-server: %s\n", error.c_str());
    return 1;
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vxfer-server: cannot read %s\n", argv[3]);
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The configuration is one cipher stream under the fixed key material, the same length as
  // the plain file.
  CryptoState state;
  // The keys must be in the state before the next line, which derives the key material from that
  // state.
  state.keys = keys;
  CipherStart(state, 2, FixedKeyMaterial(state), kEncrypt);
  CipherApply(state, data.data(), data.data(), data.size());
  CipherEnd(state);
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing flushes what is still buffered, so the test below also catches a write that fails only
  // at the end, such as on a full disk.
  out.close();
  if (!out) {
    std::fprintf(stderr, "vxfer-server: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}

}  // namespace vxfer::server
