// Fixed-length records handed out by the block reader exactly as one read per record gives them.
#include "outgoing/record_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "support/temp_dir.h"

namespace vxfer {
namespace {

// The model: each record read into the same place, bytes past a short read left as they were.
std::vector<std::string> ModelRecords(const std::string& data, std::size_t length) {
  std::vector<std::string> out;
  // Kept from one record to the next, so a short last record ends in bytes of the one before:
  // "abcde" at length 3 gives "3:abc" and "2:dec".
  std::string place(length, '\0');
  std::size_t at = 0;
  // With a zero length, n would be 0 and the loop would never advance.
  while (length > 0 && at < data.size()) {
    const std::size_t n = std::min(length, data.size() - at);
    std::memcpy(place.data(), data.data() + at, n);
    out.push_back(std::to_string(n) + ":" + place);
    at += n;
  }
  return out;
}

std::vector<std::string> ReaderRecords(const std::string& path, std::size_t buffer_size,
                                       int length) {
  platform::UniqueFd fd = platform::OpenForReading(path.c_str());
  std::vector<char> buffer(buffer_size, 'x');  // stale bytes the reader must not show
  RecordReader reader(fd.get(), buffer, length);
  std::vector<std::string> out;
  for (;;) {
    const char* record = nullptr;
    const int n = reader.Next(&record);
    // Zero and a negative result both stop the loop, so a read error shows only as missing
    // records.
    if (n <= 0) break;
    // Copies the full length even when n is smaller, so the tail is compared too: a one-byte file
    // at length 3 must give that byte and two zeros.
    out.push_back(std::to_string(n) + ":" + std::string(record, static_cast<std::size_t>(length)));
  }
  return out;
}

std::string Pattern(std::size_t size) {
  std::string data(size, '\0');
  // The fixed seed gives the same bytes on every run; it must not be zero, or every byte would be
  // zero.
  std::uint32_t x = 2463534242u;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return data;
}

TEST(RecordReaderTest, MatchesOneReadPerRecordAcrossBufferBoundaries) {
  testing::TempDir dir;
  constexpr std::size_t kBuffer = 1000;
  // In the 1000-byte buffer, two records of 500 fit exactly, one of 501 leaves 499 bytes over, and
  // three of 333 leave one.
  const int lengths[] = {1, 2, 3, 7, 333, 499, 500, 501, 999, 1000};
  const std::size_t sizes[] = {0, 1, 2, 499, 500, 501, 1000, 1001, 2999, 3000, 3001, 7777};
  for (const int length : lengths) {
    for (const std::size_t size : sizes) {
      const std::string data = Pattern(size + static_cast<std::size_t>(length));
      const std::string path = dir.File("f");
      testing::WriteFile(path, data.substr(0, size));
      EXPECT_EQ(ReaderRecords(path, kBuffer, length),
                ModelRecords(data.substr(0, size), static_cast<std::size_t>(length)))
          << "record length " << length << ", file size " << size;
    }
  }
}

TEST(RecordReaderTest, ZeroLengthReadsNothing) {
  testing::TempDir dir;
  const std::string path = dir.File("f");
  testing::WriteFile(path, "abc");
  EXPECT_TRUE(ReaderRecords(path, 64, 0).empty());
}

TEST(RecordReaderTest, ReadErrorIsReported) {
  testing::TempDir dir;
  // A folder opens for reading but every read fails with EISDIR.
  platform::UniqueFd fd = platform::OpenForReading(dir.path().c_str());
  ASSERT_TRUE(fd.valid());
  std::vector<char> buffer(64);
  // Six records of 10 fit in the 64 bytes but only one of 40; the error must come back either way.
  RecordReader buffered(fd.get(), buffer, 10);
  const char* record = nullptr;
  EXPECT_EQ(buffered.Next(&record), -1);
  RecordReader direct(fd.get(), buffer, 40);
  EXPECT_EQ(direct.Next(&record), -1);
}

}  // namespace
}  // namespace vxfer
