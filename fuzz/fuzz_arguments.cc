// The argument collection fed hostile tokens, argument files and value files: the first byte
// picks the source, the rest is split into tokens at line ends (tokens) or written as the file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/arguments.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vxfer;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 3;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto ctx = fuzz::FreshContext();
  if (mode == 0) {
    // Tokens as the command line gives them; a value file named "v" may be taken with "-X:v".
    fuzz::WriteBytes(fuzz::ScratchFile("v"), data + 1, size - 1);
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= rest.size() && tokens.size() < 30) {
      const std::size_t end = rest.find('\n', start);
      tokens.push_back(
          rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    std::vector<std::string_view> views(tokens.begin(), tokens.end());
    (void)ProcessTokens(*ctx, views);
  } else {
    // An argument file (its first line holds the arguments), or a value file of an option.
    const std::string file = fuzz::ScratchFile(mode == 1 ? "args.txt" : "value.txt");
    fuzz::WriteBytes(file, data + 1, size - 1);
    const std::string option = "-O:" + file;
    const char* argv1[] = {"VXFERCL", file.c_str(), nullptr};
    const char* argv2[] = {"VXFERCL", "E", option.c_str(), nullptr};
    (void)CollectArguments(*ctx, mode == 1 ? 2 : 3, mode == 1 ? argv1 : argv2);
  }
  return 0;
}
