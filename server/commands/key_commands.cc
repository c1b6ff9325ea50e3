// keygen and encipher-config: the key pair and the enciphered configuration.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "wire/crypto_interface.h"

namespace vxfer::server {

int RunKeygenCommand(int argc, char** argv) {
  CLI::App app{
      "Makes a new key pair in an existing folder: the server's private key and the "
      "client's keys file."};
  DescribeCommand(app, "keygen");
  std::string dir;
  app.add_option("DIR", dir, "folder that receives the two files")->required();
  if (const int done = ParseCommandLine(app, argc, argv); done != kRunCommand) return done;
  struct stat st {};
  // stat follows links, so a link to a folder is accepted; a missing path and a plain file are
  // refused alike, and the folder is not created here.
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
  CLI::App app{
      "Enciphers a plain configuration file with the fixed key material of a keys "
      "file."};
  DescribeCommand(app, "encipher-config");
  std::string keys_file, plain_file, out_file;
  app.add_option("--keys", keys_file, "the client's keys file")->required()->type_name("KEYFILE");
  app.add_option("PLAIN", plain_file, "the plain configuration")->required();
  app.add_option("OUT", out_file, "the enciphered configuration to write")->required();
  if (const int done = ParseCommandLine(app, argc, argv); done != kRunCommand) return done;
  std::string error;
  const auto keys = ReadKeysFile(keys_file, &error);
  if (!keys) {
    std::fprintf(stderr, "vxfer-server: %s\n", error.c_str());
    return 1;
  }
  std::ifstream in(plain_file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vxfer-server: cannot read %s\n", plain_file.c_str());
    return 1;
  }
  // The extra parentheses around the first argument keep this from being read as a function
  // declaration. The whole file is held in memory.
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The configuration is one cipher stream under the fixed key material, the same length as
  // the plain file.
  CryptoState state;
  // The keys go in before FixedKeyMaterial is called on the same state.
  state.keys = keys;
  CipherStart(state, 2, FixedKeyMaterial(state), kEncrypt);
  // Input and output are the same buffer, so the enciphered bytes replace the plain ones and
  // data.size() is also the length written.
  CipherApply(state, data.data(), data.data(), data.size());
  CipherEnd(state);
  // Opened, and so truncated, only after the keys and the plain file have been read: failing to
  // open either leaves an earlier OUT as it was, and OUT may name the same file as PLAIN.
  std::ofstream out(out_file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closed before the test because buffered bytes may be written out only now: a full disk can
  // show up here rather than in write.
  out.close();
  if (!out) {
    std::fprintf(stderr, "vxfer-server: cannot write %s\n", out_file.c_str());
    return 1;
  }
  return 0;
}

}  // namespace vxfer::server
