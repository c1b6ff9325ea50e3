// Time stamps, path probes and operator identification forms.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/path_rules.h"
#include "support/temp_dir.h"
#include "util/operator_id.h"
#include "util/path_probe.h"
#include "util/program_identity.h"
#include "util/time_stamp.h"

namespace vxfer {
namespace {

// Checks time stamps, path probes, typed operator codes and the splitting of an executable path.
// The fixture pins the process to UTC and puts the former zone back afterwards, so that expected
// local times do not depend on the machine. The probe tests make real files in a temporary folder,
// while the operator codes run through a table of typed text, result and two expected forms. Where
// the width of an output matters, the buffer is filled with '#' first, so that a byte written
// outside the field shows.
class LocalTimeUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into saved_ before setenv, since that call may invalidate the pointer
    // getenv returned.
    const char* tz = std::getenv("TZ");
    saved_ = tz ? tz : "";
    // Tells an unset TZ from an empty one, as saved_ is empty in both cases; TearDown must unset
    // the first and restore the second.
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ; localtime_r, for one, is not required to do so by
    // itself.
    tzset();
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST_F(LocalTimeUtc, BothForms) {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 105 and 2 mean March 2005. timegm reads the
  // fields as UTC, which the fixture has made the local zone too, so 09:05:03 comes back
  // unchanged.
  tm.tm_year = 2005 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 3;
  const std::int64_t t = timegm(&tm);
  // Room for 19 characters of text, the terminator at index 19 and one guard byte at index 20.
  std::array<char, 21> display{};
  display.fill('#');
  FormatTime(display, platform::LocalTime(t), 3, 19);
  EXPECT_EQ(std::string("07/03/2005 09:05:03") + '\0' + '#', std::string(display.data(), 21));
  // This form is year, month, day, hour and minute in 12 digits with no terminator: the guard
  // follows the last digit directly.
  std::array<char, 13> record{};
  record.fill('#');
  FormatTime(record, platform::LocalTime(t), 0, 12);
  EXPECT_EQ("200503070905#", std::string(record.data(), 13));
}

TEST(CurrentTimeStamp, StoresSecondsAndText) {
  std::int64_t seconds = 0;
  std::array<char, 20> text{};
  platform::CurrentTimeStamp(text, &seconds, 3, 19);
  // The clock is real, so only a lower bound, the places of two separators and the terminator can
  // be checked.
  EXPECT_GT(seconds, 1600000000);
  EXPECT_EQ('/', text[2]);
  EXPECT_EQ(':', text[13]);
  EXPECT_EQ('\0', text[19]);
}

TEST(ProbePath, ResultsAndKinds) {
  testing::TempDir dir;
  const std::string empty = dir.File("empty");
  const std::string full = dir.File("full");
  testing::WriteFile(empty, "");
  testing::WriteFile(full, "12345");
  int kind = 0;
  // A size that a successful probe does not report here, so that a 0 afterwards proves that it was
  // written.
  std::int32_t size = -7;
  EXPECT_EQ(kProbeEmptyOrPresent, ProbePath(empty, 1, &kind, &size));
  EXPECT_EQ(kKindFile, kind);
  EXPECT_EQ(0, size);
  // Mode 0 does not look at the size: the empty file that mode 1 set apart now counts as existing.
  // Both outputs may be null.
  EXPECT_EQ(kProbeExists, ProbePath(empty, 0, nullptr, nullptr));
  EXPECT_EQ(kProbeExists, ProbePath(full, 1, &kind, &size));
  EXPECT_EQ(5, size);
  size = -7;
  EXPECT_EQ(kProbeEmptyOrPresent, ProbePath(full, -1, &kind, &size));  // reports nothing
  EXPECT_EQ(-7, size);
  // A folder reports size 0, so mode 1 answers 0 and mode 0 answers 1.
  EXPECT_EQ(kProbeEmptyOrPresent, ProbePath(dir.path(), 1, &kind, &size));
  EXPECT_EQ(kKindFolder, kind);
  EXPECT_EQ(0, size);
  EXPECT_EQ(kProbeMissing, ProbePath(dir.File("nothing"), 1, &kind, &size));
  // When the probe fails, kind carries the errno value instead of a kind of file.
  EXPECT_EQ(ENOENT, kind);
  EXPECT_EQ(kProbeNoFolder, ProbePath(dir.File("no/such/file"), 1, &kind, nullptr));
  // The folder of this name is the root, and the next name has no folder part at all; both answer
  // that the file is missing, not its folder.
  EXPECT_EQ(kProbeMissing, ProbePath("/no-such-file-in-root", 1, nullptr, nullptr));
  EXPECT_EQ(kProbeMissing, ProbePath("relative-name", 1, nullptr, nullptr));
  // A plain file used as a folder answers like a folder that is not there.
  EXPECT_EQ(kProbeNoFolder, ProbePath(full + "/below-a-file", 1, nullptr, nullptr));
  EXPECT_EQ(kProbeError, ProbePath(dir.File(std::string(5000, 'x')), 1, &kind, nullptr));
  EXPECT_EQ(ENAMETOOLONG, kind);
}

TEST(ProbePath, LargeFileIsNotEmpty) {
  testing::TempDir dir;
  const std::string big = dir.File("sparse");
  testing::WriteFile(big, "");
  ASSERT_EQ(0, truncate(big.c_str(), 4LL << 30));  // 4 GiB: the low 32 bits are zero
  std::int32_t size = 0;
  EXPECT_EQ(kProbeExists, ProbePath(big, 1, nullptr, &size));
  // The 32-bit size stops at its maximum. Cut to its low 32 bits it would be 0, and the file would
  // pass for an empty one.
  EXPECT_EQ(INT32_MAX, size);
  std::int64_t size64 = 0;
  EXPECT_EQ(kProbeExists, ProbePath64(big, 1, nullptr, &size64));
  EXPECT_EQ(4LL << 30, size64);
}

// One typed form and what it must become; id20 and display are not compared when result is not 0.
struct IdCase {
  const char* typed;
  int result;
  const char* id20;     // expected 20-character form
  const char* display;  // FormatOperatorId of it, trailing blanks dropped
};

class OperatorIdTable : public ::testing::TestWithParam<IdCase> {};

TEST_P(OperatorIdTable, NormalizesAndFormats) {
  const IdCase& c = GetParam();
  std::array<char, 22> out;
  out.fill('#');
  ASSERT_EQ(c.result, NormalizeOperatorId(std::span<char>(out.data(), 20), c.typed)) << c.typed;
  EXPECT_EQ('#', out[20]);
  if (c.result != 0) {
    // A refused code leaves the whole field as it was.
    EXPECT_EQ(std::string(20, '#'), std::string(out.data(), 20));
    return;
  }
  const std::string id(out.data(), 20);
  EXPECT_EQ(c.id20, id) << c.typed;
  std::string display = FormatOperatorId(id);
  while (!display.empty() && display.back() == ' ') display.pop_back();
  EXPECT_EQ(c.display, display) << c.typed;
}

// The name starts at index 10 of the 20 characters, which leaves ten for it: OPERADORXY just fits
// and OPERADORXYZ is refused. Before it stand five characters or nine, so 1234 and 1234567890 are
// both refused.
INSTANTIATE_TEST_SUITE_P(
    Forms, OperatorIdTable,
    ::testing::Values(
        IdCase{"12345.OPERADOR", 0, "12345     OPERADOR  ", "12345/OPERADOR"},
        IdCase{"123456789.OPER", 0, "123456789 OPER      ", "12345/6789/OPER"},
        IdCase{"12345.6789.OP", 0, "123456789 OP        ", "12345/6789/OP"},
        IdCase{"12345", 0, "12345               ", "12345/"},
        IdCase{"abcde/oper", 0, "ABCDE     OPER      ", "ABCDE/OPER"},
        IdCase{"123456789", 0, "123456789           ", "12345/6789/"},
        IdCase{"1234567890.OPER", -1, "", ""}, IdCase{"1234", -1, "", ""},
        IdCase{"12345.", 0, "12345               ", "12345/"},
        IdCase{"12345.OPERADORXY", 0, "12345     OPERADORXY", "12345/OPERADORXY"},
        IdCase{"12345.OPERADORXYZ", -1, "", ""}));

TEST(ProgramIdentity, SplitsThePath) {
  ProgramIdentityInfo info;
  EXPECT_NE(0, QueryProgramIdentity(info, "/opt/kdv/VXFERCL.EXE"));
  EXPECT_EQ("/opt/kdv", info.directory);
  EXPECT_EQ("VXFERCL", info.base_name);
  EXPECT_EQ(VXFER_VERSION_TEXT, info.version);
  QueryProgramIdentity(info, "/opt/kdv/VXFERCL");
  EXPECT_EQ("VXFERCL", info.base_name);
  // Expects the name of the test binary itself, so renaming that binary breaks this check.
  QueryProgramIdentity(info, platform::ExecutablePath().c_str());
  EXPECT_EQ("vxfer_unit_tests", info.base_name);
  // The separator is an argument, so a path with backslashes can be split on a system that uses
  // '/'.
  QueryProgramIdentity(info, "C:\\VXFER\\VXFERCL.EXE", '\\');
  EXPECT_EQ("C:\\VXFER", info.directory);
  EXPECT_EQ("VXFERCL", info.base_name);
}

}  // namespace
}  // namespace vxfer
