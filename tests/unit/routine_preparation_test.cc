// Preparation of a server routine before its first session: the record template, block size and
// volume limits, -H, -A, the options of T, the transaction number and its name.
#include "routines/routine_preparation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/exit_codes.h"
#include "run/run_context.h"
#include "support/routine_run.h"
#include "support/temp_dir.h"
#include "util/cp1252.h"
#include "util/text_field.h"
#include "wire/protocol_codes.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

using testing::RoutineRun;
using testing::StartedRun;

// No session runs here: the port is the configuration's, shown by -H tests.
constexpr int kConfiguredPort = 7400;

// The field is copied at its full width, so expected values must carry the trailing blanks.
std::string Text(const fmt::Record& r, fmt::Field f) { return std::string(fmt::View(r, f)); }

// Runs the preparation alone and inspects the context it leaves: records, settings, paths,
// transfer state and result text. The client supplies the configuration and folders, and each run
// started from it has a context of its own. A test that needs another configuration writes it
// before Prepare. The returned run owns the context, so it must be kept while any reference into
// it is used.
class PreparationTest : public ::testing::Test {
 protected:
  // Starts a run with args and an operator as identified, then prepares its routine.
  std::unique_ptr<StartedRun> Prepare(const std::vector<std::string>& args, int* rc,
                                      const std::string& op = "123450001.JOAO") {
    auto run = client_.Start(args);
    RunContext& ctx = run->ctx();
    PutUpperField(ctx.op.id, op);
    PutField(ctx.op.password, "segredo1");
    PutField(ctx.op.new_password, "FILLER!!");
    *rc = PrepareServerRoutine(ctx);
    return run;
  }

  RoutineRun client_{kConfiguredPort};
};

TEST_F(PreparationTest, RecordTemplate) {
  int rc = 0;
  auto run = Prepare({"L"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  // Filled before any session. The widths checked below are 1 + 5 + 8 + 4 = 18, then 8 to reach
  // 26, 10 and 20 to reach 56, 24 to reach 80, and 16 + 16 to reach 112, so a field that changes
  // width shifts all that follow it.
  const fmt::Record& t = run->ctx().records.templ;
  EXPECT_EQ(' ', t[0]);
  EXPECT_EQ("1203 ", Text(t, fmt::kTplConfigVersion));  // Vercfg 1.20.3 without its dots
  EXPECT_EQ("VXFERCL ", Text(t, fmt::kTplProgram));
  EXPECT_EQ("2401", Text(t, fmt::kTplProgramVersion));
  EXPECT_EQ(std::string(8, ' '), Text(t, fmt::kTplBlank18));
  EXPECT_EQ("0000000000", Text(t, fmt::kTplZeros26));
  // The dot between the number and the name has become a blank, and blanks fill the field to 20
  // characters.
  EXPECT_EQ("123450001 JOAO      ", Text(t, fmt::kTplOperator));
  EXPECT_EQ(std::string(24, ' '), Text(t, fmt::kTplBlank56));
  EXPECT_EQ(std::string(16, '0'), Text(t, fmt::kTplZeros80));
  // The new password comes first and the password second, eight characters each.
  EXPECT_EQ("FILLER!!segredo1", Text(t, fmt::kTplCipherKey));
  EXPECT_EQ(std::string(16, ' '), Text(t, fmt::kTplBlank112));
  // Both records start from it; the volume header keeps it unchanged for L.
  EXPECT_EQ(t, run->ctx().records.volume_header);
}

TEST_F(PreparationTest, ConfigurationVersionWithoutDotsFirstFiveCharacters) {
  // The dots go before the cut to five characters: 1.2.3.4.5.6 becomes 123456 and then 12345.
  // Cutting first would leave only 123. Shorter versions are filled with blanks.
  const struct {
    const char* version;
    const char* field;
  } cases[] = {{"1.20.3", "1203 "}, {"2.5", "25   "}, {"1.2.3.4.5.6", "12345"}, {"10", "10   "}};
  for (const auto& c : cases) {
    // Written before the run starts, once for each case.
    client_.WriteConfiguration(std::string("[Main]\r\nVercfg=") + c.version + "\r\n");
    int rc = 0;
    auto run = Prepare({"L"}, &rc);
    EXPECT_EQ(c.field, Text(run->ctx().records.templ, fmt::kTplConfigVersion)) << c.version;
  }
}

TEST_F(PreparationTest, BlockSizeBetween256And1048576) {
  // Both limits are themselves accepted. Zero and text that is no number get the same refusal as a
  // size out of range.
  const struct {
    const char* value;
    bool accepted;
  } cases[] = {{"255", false},     {"256", true}, {"8192", true}, {"1048576", true},
               {"1048577", false}, {"0", false},  {"abc", false}};
  for (const auto& c : cases) {
    int rc = 0;
    // T with -C needs neither a file nor a document, so only the block size can stop the
    // preparation.
    auto run = Prepare({"T", "-C", std::string("-B") + c.value}, &rc);
    if (c.accepted) {
      ASSERT_EQ(kPreparationReady, rc) << c.value << ": " << run->Result();
      // Converted only in the accepted branch, since std::stoi throws on "abc".
      const int size = std::stoi(c.value);
      EXPECT_EQ(size, run->ctx().settings.block_size) << c.value;
      // The session buffer is sized from the block size with 16 bytes more: a block of 256 gives a
      // buffer of 272.
      EXPECT_EQ(static_cast<std::size_t>(size) + 16, run->ctx().session.buffer.size()) << c.value;
    } else {
      EXPECT_EQ(kExitRefused, rc) << c.value;
      EXPECT_EQ("Tamanho do buffer deve estar entre 256 e 1048576 bytes.", run->Result())
          << c.value;
    }
  }
}

TEST_F(PreparationTest, VolumeSizeBetweenTheSmallestAndTheLargestVolume) {
  const std::string refused = "Tamanho do volume deve estar entre 65536 e 67108864 bytes.";
  // A block must not be larger than the volume it belongs to. With -V70000 the default block of
  // 8192 fits and stays, while -B100000 is brought down to 70000.
  const struct {
    std::vector<std::string> args;
    int block_size;  // 0: refused
    long long volume_limit;
  } cases[] = {
      {{"R", "-V65535"}, 0, 0},
      {{"R", "-DR002", "-N1", "-V65536"}, 8192, 65536},
      {{"R", "-DR002", "-N1", "-V67108864"}, 8192, 67108864},
      {{"R", "-V67108865"}, 0, 0},
      {{"R", "-DR002", "-N1", "-V70000"}, 8192, 70000},  // the default block size stays
      {{"R", "-DR002", "-N1", "-V70000", "-B100000"},
       70000,
       70000},                                        // a larger block size is lowered
      {{"E", "arq.txt", "-D3010", "-V65535"}, 0, 0},  // the same rule for a send
  };
  for (const auto& c : cases) {
    int rc = 0;
    auto run = Prepare(c.args, &rc);
    const RunContext& ctx = run->ctx();
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    // A refused case ends here, as only its code and message matter.
    if (c.block_size == 0) {
      EXPECT_EQ(kExitRefused, rc) << label;
      EXPECT_EQ(refused, run->Result()) << label;
      continue;
    }
    EXPECT_EQ(kPreparationReady, rc) << label << run->Result();
    EXPECT_EQ(c.block_size, ctx.settings.block_size) << label;
    EXPECT_EQ(c.volume_limit, ctx.settings.volume_limit) << label;
    EXPECT_EQ(0, ctx.settings.compression) << label;  // -V of R receives uncompressed
    EXPECT_FALSE(ctx.options.Given('V')) << label;    // and counts as not given from here on
  }
}

TEST_F(PreparationTest, VolumeOptionBelongsToSendAndReceiveOnly) {
  int rc = 0;
  // The value that R and E refuse does no harm with L, because the volume rule is not applied to
  // that routine.
  auto run = Prepare({"L", "-V65535"}, &rc);
  EXPECT_EQ(kPreparationReady, rc) << run->Result();
}

TEST_F(PreparationTest, VolumeLimitsFromTheConfiguration) {
  // Both limits are narrower than the defaults. 299999 would pass the default minimum of 65536, so
  // its refusal shows that the configured one is in force, and the message quotes the configured
  // pair.
  client_.WriteConfiguration("[Main]\r\nVercfg=1.0\r\nMaxVolume=1000000\r\nMinVolume=300000\r\n");
  int rc = 0;
  auto run = Prepare({"R", "-V299999"}, &rc);
  EXPECT_EQ(kExitRefused, rc);
  EXPECT_EQ("Tamanho do volume deve estar entre 300000 e 1000000 bytes.", run->Result());
}

TEST_F(PreparationTest, HostAndPort) {
  const struct {
    std::vector<std::string> args;
    const char* host;
    int port;
  } cases[] = {
      {{"T", "-C"}, "127.0.0.1", kConfiguredPort},
      {{"T", "-C", "-Hservidor.exemplo"}, "servidor.exemplo", kConfiguredPort},
      {{"T", "-C", "-Hservidor.exemplo:2000"}, "servidor.exemplo", 2000},
      {{"T", "-C", "-H10.1.2.3:2000:9"}, "10.1.2.3", 2000},
  };
  for (const auto& c : cases) {
    int rc = 0;
    auto run = Prepare(c.args, &rc);
    ASSERT_EQ(kPreparationReady, rc) << c.args.back();
    EXPECT_EQ(c.host, run->ctx().settings.host) << c.args.back();
    EXPECT_EQ(c.port, run->ctx().settings.port) << c.args.back();
  }
}

TEST_F(PreparationTest, ProtocolNumberFileFromP) {
  int rc = 0;
  auto run = Prepare({"V", "-P/tmp/x/outro.num"}, &rc);
  // The path is taken just as typed; the preparation's return code is not part of this test.
  EXPECT_EQ("/tmp/x/outro.num", run->ctx().paths.protocol_file);
}

TEST_F(PreparationTest, DestinationRules) {
  const std::string refused = "Destinação inválida ou não autorizada."_cp;
  // What -A may hold depends on the routine and the operator. V takes a name, put in capitals and
  // cut to eight characters, so xpto1234567 becomes XPTO1234; a network path or the name starting
  // with a digit is refused. E takes a path beginning with two backslashes, and here only from
  // operator ABCDE, and joins it to the file name with a semicolon. L and T refuse the option.
  const struct {
    std::vector<std::string> args;
    const char* op;
    bool accepted;
    const char* header18;  // V: volume header offset 18
    const char* extra;     // E: the extra text
  } cases[] = {
      {{"V", "-Axpto1234567"}, "123450001.JOAO", true, "XPTO1234", "*"},
      {{"V", "-A\\\\SRV\\DIR"}, "123450001.JOAO", false, "", ""},
      {{"V", "-A1XPTO"}, "123450001.JOAO", false, "", ""},
      {{"L", "-AXPTO"}, "123450001.JOAO", false, "", ""},
      {{"T", "-C", "-AXPTO"}, "123450001.JOAO", false, "", ""},
      {{"E", "arq.txt", "-A\\\\srv\\share"},
       "ABCDE.JOAO",
       true,
       "        ",
       "arq.txt;\\\\SRV\\SHARE"},
      {{"E", "arq.txt", "-A\\\\srv\\share"}, "123450001.JOAO", false, "", ""},
      {{"E", "arq.txt", "-A\\srv\\share"}, "ABCDE.JOAO", false, "", ""},
      {{"E", "arq.txt", "-AXPTO"}, "ABCDE.JOAO", false, "", ""},
  };
  for (const auto& c : cases) {
    int rc = 0;
    auto run = Prepare(c.args, &rc, c.op);
    const std::string label = c.args[0] + " " + c.args.back() + " " + c.op;
    if (!c.accepted) {
      EXPECT_EQ(kExitRefused, rc) << label;
      EXPECT_EQ(refused, run->Result()) << label;
      continue;
    }
    // Acceptance is judged by the absence of this one message. The return code is left out, so a
    // case does not depend on the other checks of its routine.
    EXPECT_NE(refused, run->Result()) << label;
    // A network destination travels in the extra text and leaves the header field blank; a name
    // goes into the header, and the extra text is then just "*".
    EXPECT_EQ(c.header18, Text(run->ctx().records.volume_header, fmt::kHdrDestination)) << label;
    EXPECT_EQ(c.extra, run->ctx().transfer.extra_text) << label;
  }
}

TEST_F(PreparationTest, ReceptionWithANetworkDestinationNamesTheProgramsFolder) {
  int rc = 0;
  auto run = Prepare({"R", "-A\\\\srv\\x"}, &rc, "ABCDE.JOAO");
  // The program's folder stands where a send puts its file name. The network path is in capitals,
  // the folder as it is.
  EXPECT_EQ(client_.BinDir() + ";\\\\SRV\\X", run->ctx().transfer.extra_text);
}

TEST_F(PreparationTest, TransactionNumbersAndNames) {
  // A value given with -T becomes the name itself, in capitals and exactly eight characters: abc
  // is filled with blanks and qvabcdefghij is cut to QVABCDEF. A bare -T uses a ready name,
  // QVTRN063. Adding -E to -S selects another transaction.
  const struct {
    std::vector<std::string> args;
    int transaction;
    const char* name;  // request record offset 26
  } cases[] = {
      {{"L"}, kTxnLogon, "QVLOG062"},
      {{"V"}, kTxnVerify, "QVVER061"},
      {{"T", "-C"}, kTxnTestConnectivity, "QVCON072"},
      {{"T", "-Tabc"}, kTxnTestTransaction, "ABC     "},
      {{"T", "-Tqvabcdefghij"}, kTxnTestTransaction, "QVABCDEF"},
      {{"T", "-T"}, kTxnTestTransaction, "QVTRN063"},
      {{"T", "-U"}, kTxnTestLastLogon, "QVULT066"},
      {{"T", "-V"}, kTxnTestVersion, "QVVRS071"},
      {{"T", "-S"}, kTxnTestS, "QVTST073"},
      {{"T", "-S", "-E"}, kTxnTestStoreText, "QVTXT064"},
      {{"T", "-R"}, kTxnTestR, "QVTST076"},
  };
  for (const auto& c : cases) {
    int rc = 0;
    auto run = Prepare(c.args, &rc);
    const std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    ASSERT_EQ(kPreparationReady, rc) << label << ": " << run->Result();
    EXPECT_EQ(c.transaction, run->ctx().transfer.transaction_number) << label;
    EXPECT_EQ(c.name, Text(run->ctx().records.request, fmt::kReqTransaction)) << label;
    // The context holds the name without its padding, while the request record needs the full
    // width.
    EXPECT_EQ(TrimRight(c.name), run->ctx().transfer.transaction_name) << label;
  }
}

TEST_F(PreparationTest, MissingTransactionKeyLeavesTheNameBlank) {
  // Only the key of the verification is present, so the logon finds no name. That is no error: the
  // run is still ready, with "*" in the context and blanks in the request.
  client_.WriteConfiguration("[Main]\r\nVercfg=1.20.3\r\nTrnR61=QVVER061\r\n");
  int rc = 0;
  auto run = Prepare({"L"}, &rc);
  ASSERT_EQ(kPreparationReady, rc);
  EXPECT_EQ("*", run->ctx().transfer.transaction_name);
  EXPECT_EQ(std::string(8, ' '), Text(run->ctx().records.request, fmt::kReqTransaction));
  // The volume header keeps the template's zeros there.
  EXPECT_EQ("0000000000", Text(run->ctx().records.volume_header, fmt::kTplZeros26));
}

TEST_F(PreparationTest, PasswordChangeNamesNoTransaction) {
  // Prepare is not used, because the routine letter has to change after the start and before the
  // preparation.
  auto run = client_.Start({"L"});
  RunContext& ctx = run->ctx();
  ctx.options.routine_letter = '@';  // as the logon leaves it for a change
  PutUpperField(ctx.op.id, "123450001.JOAO");
  ASSERT_EQ(kPreparationReady, PrepareServerRoutine(ctx));
  EXPECT_EQ(kTxnPasswordChange, ctx.transfer.transaction_number);
  EXPECT_EQ("*", ctx.transfer.transaction_name);
  EXPECT_NE("QVSEN065", Text(ctx.records.request, fmt::kReqTransaction));
}

TEST_F(PreparationTest, TestOptionOrder) {
  // The first four cases each drop the leading option of the one before, which shows the
  // precedence R, C, T, U, V and then S. An option -D beside them, with or without a value, does
  // not change the choice.
  const struct {
    std::vector<std::string> args;
    int transaction;
  } cases[] = {
      {{"T", "-R", "-C", "-T", "-U", "-V", "-S"}, kTxnTestR},
      {{"T", "-C", "-T", "-U", "-V", "-S"}, kTxnTestConnectivity},
      {{"T", "-T", "-U", "-V", "-S"}, kTxnTestTransaction},
      {{"T", "-U", "-V", "-S"}, kTxnTestLastLogon},
      {{"T", "-V", "-S", "-D7"}, kTxnTestVersion},
      {{"T", "-S", "-E", "-D7"}, kTxnTestStoreText},
      {{"T", "-U", "-D"}, kTxnTestLastLogon},
  };
  for (const auto& c : cases) {
    int rc = 0;
    auto run = Prepare(c.args, &rc);
    EXPECT_EQ(kPreparationReady, rc) << c.args[1] << " " << run->Result();
    EXPECT_EQ(c.transaction, run->ctx().transfer.transaction_number) << c.args[1];
  }
}

TEST_F(PreparationTest, TestWithoutATestOptionIsAUsageError) {
  // -D and -E only add to a test chosen by another option, so alone or together they select
  // nothing. This ends as a usage error and not as a refusal.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"T"}, std::vector<std::string>{"T", "-D7"},
        std::vector<std::string>{"T", "-E", "-D"}}) {
    int rc = 0;
    auto run = Prepare(args, &rc);
    EXPECT_EQ(kExitUsage, rc) << args.back();
    EXPECT_EQ("Erro imprevisto.", run->Result()) << args.back();  // no message of its own
  }
}

TEST_F(PreparationTest, TestFileArgumentOnlyForAListingIntoAFile) {
  testing::TempDir dir;
  const std::string invalid = "Arquivo inválido ou informado erroneamente."_cp;
  // A file is accepted only with -S and -E together. The file need not exist, but its folder must:
  // "nada" is never created, so the second case fails.
  const struct {
    std::vector<std::string> args;
    bool accepted;
  } cases[] = {
      {{"T", dir.File("eventos.txt"), "-S", "-E"}, true},  // its folder exists
      {{"T", dir.File("nada/eventos.txt"), "-S", "-E"}, false},
      {{"T", dir.File("eventos.txt"), "-C"}, false},
      {{"T", dir.File("eventos.txt"), "-S"}, false},
  };
  for (const auto& c : cases) {
    int rc = 0;
    auto run = Prepare(c.args, &rc);
    if (c.accepted) {
      ASSERT_EQ(kPreparationReady, rc) << c.args[1] << " " << run->Result();
      // The file argument changes the transaction: the same -S -E without a file selects
      // kTxnTestStoreText.
      EXPECT_EQ(kTxnList4, run->ctx().transfer.transaction_number);
      EXPECT_EQ(c.args[1], run->ctx().transfer.target_file);
    } else {
      EXPECT_EQ(kExitRefused, rc) << c.args[1] << " " << c.args.back();
      EXPECT_EQ(invalid, run->Result()) << c.args[1];
    }
  }
}

TEST_F(PreparationTest, DaysOptionOfTIsNoDocument) {
  // -D of T is a number of days: no document check refuses it.
  int rc = 0;
  // The number is the same one that V refuses below, so the difference comes from the routine
  // alone.
  auto run = Prepare({"T", "-U", "-D9999"}, &rc);
  EXPECT_EQ(kPreparationReady, rc) << run->Result();
  // Any other routine checks -D as a document code.
  run = Prepare({"V", "-D9999"}, &rc);
  EXPECT_EQ(kExitRefused, rc);
  EXPECT_EQ("Código de documento 9999 inválido."_cp, run->Result());
}

TEST_F(PreparationTest, DocumentCodeOfVerification) {
  int rc = 0;
  auto run = Prepare({"V", "-D3010"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  // The code has four digits and the field five, hence the blank.
  EXPECT_EQ("3010 ", Text(run->ctx().records.volume_header, fmt::kHdrDocument));
  // No -A is given here: the document code alone fills the destination field.
  EXPECT_EQ("DEST3010", Text(run->ctx().records.volume_header, fmt::kHdrDestination));
}

}  // namespace
}  // namespace vxfer
