// Deterministic sample data.
#include "support/sample_data.h"

#include <cstdio>

namespace vxfer::testing {

// Produces repeatable text and bytes from a size and a seed, and compares long strings by
// reporting only their sizes and the first difference. Each generator keeps its state in a local
// variable, so equal arguments give equal data and no call affects another.
std::string RecordText(std::size_t size, std::uint32_t seed) {
  static const char* const kNames[] = {"MARIA DA SILVA", "JOSE PEREIRA", "ANA LIMA",
                                       "COMERCIAL NORTE LTDA"};
  std::string text;
  // A line is 55 bytes long and the last one may overshoot size by up to 54, so the extra 64 avoid
  // a reallocation.
  text.reserve(size + 64);
  std::uint32_t x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    char line[96];
    std::snprintf(line, sizeof line, "1%08u%-24s%012u20240611\r\n", x % 100000000u,
                  kNames[(x >> 8) % 4], x);
    text += line;
  }
  // Cuts the last record wherever size falls, possibly inside a line.
  text.resize(size);
  return text;
}

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  // xorshift64; the default seed gives the start the tests have always had.
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ (seed - kSampleSeed);
  // The seed difference is 32 bits wide and changes only the low half of the start value. The high
  // half stays nonzero, so the state is never zero, a value xorshift could not leave.
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 32);
  }
  return data;
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // When one string is the beginning of the other, this ends at the length of the shorter one.
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected; first difference at " << at;
}

}  // namespace vxfer::testing
