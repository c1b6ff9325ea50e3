// The reference server's stores and settings: password hashes, the operators file and its
// command, the protocol counter, the fault syntax and the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "sessions/fault_plan.h"
#include "stores/local_dates.h"
#include "stores/operators_store.h"
#include "stores/password_hash.h"
#include "stores/protocol_counter.h"
#include "stores/server_settings.h"
#include "support/temp_dir.h"

namespace vxfer::server {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Calls a command's entry point as main would. `args` is taken by value because the command wants
// writable `char*`; the pointers lead into those strings and hold until this function returns. The
// closing null is not counted: {"operator", "--state", dir} gives argc 3 and argv[3] null.
int RunCommand(int (*command)(int, char**), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return command(static_cast<int>(args.size()), argv.data());
}

TEST(PasswordHash, VerifiesOnlyTheSamePassword) {
  const std::string stored = HashPassword("segredo1", 1000);
  ASSERT_FALSE(stored.empty());
  // VerifyPassword gets nothing but the stored text and the password, so the salt needed to repeat
  // the hash has to be read from the text itself.
  EXPECT_TRUE(VerifyPassword(stored, "segredo1"));
  EXPECT_FALSE(VerifyPassword(stored, "segredo2"));
  EXPECT_FALSE(VerifyPassword(stored, "SEGREDO1"));
  EXPECT_FALSE(VerifyPassword(stored, ""));
  EXPECT_EQ(stored.find("segredo1"), std::string::npos);
  // A fresh salt each time: the same password never gives the same text.
  EXPECT_NE(HashPassword("segredo1", 1000), stored);
}

// The last three texts are cut from a good hash of the very password tried, so only the damaged
// part can cause the refusal: another scheme name before the first `$`, a digest two characters
// short, and a digest of 64 characters that are not hexadecimal.
TEST(PasswordHash, MalformedStoredTextsNeverVerify) {
  const std::string good = HashPassword("abcdef", 10);
  const std::string cases[] = {
      "",
      "segredo1",
      "pbkdf2-sha256$10$$",
      "pbkdf2-sha256$0$00$" + std::string(64, '0'),
      "pbkdf2-sha1" + good.substr(good.find('$')),
      good.substr(0, good.size() - 2),
      good.substr(0, good.rfind('$')) + "$" + std::string(64, 'g'),
  };
  for (const auto& stored : cases) {
    EXPECT_FALSE(VerifyPassword(stored, "abcdef")) << stored;
  }
}

TEST(OperatorsFile, OperatorCommandStoresAHashNeverThePassword) {
  TempDir dir;
  ASSERT_EQ(RunCommand(RunOperatorCommand,
                       {"operator", "--state", dir.path(), "--id", "12345.0001.JOAO", "--password",
                        "Segr3do!", "--rights", "1", "--expires", "20301231"}),
            0);
  const std::string text = ReadFile(dir.File("operators"));
  EXPECT_EQ(text.find("Segr3do!"), std::string::npos) << text;
  // The fields are split by `|`. The password was given only to the command, so the hash in the
  // last field is the one trace of it that may reach the file.
  EXPECT_NE(text.find("12345|0001|JOAO|1|20301231|*||pbkdf2-sha256$"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("operators").c_str(), &st), 0);
  // The mask drops the file type bits that stat also returns and leaves the permissions: read and
  // write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  OperatorStore store(dir.File("operators"));
  std::string error;
  ASSERT_TRUE(store.Load(&error)) << error;
  OperatorRecord r;
  // The identification has fixed columns: 5 for the institution, 4 for the unit, a blank, then the
  // name filled with blanks to 10, 20 characters in all. A name with too few blanks would be
  // another text.
  const std::string id20 = "123450001 JOAO      ";
  EXPECT_EQ(store.CheckLogon(id20, "Segr3do!", "20300101", &r), LogonCheck::kOk);
  // The day is passed in, so expiry is tested without the clock: with 20301231 stored, 20300101
  // still gets in and 20310101 does not, even with the right password.
  EXPECT_EQ(store.CheckLogon(id20, "Segr3do!", "20310101", &r), LogonCheck::kExpired);
  EXPECT_EQ(store.CheckLogon(id20, "segr3do!", "20300101", &r), LogonCheck::kWrongPassword);
  // A blank unit is not a wildcard: it does not match the operator stored under unit 0001.
  EXPECT_EQ(store.CheckLogon("12345     JOAO      ", "Segr3do!", "20300101", &r),
            LogonCheck::kUnknownOperator);
  // The password travels blank-filled to 8 bytes: trailing blanks do not count.
  ASSERT_EQ(RunCommand(RunOperatorCommand, {"operator", "--state", dir.path(), "--id",
                                            "12345.0001.JOAO", "--password", "curta1"}),
            0);
  // `store` was loaded before the command changed the password and is not loaded again here, so
  // CheckLogon has to notice the new file contents by itself. "curta1" and two blanks make the 8
  // bytes.
  EXPECT_EQ(store.CheckLogon(id20, "curta1  ", LocalDate(), &r), LogonCheck::kOk);
  EXPECT_EQ(r.rights, 1);  // kept from before
}

// The danger is a lost update: a store that wrote back the records it loaded earlier would put an
// old `rights` value over the one the command had just saved.
TEST(OperatorsFile, ChangesOfTheCommandAreNeverUndoneByLogonsOrPasswordChanges) {
  // The server (one store) records logons and changes a password while the operator command
  // (another process: its own store over the same file) changes rights again and again.
  TempDir dir;
  const std::string id20 = "123450001 JOAO      ";
  ASSERT_EQ(RunCommand(RunOperatorCommand, {"operator", "--state", dir.path(), "--id",
                                            "12345.0001.JOAO", "--password", "segredo1"}),
            0);
  ASSERT_EQ(RunCommand(RunOperatorCommand, {"operator", "--state", dir.path(), "--id",
                                            "12345.0002.ANA", "--password", "segredo1"}),
            0);
  OperatorStore server(dir.File("operators"));
  std::string error;
  ASSERT_TRUE(server.Load(&error)) << error;
  std::atomic<bool> done{false};
  std::thread sessions([&]() {
    int n = 0;
    while (!done) {
      // A string of the thread's own, hiding the outer one: the main thread must not share a
      // string that this loop writes to.
      std::string error;
      EXPECT_TRUE(server.RecordLogon(id20, "2030010112000" + std::to_string(n % 10), &error))
          << error;
      // Every 50th round changes the other operator's password, which rewrites the same file
      // without touching JOAO's record. The number stays between 1000 and 1999, so the password
      // always has 8 characters: round 50 gives "nova1050".
      if (++n % 50 == 0) {
        EXPECT_TRUE(server.ChangePassword(
            "123450002 ANA       ", "nova" + std::to_string(1000 + n % 1000), "20301231", &error))
            << error;
      }
    }
  });
  constexpr int kChanges = 60;
  // No password is given, which the command accepts because the operator exists already. The
  // values rise, so a change undone at the end would show as a number below 60.
  for (int rights = 1; rights <= kChanges; ++rights) {
    ASSERT_EQ(
        RunCommand(RunOperatorCommand, {"operator", "--state", dir.path(), "--id",
                                        "12345.0001.JOAO", "--rights", std::to_string(rights)}),
        0);
  }
  // Must come before the join, since the thread loops until it sees this flag.
  done = true;
  sessions.join();
  // A new store shows what is really in the files, not what `server` holds in memory.
  OperatorStore fresh(dir.File("operators"));
  ASSERT_TRUE(fresh.Load(&error)) << error;
  const auto joao = fresh.Find(id20);
  ASSERT_TRUE(joao);
  EXPECT_EQ(joao->rights, kChanges);
  EXPECT_FALSE(joao->last_logon.empty());
  // A logon leaves the operators file as it was: it is recorded beside it.
  const std::string before = ReadFile(dir.File("operators"));
  ASSERT_TRUE(fresh.RecordLogon(id20, "20300202020202", &error)) << error;
  EXPECT_EQ(ReadFile(dir.File("operators")), before);
  // Find joins the two sources: the record from the operators file and the logon time kept beside
  // it.
  EXPECT_EQ(fresh.Find(id20)->last_logon, "20300202020202");
}

TEST(OperatorsFile, OperatorCommandRefusesBadInput) {
  TempDir dir;
  // Together with the passwords accepted elsewhere in these tests, the first two cases fix the
  // length at 6 to 8 characters. 20301332 has the form of a date but month 13 and day 32. "A|B"
  // holds the field separator and would shift the fields after it.
  const std::vector<std::vector<std::string>> cases = {
      {"--id", "12345.JOAO", "--password", "12345"},      // too short
      {"--id", "12345.JOAO", "--password", "123456789"},  // too long
      {"--id", "12345.JOAO", "--password", "abc def"},    // blank inside
      {"--id", "1234.JOAO", "--password", "segredo1"},    // not an identification
      {"--id", "12345", "--password", "segredo1"},        // no operator part
      {"--id", "12345.JOAO"},                             // new operator without password
      {"--id", "12345.JOAO", "--password", "segredo1", "--expires", "20301332"},
      {"--id", "12345.JOAO", "--password", "segredo1", "--rights", "x"},
      {"--id", "12345.JOAO", "--password", "segredo1", "--transactions", "A|B"},
  };
  // All cases share one folder, so a refused command must leave no operator behind: had an earlier
  // case stored JOAO, the case without a password would no longer be about a new operator.
  for (const auto& extra : cases) {
    std::vector<std::string> args = {"operator", "--state", dir.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_NE(RunCommand(RunOperatorCommand, args), 0) << extra[1];
  }
  // The file may exist after the refusals or not; what counts is that no JOAO is in it.
  EXPECT_FALSE(testing::FileExists(dir.File("operators")) &&
               ReadFile(dir.File("operators")).find("JOAO") != std::string::npos);
}

TEST(OperatorsFile, MalformedLinesAreReported) {
  std::vector<OperatorRecord> records;
  std::string error;
  EXPECT_TRUE(ParseOperatorsText("# comment\n\n", &records, &error));
  EXPECT_TRUE(records.empty());
  // A good line has exactly eight fields. The second, the unit, and the seventh may be empty, but
  // their separators must stay.
  EXPECT_TRUE(ParseOperatorsText("12345||JOAO|3|20301231|*||h\n", &records, &error)) << error;
  for (const char* text : {"12345||JOAO|3|20301231|*|h\n",      // a field missing
                           "12345||JOAO|3|20301231|*||h|x\n",   // one too many
                           "12345||JOAO|3|2030123|*||h\n",      // short date
                           "12345||JOAO|x|20301231|*||h\n",     // rights not a number
                           "|0001|JOAO|3|20301231|*||h\n",      // no institution
                           "12345|0001||3|20301231|*||h\n"}) {  // no operator
    EXPECT_FALSE(ParseOperatorsText(text, &records, &error)) << text;
  }
  OperatorRecord r;
  r.institution = "ABCDE";
  r.name = "OPER";
  r.expires = "20300101";
  r.password_hash = "x";
  // A round trip through the formatter and the parser. The same record is given twice and both
  // copies come back, so the parser does not refuse or merge duplicates.
  ASSERT_TRUE(ParseOperatorsText(FormatOperatorsText({r, r}), &records, &error)) << error;
  ASSERT_EQ(records.size(), 2u);
  // The empty unit keeps its place between the two slashes, so such a key cannot be mistaken for
  // one with a unit.
  EXPECT_EQ(records[1].Key(), "ABCDE//OPER");
}

TEST(ProtocolCounter, GivesEachNumberOnceAndPersists) {
  TempDir dir;
  {
    ProtocolCounter counter(dir.File("protocol"));
    std::string error;
    // A missing file counts as 0, which makes 00000001 the first number.
    EXPECT_EQ(counter.Last(), 0);
    EXPECT_EQ(counter.Next(&error), "00000001");
    EXPECT_EQ(counter.Next(&error), "00000002");
  }
  ProtocolCounter again(dir.File("protocol"));  // a restart
  std::string error;
  EXPECT_EQ(again.Last(), 2);
  EXPECT_EQ(again.Next(&error), "00000003");
  // `again` has just given 3, yet follows the file: Next reads it at each call. After the highest
  // 8-digit number the count goes back to 1, not to 0.
  WriteFile(dir.File("protocol"), "99999999\n");
  EXPECT_EQ(again.Next(&error), "00000001");
  WriteFile(dir.File("protocol"), "12x\n");
  EXPECT_EQ(again.Next(&error), "");
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(dir.File("protocol")), "12x\n");  // a corrupt counter is left alone
}

// Threads 0 and 2 use one object, threads 1 and 3 another over the same file. Numbers must
// therefore stay apart both between callers of one object and between objects that share nothing
// but the file.
TEST(ProtocolCounter, ConcurrentCallersNeverShareANumber) {
  TempDir dir;
  ProtocolCounter shared(dir.File("protocol"));
  ProtocolCounter other(dir.File("protocol"));  // as another process would hold it
  std::vector<std::vector<std::string>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t]() {
      std::string error;
      // Each thread appends only to its own `got[t]`, and the outer vector has its full size
      // beforehand, so the results need no lock.
      for (int i = 0; i < 25; ++i) got[t].push_back((t % 2 ? other : shared).Next(&error));
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& g : got) all.insert(g.begin(), g.end());
  // A set drops duplicates, so 4 x 25 = 100 members mean that no number came twice. One failed
  // call could hide here, as 99 numbers and an empty text also make 100; the next check rules that
  // out.
  EXPECT_EQ(all.size(), 100u);
  EXPECT_EQ(all.count(""), 0u);
  // The last value equals the number of calls, so no number was skipped either.
  EXPECT_EQ(ReadFile(dir.File("protocol")), "00000100\n");
}

TEST(FaultSyntax, ParsesEveryKindAndRefusesTheRest) {
  // What a text must parse to. Parts left out have fixed values: session 0 when there is no `n/`
  // in front, and 0 for values not given. "3/cut:2:10" is session 3, message 2, value 10.
  struct Good {
    const char* text;
    FaultKind kind;
    std::uint64_t session;
    int message;
    std::int64_t value, value2;
  };
  // Some kinds take no message number and report message 1, so their first number is already a
  // value: "echo:20" gives value 20, and "volumes:3:2" gives values 3 and 2.
  const Good good[] = {
      {"close:1", FaultKind::kClose, 0, 1, 0, 0},
      {"3/cut:2:10", FaultKind::kCut, 3, 2, 10, 0},
      {"echo:20", FaultKind::kEcho, 0, 1, 20, 0},
      {"end:1:71", FaultKind::kEnd, 0, 1, 71, 0},
      {"end:4:33:-5", FaultKind::kEnd, 0, 4, 33, -5},
      {"length:1:-1", FaultKind::kLength, 0, 1, -1, 0},
      {"2/number:1:121", FaultKind::kNumber, 2, 1, 121, 0},
      {"delay:3:250", FaultKind::kDelay, 0, 3, 250, 0},
      {"flip:3", FaultKind::kFlip, 0, 3, 0, 0},
      {"2/long:4:10", FaultKind::kLong, 2, 4, 10, 0},
      {"spoil", FaultKind::kSpoil, 0, 1, 0, 0},
      {"volumes:3:2", FaultKind::kVolumes, 0, 1, 3, 2},
      {"blocksize:2000000", FaultKind::kBlockSize, 0, 1, 2000000, 0},
  };
  for (const auto& g : good) {
    SCOPED_TRACE(g.text);
    Fault f;
    std::string error;
    ASSERT_TRUE(ParseFault(g.text, &f, &error)) << error;
    EXPECT_EQ(f.kind, g.kind);
    EXPECT_EQ(f.session, g.session);
    EXPECT_EQ(f.message, g.message);
    EXPECT_EQ(f.value, g.value);
    EXPECT_EQ(f.value2, g.value2);
    Fault back;
    ASSERT_TRUE(ParseFault(FaultText(f), &back, &error)) << FaultText(f);
    // The two written forms are compared, not the form and `g.text`, so FaultText is free to spell
    // a fault differently from the input as long as it parses back to the same thing.
    EXPECT_EQ(FaultText(back), FaultText(f));
  }
  // Among the refusals: session and message numbers start at 1, a part too many is as wrong as one
  // missing, and a trailing blank is not trimmed.
  for (const char* bad :
       {"",          "close",   "close:0",    "close:1:2",   "cut:1",      "cut:1:-3",
        "echo:128",  "echo:-1", "end:1",      "end:1:2:3:4", "length:x:1", "0/close:1",
        "a/close:1", "stall:1", "delay:1:-5", "close:1 ",    "flip",       "flip:0",
        "long:1:-1", "spoil:1", "volumes:1",  "blocksize"}) {
    Fault f;
    std::string error;
    EXPECT_FALSE(ParseFault(bad, &f, &error)) << bad;
  }
}

TEST(FaultSyntax, SessionsTakeTheRunsFaultsAndTheirOwnFromTheFile) {
  TempDir dir;
  Fault every;
  ASSERT_TRUE(ParseFault("delay:1:5", &every, nullptr));
  // The plan is made before the file exists and is not made again after the file is written, so
  // ForSession has to look at the file when it is called.
  FaultPlan plan({every}, dir.File("faults"));
  EXPECT_EQ(plan.ForSession(1).size(), 1u);  // no file yet
  WriteFile(dir.File("faults"), "# for the second session\n2/end:1:71\n\nnot a fault\nclose:3\n");
  const auto first = plan.ForSession(1);
  const auto second = plan.ForSession(2);
  // The run's fault comes first, then those of the file: delay and close make 2 for session 1, and
  // the line marked `2/` makes 3 for session 2. The unreadable line is skipped without losing the
  // `close:3` after it.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(FaultText(first[1]), "close:3");
  ASSERT_EQ(second.size(), 3u);
  // FindFault returns null when nothing matches, so this has to stop the test before the next line
  // reads through the pointer.
  ASSERT_NE(FindFault(second, FaultKind::kEnd, 1), nullptr);
  EXPECT_EQ(FindFault(second, FaultKind::kEnd, 1)->value, 71);
  EXPECT_EQ(FindFault(first, FaultKind::kEnd, 1), nullptr);
}

TEST(ServerSettingsFile, ReadsKnownSettingsAndRefusesOthers) {
  TempDir dir;
  ServerSettings s;
  std::string error;
  EXPECT_TRUE(LoadServerSettings(dir.File("settings"), &s, &error));  // missing: defaults
  EXPECT_EQ(s.password_days, 90);
  WriteFile(dir.File("settings"),
            "# settings\nlatest-version=2410\npassword-days=30\nwarning-days=7\n"
            "notice=Aviso do servidor\nclient-timeout-ms=2500\nmax-connections=3\n");
  ASSERT_TRUE(LoadServerSettings(dir.File("settings"), &s, &error)) << error;
  EXPECT_EQ(s.latest_version, "2410");
  EXPECT_EQ(s.password_days, 30);
  EXPECT_EQ(s.warning_days, 7);
  EXPECT_EQ(s.notice, "Aviso do servidor");
  EXPECT_EQ(s.client_timeout_ms, 2500);
  EXPECT_EQ(s.max_connections, 3);
  // Each text has one bad line: a value out of range or of the wrong form, an unknown name, or no
  // `=`. A warning of 7 days was accepted above while 10 is refused, so the limit lies between
  // them.
  for (const char* bad : {"warning-days=10\n", "latest-version=24a\n", "password-days=0\n",
                          "unknown=1\n", "max-connections\n", "latest-version=24100\n"}) {
    // Fresh settings each time, so nothing loaded before can affect whether the line is refused.
    ServerSettings t;
    WriteFile(dir.File("settings"), bad);
    EXPECT_FALSE(LoadServerSettings(dir.File("settings"), &t, &error)) << bad;
  }
}

// 2024 is a leap year and 2023 and 2025 are not, which decides the February cases. Text that is
// not a date, such as the 7 digits of "2025031", gives an empty result from AddDays.
TEST(LocalDates, AddsDaysAcrossMonthsAndChecksDates) {
  EXPECT_EQ(AddDays("20240228", 1), "20240229");
  EXPECT_EQ(AddDays("20241231", 1), "20250101");
  EXPECT_EQ(AddDays("20250301", -1), "20250228");
  EXPECT_EQ(AddDays("2025031", 1), "");
  EXPECT_TRUE(IsDate("20240229"));
  EXPECT_FALSE(IsDate("20230229"));
  EXPECT_FALSE(IsDate("2023022x"));
  EXPECT_EQ(LocalDate().size(), 8u);
}

}  // namespace
}  // namespace vxfer::server
