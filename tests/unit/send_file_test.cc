// Preparing a send: the input file, resume, the send options, layout validation and
// verification-only runs, the transaction number, the header fields, exclusive access and the
// volume plan with its encrypted volume files.
#include "outgoing/send_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "outgoing/volume_split.h"
#include "platform/compressor.h"
#include "support/document_records.h"
#include "support/send_fixture.h"
#include "support/volume_file.h"
#include "util/cp1252.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::OpenedVolume;
using testing::OpenVolumeFile;
using testing::SendFixture;

// Stages an input file, command-line options and context fields in a SendFixture, calls
// PrepareSendFile and checks what the call leaves behind: its return code, the result text, the
// transfer state, the request and header records, and the files beside the input. The setup has to
// come before the call, because the context is the call's only argument. Table-driven tests build
// a new fixture for each row, so that options and state of one row can't reach the next. Sealed
// volumes are opened again and decompressed to prove that the original bytes can be recovered. The
// volume arithmetic is checked apart from files, through PlanVolumes.
class SendFileTest : public ::testing::Test {
 protected:
  // DOC1 with criterion CRT01 puts the input through the layout rules, so a test on these defaults
  // needs a well-formed document. Tests about sizes switch the criterion to NIHIL, under which
  // arbitrary bytes are accepted.
  SendFileTest() {
    f_.SetConfiguration(testing::LayoutConfiguration());
    f_.SetOption('D', "DOC1");
    f_.ctx().transfer.criterion_name = "CRT01";
  }
  // Writes DOC.TXT with `data` and names it on the command line.
  std::string Input(const std::string& data, const std::string& name = "DOC.TXT") {
    // The option gets the bare name while the caller gets the path from the fixture, which is
    // needed to open the file from another process or to match a message that shows the path.
    const std::string path = f_.AddFile(name, data);
    f_.SetInput(name);
    return path;
  }
  // The results seen in these tests are 0 for a prepared or resumed send, 1 for a
  // verification-only run or a file in use, 2 for a file that is too large or can't be sealed, and
  // 3 for refused input or options.
  int Prepare() { return PrepareSendFile(f_.ctx()); }
  std::string Request(fmt::Field field) {
    return std::string(fmt::View(f_.ctx().records.request, field));
  }
  // Reads the header kept in the context, not the one inside a volume file; that one has to be
  // recovered with OpenVolumeFile.
  std::string Header(fmt::Field field) {
    return std::string(fmt::View(f_.ctx().records.volume_header, field));
  }
  bool Exists(const std::string& name) { return testing::FileExists(f_.Path(name)); }

  SendFixture f_;
};

TEST_F(SendFileTest, GoodFileBecomesOneSealedVolume) {
  const std::string data = testing::GoodDocument(3);
  Input(data);
  // Without -R an old resume base is not used, and it must be gone after the new volumes are made.
  f_.AddFile("DOC.TXT.tmi", "stale resume base\n");
  ASSERT_EQ(Prepare(), 0) << f_.Result();
  const TransferState& t = f_.ctx().transfer;
  EXPECT_EQ(t.transaction_number, kTxnSend);
  EXPECT_EQ(t.volume_count, 1);
  EXPECT_EQ(t.current_volume, 1);
  EXPECT_EQ(t.input_file_size, static_cast<std::int64_t>(data.size()));
  // GoodDocument(3) yields five records: the three asked for plus a header and a trailer.
  EXPECT_EQ(t.record_count, 5);
  EXPECT_EQ(t.resume_state, kResumeNone);
  // Without a resume the base text is 41 zeros, the same length as the digits of a .tmi line
  // (8+1+4+4+12+12).
  EXPECT_EQ(std::string(t.resume_base_text.data()), std::string(41, '0'));
  EXPECT_FALSE(Exists("DOC.TXT.tmi"));
  EXPECT_FALSE(Exists("DOC.TXT.TMP")) << "one volume is never copied";
  EXPECT_EQ(Request(fmt::kReqReferencedProtocol), "00000000");
  EXPECT_EQ(Header(fmt::kHdrCnpjBase), "11222333");
  // The field is 12 characters wide, so the 7 of DOC.TXT are followed by 5 blanks.
  EXPECT_EQ(Header(fmt::kHdrFileName), "DOC.TXT     ");

  const OpenedVolume v = OpenVolumeFile(f_.Path("DOC.TXT.0001.tmc"));
  ASSERT_TRUE(v.opened);
  EXPECT_TRUE(v.digest_matches);
  // The total counts the compressed payload as stored in the volume, while input_file_size above
  // counts the plain bytes.
  EXPECT_EQ(t.payload_total, static_cast<std::int64_t>(v.payload.size()));
  EXPECT_EQ(fmt::View(v.record, fmt::kHdrCnpjBase), "11222333");
  // DecompressFile works from file to file, so the payload goes to disk first.
  testing::WriteFile(f_.Path("payload"), v.payload);
  std::vector<char> buffer(1 << 20);
  ASSERT_EQ(platform::DecompressFile(f_.Path("payload"), f_.Path("restored"), buffer), 0);
  EXPECT_TRUE(testing::ReadFile(f_.Path("restored")) == data);
}

TEST_F(SendFileTest, PreparationTimeAndFileName) {
  // The name has 20 characters; dropping the first 8, "NOME-MUI", leaves the 12 expected below.
  Input(testing::GoodDocument(), "NOME-MUITO-LONGO.REM");
  // The stamp has minute precision, so the clock is read on both sides of the call. If the minute
  // turns during preparation, say from 10:59 to 11:00, either value is right.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(Prepare(), 0) << f_.Result();
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(Header(fmt::kHdrFileName), "TO-LONGO.REM") << "at most the last 12 characters";
  const std::string stamp = Header(fmt::kHdrPreparationTime);
  char low[16];
  char high[16];
  std::tm tm{};
  std::strftime(low, sizeof low, "%Y%m%d%H%M", localtime_r(&before, &tm));
  std::strftime(high, sizeof high, "%Y%m%d%H%M", localtime_r(&after, &tm));
  EXPECT_TRUE(stamp == low || stamp == high) << stamp;
}

TEST_F(SendFileTest, InvalidInputFile) {
  f_.AddFile("EMPTY.TXT", "");
  // Four ways to have no usable input: no name, a name without a file, a file of zero bytes and a
  // directory.
  const std::vector<std::string> typed = {"", "MISSING.TXT", "EMPTY.TXT", "."};
  for (const auto& name : typed) {
    SCOPED_TRACE(name);
    // The row without a name must stay first: the fixture is shared by the rows, and a name once
    // set would remain for it.
    if (!name.empty()) f_.SetInput(name);
    EXPECT_EQ(Prepare(), 3);
    // Result texts are in code page 1252, so expected texts with accents are converted from the
    // UTF-8 of this source.
    EXPECT_EQ(f_.Result(), Utf8ToCp1252("Arquivo de entrada inválido ou não especificado."));
  }
}

TEST_F(SendFileTest, ValidResumeBaseSkipsEverythingElse) {
  // This input, the '~' in -O and the three-digit -N would each be refused in an ordinary send.
  // The result 0 therefore shows that a valid base is taken before any of them is looked at.
  Input("not a document at all\r\n");
  f_.SetOption('R');
  f_.SetOption('O', "bad~observation");
  f_.SetOption('N', "123");
  f_.AddFile("DOC.TXT.tmi",
             "12345678"
             "2"
             "0003"
             "0004"
             "000000001000"
             "000000000800"
             "\n");
  EXPECT_EQ(Prepare(), 0) << f_.Result();
  EXPECT_EQ(f_.ctx().transfer.transaction_number, kTxnTestSendResumed);
  // Comes from the third group of the base, "0003": the transfer goes on at that volume instead of
  // the first.
  EXPECT_EQ(f_.ctx().transfer.current_volume, 3);
  EXPECT_FALSE(Exists("DOC.TXT.0001.tmc"));
  EXPECT_TRUE(Exists("DOC.TXT.tmi")) << "the base stays for the transfer";
}

TEST_F(SendFileTest, InvalidResumeBaseIsRefused) {
  Input(testing::GoodDocument());
  // No .tmi file exists here. The good document doesn't help: -R without a base is refused and
  // doesn't turn into a full send.
  f_.SetOption('R');
  EXPECT_EQ(Prepare(), 3);
  EXPECT_EQ(f_.Result(), Utf8ToCp1252("Arquivo base para recuperação inválido ou inexistente."));
}

TEST_F(SendFileTest, Observation) {
  const struct {
    const char* value;  // UTF-8
    int expected;
    const char* stored;
  } cases[] = {
      {"A_B", 0, "A B"},
      {"12345678901234567890123456789012", 0, "12345678901234567890123456789012"},
      {"123456789012345678901234567890123", 3, nullptr},
      {"com espaço", 3, nullptr},
      {"til~", 3, nullptr},
      {"chave{", 3, nullptr},
      {" !\"#$%&'()*+,-./0123456789:;<=>?", 0, " !\"#$%&'()*+,-./0123456789:;<=>?"},
      {"z", 0, "z"},
  };
  // The rows fix both limits. Length: 32 characters pass and 33 don't. Characters: the row
  // starting with a blank runs from 0x20 to 0x3F, 'z' (0x7A) still passes and '{' (0x7B) doesn't.
  // An underscore is stored as a blank.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SendFixture f;
    f.SetConfiguration(testing::LayoutConfiguration());
    f.SetOption('D', "DOC2");
    f.ctx().transfer.criterion_name = "NIHIL";
    // One byte is enough, since NIHIL applies no layout to it.
    f.AddFile("DOC.TXT", "x");
    f.SetInput("DOC.TXT");
    // After the conversion "ç" is a single byte above the accepted range; that byte, not the
    // blank, gets "com espaço" refused.
    f.SetOption('O', Utf8ToCp1252(c.value));
    EXPECT_EQ(PrepareSendFile(f.ctx()), c.expected) << f.Result();
    const std::string stored(fmt::View(f.ctx().records.request, fmt::kReqObservation));
    if (c.expected == 0) {
      // Only accepted rows get here; the others hold a null pointer, from which no string may be
      // built.
      std::string padded = c.stored;
      padded.resize(32, ' ');
      EXPECT_EQ(stored, padded);
    } else {
      EXPECT_EQ(f.Result(), Utf8ToCp1252("Observação inválida ou excede 32 caracteres."));
      EXPECT_EQ(stored, fmt::View(f.ctx().records.templ, fmt::kReqObservation)) << "unchanged";
    }
  }
}

TEST_F(SendFileTest, ReferencedProtocolNeedsEightDigitsAndAnotherOperator) {
  const struct {
    const char* n;
    const char* i;
    int expected;
  } cases[] = {
      {"12345678", "00002.OPERADOR2", 0},
      {"1234567", "00002.OPERADOR2", 3},
      {"123456789", "00002.OPERADOR2", 3},
      {"1234567a", "00002.OPERADOR2", 3},
      {"-1234567", "00002.OPERADOR2", 3},
      {"12345678", "", 3},
      {"12345678", "0002", 3},
  };
  // The number must be exactly eight digits: "-1234567" has eight characters and still fails. A
  // good number fails too when -I is absent or is "0002", which doesn't name another operator.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.n) + " with -I " + c.i);
    SendFixture f;
    f.SetConfiguration(testing::LayoutConfiguration());
    f.SetOption('D', "DOC1");
    f.ctx().transfer.criterion_name = "CRT01";
    f.AddFile("DOC.TXT", testing::GoodDocument());
    f.SetInput("DOC.TXT");
    f.SetOption('N', c.n);
    // An empty string in the table means that -I is not given at all, which is not the same as
    // giving it an empty value.
    if (*c.i != '\0') f.SetOption('I', c.i);
    EXPECT_EQ(PrepareSendFile(f.ctx()), c.expected) << f.Result();
    if (c.expected == 0) {
      EXPECT_EQ(fmt::View(f.ctx().records.request, fmt::kReqReferencedProtocol), c.n);
    } else {
      // One text serves both causes, the malformed number and the missing operator.
      EXPECT_EQ(f.Result(), Utf8ToCp1252("Opção \"-N\" inválida ou não compatível."));
    }
  }
}

TEST_F(SendFileTest, AnotherOperatorSkipsTheLayoutAndChangesTheTransaction) {
  Input("not a document\r\n");
  f_.SetOption('I', "00002.0003.oper2");
  ASSERT_EQ(Prepare(), 0) << f_.Result();
  // The dots go, the name is put in upper case after a blank, and the whole is padded to 20
  // characters: 5 + 4 + 1 + 5 + 5 blanks.
  EXPECT_EQ(Request(fmt::kReqOtherOperator), "000020003 OPER2     ");
  // The other operator goes into the request only; the volume header still names the operator of
  // the run.
  EXPECT_EQ(Header(fmt::kHdrOperator), testing::kFixtureOperator);
  EXPECT_EQ(f_.ctx().transfer.transaction_number, kTxnSendOtherOperator);
  // No record was counted because the layout check didn't run; otherwise this input would have
  // been refused.
  EXPECT_EQ(f_.ctx().transfer.record_count, 0);
}

TEST_F(SendFileTest, OperatorTheNormalizationRefusesLeavesTheRunsOperator) {
  Input(testing::GoodDocument());
  // An unusable -I is no error: the run's own operator stays in the request, and the send is an
  // ordinary one, layout check included.
  f_.SetOption('I', "ABCDEFG");
  ASSERT_EQ(Prepare(), 0) << f_.Result();
  EXPECT_EQ(Request(fmt::kReqOtherOperator), testing::kFixtureOperator);
  EXPECT_EQ(f_.ctx().transfer.transaction_number, kTxnSend);
}

TEST_F(SendFileTest, LayoutFailureRefusesTheFile) {
  std::string header = testing::HeaderRecord();
  // The position changed here is the one the message reports, as three digits: 009.
  testing::PutAt(header, 9, "X");
  Input(testing::JoinRecords({header, testing::TrailerRecord(2)}));
  EXPECT_EQ(Prepare(), 3);
  EXPECT_EQ(f_.Result(), Utf8ToCp1252("Posição 009 diverge de \"D\" e \"T\""));
  EXPECT_FALSE(Exists("DOC.TXT.0001.tmc"));
}

TEST_F(SendFileTest, VerificationOnlyRun) {
  const std::string data = testing::GoodDocument(2);
  Input(data);
  f_.SetOption('V');
  // The result is 1 and not 0 although the file is good, because no volume was prepared for
  // sending.
  EXPECT_EQ(Prepare(), 1);
  // Four records: header, two details and trailer.
  EXPECT_EQ(f_.Result(), "Arquivo OK com 4 registros e " + std::to_string(data.size()) + " bytes.");
  EXPECT_FALSE(Exists("DOC.TXT.0001.tmc"));

  // Without layout rules only the size is known.
  f_.SetOption('D', "DOC2");
  f_.ctx().transfer.criterion_name = "NIHIL";
  // The same context is used again and still holds the 4 of the first pass; zero restores what a
  // new run would have.
  f_.ctx().transfer.record_count = 0;
  EXPECT_EQ(Prepare(), 1);
  EXPECT_EQ(f_.Result(), "Arquivo verificado com " + std::to_string(data.size()) + " bytes.");
  EXPECT_FALSE(Exists("DOC.TXT.0001.tmc"));
}

TEST_F(SendFileTest, TransactionNumberByOptions) {
  const struct {
    const char* name;
    std::vector<char> flags;
    const char* destination;
    int expected;
  } cases[] = {
      {"ordinary", {}, "*", kTxnSend},
      {"test send", {'T'}, "*", kTxnTestSend},
      {"event", {'E'}, "*", kTxnSendEvent},
      {"event before test", {'E', 'T'}, "*", kTxnSendEvent},
      {"network destination", {'E', 'T'}, "\\\\SRV\\SHARE", kTxnSendNetwork},
  };
  // The rows establish the precedence: a network destination wins over -E, and -E wins over -T,
  // even when all of them are present.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendFixture f;
    f.SetConfiguration(testing::LayoutConfiguration());
    f.SetOption('D', "DOC1");
    f.ctx().transfer.criterion_name = "CRT01";
    f.AddFile("DOC.TXT", testing::GoodDocument());
    f.SetInput("DOC.TXT");
    for (const char flag : c.flags) f.SetOption(flag);
    f.ctx().transfer.destination = c.destination;
    f.ctx().identity.exe_directory = VXFER_BIN_DIR;  // the zip libraries
    ASSERT_EQ(PrepareSendFile(f.ctx()), 0) << f.Result();
    EXPECT_EQ(f.ctx().transfer.transaction_number, c.expected);
  }
}

TEST_F(SendFileTest, NetworkDestinationSkipsTheLayout) {
  // These bytes would fail the layout rules of DOC1, so a result of 0 means that the rules were
  // not applied.
  Input("any bytes at all");
  f_.ctx().transfer.destination = "\\\\SRV\\SHARE";
  f_.ctx().identity.exe_directory = VXFER_BIN_DIR;  // the zip libraries
  ASSERT_EQ(Prepare(), 0) << f_.Result();
  EXPECT_EQ(f_.ctx().transfer.transaction_number, kTxnSendNetwork);
  const OpenedVolume v = OpenVolumeFile(f_.Path("DOC.TXT.0001.tmc"));
  ASSERT_TRUE(v.opened);
  EXPECT_EQ(v.record[0], '3');
}

TEST_F(SendFileTest, FileHeldByAnotherProcess) {
  const std::string path = Input(testing::GoodDocument());
  // One pipe for each direction: the child reports on `ready` that it has the file open, and the
  // parent lets it go by closing `release`.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child takes no lock; having the file open for writing is enough for the preparation to
    // find it in use.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    const char ok = fd >= 0 ? 'y' : 'n';
    // _exit leaves without the exit handlers and static destructors that the child inherited from
    // the test process.
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char c;
    ::close(release[1]);
    // Blocks until the parent closes its write end. The child closes its own copy first, as the
    // pipe would otherwise never reach end of file.
    while (::read(release[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char ok = 'n';
  // Waits until the child has the file open. As the parent has closed its copy of the write end, a
  // child that dies early gives 0 here instead of a hang.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_EQ(Prepare(), 1);
  // This message shows the whole path, unlike the one for a file that is too large, which shows
  // the name.
  EXPECT_EQ(f_.Result(), Utf8ToCp1252("Arquivo " + path + " já está sendo acessado."));
  EXPECT_FALSE(Exists("DOC.TXT.0001.tmc"));
  ::close(release[1]);
  ::close(ready[0]);
  // The child is reaped only after `release` is closed; waiting earlier would block both
  // processes.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(VolumePlanTest, CountsVolumesOfTheLimit) {
  // 64 MiB, or 2^26 bytes. Five times 2^32 is then 320 full volumes, and the 3 bytes beyond them
  // make volume 321.
  constexpr std::int64_t kLimit = 67108864;
  const struct {
    // Sizes go past 4 GiB, so 32 bits would not hold them.
    std::int64_t size;
    std::int64_t limit;
    int count;
    std::int64_t last;
  } cases[] = {
      {1, 1000, 1, 1},
      {1000, 1000, 1, 1000},
      {1001, 1000, 2, 1},
      {2000, 1000, 2, 1000},
      {2001, 1000, 3, 1},
      {9999, 1, 9999, 1},
      {10000, 1, kRefusedVolumeCount, 0},
      {9999 * kLimit, kLimit, 9999, kLimit},
      {9999 * kLimit + 1, kLimit, kRefusedVolumeCount, 0},
      {5 * (std::int64_t{1} << 32) + 3, kLimit, 321, 3},  // beyond 4 GiB
      {5, 0, kRefusedVolumeCount, 5},
      {5, -7, kRefusedVolumeCount, 5},
  };
  // The count is the size divided by the limit, rounded up. An exact multiple ends with a full
  // volume and not an empty one: 2000 by 1000 gives 2 volumes, the last of 1000. The highest count
  // accepted is 9999, which fits the four digits of the volume number. A limit of zero or less is
  // refused too.
  for (const auto& c : cases) {
    const VolumePlan plan = PlanVolumes(c.size, c.limit);
    EXPECT_EQ(plan.count, c.count) << c.size << " / " << c.limit;
    // A refused plan has no last volume to check, so the last sizes in those rows are not
    // compared.
    if (plan.count < kRefusedVolumeCount) {
      EXPECT_EQ(plan.last_size, c.last) << c.size;
    }
  }
}

TEST_F(SendFileTest, SplitAtTheLimitAndOneByteMore) {
  f_.ctx().settings.volume_limit = 1000;
  f_.ctx().transfer.criterion_name = "NIHIL";
  // Exactly the limit: still one volume, made straight from the input without a .TMP copy.
  std::string exact(1000, 'a');
  Input(exact);
  ASSERT_EQ(Prepare(), 0) << f_.Result();
  EXPECT_EQ(f_.ctx().transfer.volume_count, 1);
  EXPECT_FALSE(Exists("DOC.TXT.TMP"));
  EXPECT_TRUE(Exists("DOC.TXT.0001.tmc"));
  EXPECT_FALSE(Exists("DOC.TXT.0002.tmc"));
}

TEST_F(SendFileTest, SeveralVolumesGoThroughTheVolumeCopy) {
  f_.ctx().settings.volume_limit = 1000;
  f_.ctx().transfer.criterion_name = "NIHIL";
  std::string data;
  // Multiples of 7919 keep the text from repeating, so volumes that were swapped or doubled would
  // show in the joined result.
  for (int i = 0; data.size() < 2501; ++i) data += std::to_string(i * 7919) + ";";
  // 2501 bytes by 1000 give volumes of 1000, 1000 and 501.
  data.resize(2501);
  Input(data);
  ASSERT_EQ(Prepare(), 0) << f_.Result();
  const TransferState& t = f_.ctx().transfer;
  EXPECT_EQ(t.volume_count, 3);
  // Back at the first volume after three were prepared, ready for the transfer.
  EXPECT_EQ(t.current_volume, 1);
  // The copy is rewritten for each volume, so the bytes from 2000 on are what it holds at the end.
  EXPECT_EQ(testing::ReadFile(f_.Path("DOC.TXT.TMP")), data.substr(2000))
      << "the copy keeps the last volume";
  std::string joined;
  std::int64_t payloads = 0;
  std::vector<char> buffer(1 << 20);
  const char* names[] = {"DOC.TXT.0001.tmc", "DOC.TXT.0002.tmc", "DOC.TXT.0003.tmc"};
  const char* sizes[] = {"00001000", "00001000", "00000501"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const OpenedVolume v = OpenVolumeFile(f_.Path(names[i]));
    ASSERT_TRUE(v.opened);
    EXPECT_TRUE(v.digest_matches);
    // Prefixing "000" fits the four-digit field only while the number has one digit.
    EXPECT_EQ(fmt::View(v.record, fmt::kHdrVolumeNumber), "000" + std::to_string(i + 1));
    EXPECT_EQ(fmt::View(v.record, fmt::kHdrVolumeCount), "0003");
    EXPECT_EQ(fmt::View(v.record, fmt::kHdrPlainSize), sizes[i]);
    payloads += static_cast<std::int64_t>(v.payload.size());
    testing::WriteFile(f_.Path("payload"), v.payload);
    ASSERT_EQ(platform::DecompressFile(f_.Path("payload"), f_.Path("plain"), buffer), 0);
    // Volumes are appended in the order of their numbers, so the comparison below also proves
    // their order.
    joined += testing::ReadFile(f_.Path("plain"));
  }
  EXPECT_TRUE(joined == data);
  EXPECT_EQ(t.payload_total, payloads);
  const std::string console = f_.Console();
  EXPECT_NE(console.find("Preparando volume 1/3, com 1000 bytes."), std::string::npos);
  EXPECT_NE(console.find("Preparando volume 3/3, com 501 bytes."), std::string::npos);
  EXPECT_FALSE(Exists("DOC.TXT.0004.tmc"));
}

TEST_F(SendFileTest, TooManyVolumesAreRefused) {
  f_.ctx().settings.volume_limit = 1;
  f_.ctx().transfer.criterion_name = "NIHIL";
  // At one byte a volume this needs 10000 volumes, one more than is accepted.
  Input(std::string(10000, 'z'));
  f_.AddFile("DOC.TXT.tmi", "resume base of an earlier send\n");
  EXPECT_EQ(Prepare(), 2);
  EXPECT_EQ(f_.Result(), "Arquivo DOC.TXT muito grande.");
  EXPECT_FALSE(Exists("DOC.TXT.0001.tmc"));
  EXPECT_FALSE(Exists("DOC.TXT.TMP"));
  EXPECT_TRUE(Exists("DOC.TXT.tmi")) << "nothing was written: the earlier base stays";
}

TEST_F(SendFileTest, NetworkDestinationTakesOneVolumeOnly) {
  f_.ctx().settings.volume_limit = 1000;
  f_.ctx().transfer.destination = "\\\\SRV\\SHARE";
  // One byte over the limit would make two volumes. Other destinations accept that, a network
  // destination does not.
  Input(std::string(1001, 'n'));
  EXPECT_EQ(Prepare(), 2);
  EXPECT_EQ(f_.Result(), "Arquivo DOC.TXT muito grande.");
  EXPECT_FALSE(Exists("DOC.TXT.0001.tmc"));
}

TEST_F(SendFileTest, FailedSealingEndsWithTwoAndDropsTheOldResumeBase) {
  f_.ctx().settings.volume_limit = 1000;
  f_.ctx().transfer.criterion_name = "NIHIL";
  // 1500 bytes plan two volumes, so a second file would show that the split had gone on after the
  // failure.
  Input(std::string(1500, 'q'));
  f_.AddFile("DOC.TXT.tmi", "resume base of an earlier send\n");
  // Without keys no volume can be sealed, so the very first one fails.
  f_.ctx().crypto.keys.reset();
  EXPECT_EQ(Prepare(), 2);
  EXPECT_EQ(f_.Result(), "Erro 2 na criptografia do arquivo.");
  EXPECT_FALSE(Exists("DOC.TXT.0002.tmc")) << "the split stops at the failed volume";
  // Unlike the refusal for too many volumes, this failure comes after writing has begun, so the
  // old base no longer matches the files.
  EXPECT_FALSE(Exists("DOC.TXT.tmi")) << "a base must not resume volumes that were replaced";
}

}  // namespace
}  // namespace vxfer
