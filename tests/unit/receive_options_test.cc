// The options of R and D before any session: reception, listing or event report; the target
// file and its work files; the protocol number; the fields written into the control records;
// and the refusals with their messages.
#include "routines/receive_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crypto.h"
#include "routines/routine_preparation.h"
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

std::string Text(const fmt::Record& r, fmt::Field f) { return std::string(fmt::View(r, f)); }

class ReceiveOptionsTest : public ::testing::Test {
 protected:
  std::unique_ptr<StartedRun> Prepare(const std::vector<std::string>& args, int* rc) {
    auto run = client_.Start(args);
    RunContext& ctx = run->ctx();
    PutUpperField(ctx.op.id, "123450001.JOAO");
    PutField(ctx.op.password, "segredo1");
    PutField(ctx.op.new_password, "FILLER!!");
    *rc = PrepareServerRoutine(ctx);
    return run;
  }
  std::string Work(const std::string& name) const { return client_.WorkFile(name); }

  RoutineRun client_{7400};
};

std::string Label(const std::vector<std::string>& args) {
  std::string label;
  for (const std::string& a : args) label += a + " ";
  return label;
}

TEST_F(ReceiveOptionsTest, ReceptionTargetsAndTheirWorkFiles) {
  const struct {
    std::vector<std::string> args;
    int transaction;
    std::string target;      // relative to the working folder
    std::string work_named;  // what the work files are named after
    int compression;
  } cases[] = {
      // A folder reception's work files are named after the file it receives, not after the
      // program: two receptions into one folder at once never share them.
      {{"R", "-DR002", "-N123"}, kTxnReceive, "A0000123.txt", "A0000123.txt", 1},
      {{"R", "-DR002", "-N123", "-S"}, kTxnReceive, "A0000123.zip", "A0000123.zip", 0},
      // -V alone: the file keeps .txt, and so do its work files.
      {{"R", "-DR002", "-N123", "-V70000"}, kTxnReceive, "A0000123.txt", "A0000123.txt", 0},
      {{"R", "dados.bin", "-DR002", "-N12345678"}, kTxnReceive, "dados.bin", "dados.bin", 1},
      {{"D", "-N5"}, kTxnDownload, "AXFERCL.exe", "AXFERCL.exe", 1},
      {{"D", "prog.exe", "-N5"}, kTxnDownload, "prog.exe", "prog.exe", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Label(c.args));
    int rc = 0;
    auto run = Prepare(c.args, &rc);
    ASSERT_EQ(kPreparationReady, rc) << run->Result();
    const RunContext& ctx = run->ctx();
    EXPECT_EQ(c.transaction, ctx.transfer.transaction_number);
    EXPECT_EQ(Work(c.target), ctx.transfer.target_file);
    EXPECT_EQ(Work(c.work_named + ".0001.tmc"), ctx.paths.volume_file);
    EXPECT_EQ(Work(c.work_named + ".tmi"), ctx.paths.resume_base_file);
    EXPECT_EQ(c.compression, ctx.settings.compression);
    const fmt::Record& header = ctx.records.volume_header;
    EXPECT_EQ(c.args.back() == "-N5" ? "00000005" : Text(header, fmt::kHdrProtocol),
              Text(header, fmt::kHdrProtocol));
    EXPECT_EQ(c.args.size() > 3 && c.args[3] == "-V70000" ? "00070000" : "67108864",
              Text(header, fmt::kHdrVolumeLimit));
    EXPECT_EQ("0001", Text(header, fmt::kHdrVolumeNumber));
    EXPECT_EQ("0001", Text(header, fmt::kHdrVolumeCount));
  }
}

TEST_F(ReceiveOptionsTest, ListingKindsAndTheirFields) {
  const struct {
    std::vector<std::string> args;
    int transaction;
  } cases[] = {
      {{"R", "-R"}, kTxnListAll},       {{"R", "-R1"}, kTxnListAwaiting},
      {{"R", "-R2"}, kTxnListAll},      {{"R", "-R3"}, kTxnList3},
      {{"R", "-R4"}, kTxnList4},        {{"R", "-R9"}, kTxnListAll},
      {{"R", "-R12"}, kTxnListAll},     {{"R", "-Rp", "-N42"}, kTxnListProtocol},
      {{"R", "-RP"}, kTxnListProtocol},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Label(c.args));
    int rc = 0;
    auto run = Prepare(c.args, &rc);
    ASSERT_EQ(kPreparationReady, rc) << run->Result();
    EXPECT_EQ(c.transaction, run->ctx().transfer.transaction_number);
    EXPECT_EQ(Work("AXFERCL.txt"), run->ctx().transfer.target_file);
  }

  int rc = 0;
  auto run = Prepare({"R", "-Rp", "-N42", "-L2005"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  const fmt::Record& header = run->ctx().records.volume_header;
  EXPECT_EQ("00000042", Text(header, fmt::kHdrProtocol));
  EXPECT_EQ('1', header[fmt::kHdrSingleProtocol.offset]);
  EXPECT_EQ("200599999999", Text(header, fmt::kHdrListLimit));
  EXPECT_EQ(std::string(10, ' '), Text(run->ctx().records.request, fmt::kReqOperatorPart));
  // The line count's eight digits end where the one-protocol mark is: -T comes last.
  run = Prepare({"R", "-Rp", "-N42", "-T7"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  EXPECT_EQ("00000007", Text(run->ctx().records.volume_header, fmt::kHdrListLines));

  // A limit of 13 characters is ignored; -I names the operator the listing is for.
  run = Prepare({"R", "-R", "-L2005010112001", "-I12345.MARIA"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  EXPECT_EQ(std::string(12, ' '), Text(run->ctx().records.volume_header, fmt::kHdrListLimit));
  EXPECT_EQ("12345     MARIA     ", Text(run->ctx().records.request, fmt::kReqOtherOperator));
}

TEST_F(ReceiveOptionsTest, EventReportsAndDownloadKinds) {
  int rc = 0;
  auto run = Prepare({"R", "-DR002", "-N7", "-E01", "-S00042", "-I12345.maria"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  const RunContext& ctx = run->ctx();
  EXPECT_EQ(kTxnReceive, ctx.transfer.transaction_number);
  EXPECT_EQ("01", Text(ctx.records.volume_header, fmt::kHdrEvent));
  EXPECT_EQ("00042", Text(ctx.records.request, fmt::kReqErrorCode));
  EXPECT_EQ("12345.MARIA         ", Text(ctx.records.request, fmt::kReqOtherOperator));
  EXPECT_EQ("", ctx.transfer.target_file);  // an event report receives nothing

  run = Prepare({"D", "-N7", "-E02"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  EXPECT_EQ(kTxnDownloadEvent, run->ctx().transfer.transaction_number);
  run = Prepare({"D", "-N7", "-I12345.MARIA"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  EXPECT_EQ(kTxnDownloadOperator, run->ctx().transfer.transaction_number);
  run = Prepare({"D", "-C"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  EXPECT_EQ(kTxnDownloadConfig, run->ctx().transfer.transaction_number);
  EXPECT_EQ("VXFERWN ", Text(run->ctx().records.request, fmt::kReqConfigMark));
  EXPECT_EQ(Work("").substr(0, Work("").size() - 1), run->ctx().transfer.target_file);
  run = Prepare({"R", "-F9", "-DR002", "-N7"}, &rc);
  EXPECT_EQ('9', run->ctx().records.volume_header[0]);
}

TEST_F(ReceiveOptionsTest, RefusalsBeforeAnySession) {
  testing::WriteFile(Work("curto.num"), "1234\n");
  testing::WriteFile(Work("bom.num"), "00000077\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"R", "-DR002", "-N123456789"}, "Número de protocolo inválido."},
      {{"R", "-DR002", "-N12a"}, "Número de protocolo inválido."},
      {{"R", "-DR002", "-N0"}, "Número de protocolo inválido."},
      {{"R", "-DR002", "-P" + Work("curto.num")}, "Número de protocolo inválido."},
      {{"R", "-DR002"}, "Arquivo " + Work("AXFERCL.NUM") + " de protocolo não encontrado."},
      {{"R", "-N1"}, "Código do documento não informado."},
      {{"R", "falta/x.txt", "-DR002", "-N1"}, "Base (\"falta/x.txt\") para recepção inválida."},
      {{"R", "-DR002", "-N1", "-S", "-R"},
       "Arquivo base para recuperação inválido ou inexistente."},
      {{"D", "x.exe", "-C"}, "Diretório " + Work("x.exe") + " para a recepção inválido."},
      {{"R", "-DR002", "-N1", "-E1"}, "Informação de evento [-E] omitida ou inválida."},
      {{"R", "-DR002", "-N1", "-E01", "-S1234"}, "Informação de erro [-S] inválida."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Label(c.args));
    int rc = 0;
    auto run = Prepare(c.args, &rc);
    EXPECT_EQ(kExitRefused, rc);
    EXPECT_EQ(Utf8ToCp1252(c.message), run->Result());
  }
  // A good protocol number file is read.
  int rc = 0;
  auto run = Prepare({"R", "-DR002", "-P" + Work("bom.num")}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  EXPECT_EQ("00000077", Text(run->ctx().records.volume_header, fmt::kHdrProtocol));
}

// The line of a received volume in a resume base: its number, size and digest.
std::string VolumeLine(int number, const std::string& bytes) {
  const auto sha = platform::Sha256Of(bytes.data(), bytes.size());
  char line[64];
  std::snprintf(line, sizeof line, "%04d %08zu ", number, bytes.size());
  std::string text = line;
  for (int i = 0; i < 16; ++i) {
    std::snprintf(line, sizeof line, "%02x",
                  static_cast<unsigned>(sha[static_cast<std::size_t>(i)]));
    text += line;
  }
  return text + "\n";
}

TEST_F(ReceiveOptionsTest, ResumptionRestoresTheVolumeCountersFromTheResumeBase) {
  // Volumes 1 and 2 received, of the default volume size (-S alone), their files as received.
  testing::WriteFile(Work("lote.txt.0001.tmc"), "primeiro");
  testing::WriteFile(Work("lote.txt.0002.tmc"), "segundo");
  testing::WriteFile(Work("lote.txt.tmi"),
                     "00000123300030004000000000000000000000000\n"
                     "67108864\n" +
                         VolumeLine(1, "primeiro") + VolumeLine(2, "segundo"));
  int rc = 0;
  auto run = Prepare({"R", "lote.txt", "-DR002", "-N123", "-S", "-R"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  const RunContext& ctx = run->ctx();
  EXPECT_EQ(3, ctx.transfer.current_volume);
  EXPECT_EQ(4, ctx.transfer.volume_count);
  EXPECT_EQ(kResumeRestored, ctx.transfer.resume_state);
  EXPECT_EQ("0003", Text(ctx.records.volume_header, fmt::kHdrVolumeNumber));
  EXPECT_EQ("0004", Text(ctx.records.volume_header, fmt::kHdrVolumeCount));
  // Another protocol's base is refused. (One run at a time into a target: the run before
  // lets go of it first.)
  run.reset();
  run = Prepare({"R", "lote.txt", "-DR002", "-N124", "-S", "-R"}, &rc);
  EXPECT_EQ(kExitRefused, rc);
  EXPECT_EQ("Arquivo base para recuperação da recepção incompatível com opção acionada."_cp,
            run->Result());
  // A volume file that no longer holds what was received: the reception goes on from it.
  testing::WriteFile(Work("lote.txt.0002.tmc"), "");
  run.reset();
  run = Prepare({"R", "lote.txt", "-DR002", "-N123", "-S", "-R"}, &rc);
  ASSERT_EQ(kPreparationReady, rc) << run->Result();
  EXPECT_EQ(2, run->ctx().transfer.current_volume);
  EXPECT_EQ("0002", Text(run->ctx().records.volume_header, fmt::kHdrVolumeNumber));
  EXPECT_EQ(1u, run->ctx().transfer.reception.volumes.size());
}

}  // namespace
}  // namespace vxfer
