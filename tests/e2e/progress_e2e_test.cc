// The live progress line of a send: on a terminal it is drawn and erased again, and what the
// console keeps reads as the output of a run without a terminal, which never sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_helpers.h"
#include "support/process_runner.h"
#include "support/pty_runner.h"
#include "support/receive_e2e_fixture.h"
#include "support/send_e2e_fixture.h"

namespace vxfer::testing {
namespace {

constexpr std::string_view kClearToEnd = "\033[K";

// What a terminal keeps of the output: each "\r...\033[K" drawing and its erasure taken out,
// and the terminal's CR LF line ends turned back into LF.
std::string WithoutProgress(const std::string& output) {
  std::string kept;
  std::size_t i = 0;
  while (i < output.size()) {
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') {
      kept += '\n';
      i += 2;
      continue;
    }
    if (output[i] == '\r') {
      const std::size_t end = output.find(kClearToEnd, i);
      if (end == std::string::npos) break;  // a drawing cut short: nothing after it is kept
      i = end + kClearToEnd.size();
      continue;
    }
    kept += output[i++];
  }
  return kept;
}

// Whether every drawing of the line ("\r" text "\033[K") is followed at once by another drawing
// or by its erasure ("\r\033[K"): nothing is ever written after it on the same line.
bool EveryDrawingIsErasedOrRedrawn(const std::string& output) {
  std::size_t at = 0;
  while ((at = output.find(kClearToEnd, at)) != std::string::npos) {
    at += kClearToEnd.size();
    const bool erasure =
        at >= 2 + kClearToEnd.size() && output.compare(at - kClearToEnd.size() - 1, 1, "\r") == 0;
    if (erasure) continue;
    if (at >= output.size() || output[at] != '\r' ||
        (at + 1 < output.size() && output[at + 1] == '\n')) {
      return false;
    }
  }
  return true;
}

// The lines of a run's output without the ones that change from run to run (the banner's time
// stamp, the elapsed time, the protocol number).
std::vector<std::string> StableLines(const std::string& output) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(output)) {
    if (line.rfind("VXFERCL - Vers", 0) == 0 || line.rfind(">> Processado em", 0) == 0 ||
        line.find("protocolo") != std::string::npos) {
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST_F(SendE2E, ProgressLineOnATerminalIsErasedAndAbsentWithoutOne) {
  Logon();
  WriteFile(Work("dados.txt"), RecordText(3 << 20));
  const std::vector<std::string> send = {"E", "dados.txt", "-D3050", "-V1048576"};

  auto pty = PtyProcess::Start(install_.exe(), send, install_.work_dir());
  ASSERT_EQ(pty->Wait(60000), 0) << pty->output();
  const std::string& terminal = pty->output();
  for (const char* what : {"\rPreparo do volume 1/3  ", "\rEnvio do volume 3/3  "}) {
    EXPECT_NE(terminal.find(what), std::string::npos) << what << " in " << terminal;
  }
  EXPECT_NE(terminal.find("\r\033[K"), std::string::npos) << terminal;
  EXPECT_TRUE(EveryDrawingIsErasedOrRedrawn(terminal)) << terminal;
  // Every drawing is erased before the next line: none is left in what the terminal keeps.
  const std::string kept = WithoutProgress(terminal);
  EXPECT_EQ(kept.find('\033'), std::string::npos) << kept;
  EXPECT_EQ(kept.find("Envio do volume"), std::string::npos) << kept;

  // Without a terminal: the same lines, and no trace of the progress line.
  const ProcessResult plain = Client(send);
  ASSERT_EQ(plain.exit_code, 0) << plain.out;
  EXPECT_EQ(plain.out.find('\033'), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find('\r'), std::string::npos) << plain.out;
  EXPECT_EQ(StableLines(kept), StableLines(plain.out));

  // -Q on a terminal: no progress line either.
  std::vector<std::string> quiet = send;
  quiet.push_back("-Q");
  auto quiet_pty = PtyProcess::Start(install_.exe(), quiet, install_.work_dir());
  ASSERT_EQ(quiet_pty->Wait(60000), 0) << quiet_pty->output();
  EXPECT_EQ(quiet_pty->output().find("\033[K"), std::string::npos) << quiet_pty->output();
}

TEST_F(ReceiveE2E, ProgressLineOfAReceptionIsErasedAndAbsentWithoutATerminal) {
  Logon();
  const std::string data = RandomBytes(3 << 20);
  const std::string protocol = Deliver(data);
  const std::vector<std::string> receive = {"R", "recebido.bin", "-DR002", "-N" + protocol};

  auto pty = PtyProcess::Start(install_.exe(), receive, install_.work_dir());
  ASSERT_EQ(pty->Wait(60000), 0) << pty->output();
  const std::string& terminal = pty->output();
  EXPECT_NE(terminal.find("\rRecebimento do volume 1/1  "), std::string::npos) << terminal;
  EXPECT_TRUE(EveryDrawingIsErasedOrRedrawn(terminal)) << terminal;
  EXPECT_TRUE(SameBytes(ReadFile(Work("recebido.bin")), data));

  const ProcessResult plain = Client({"R", "outro.bin", "-DR002", "-N" + protocol});
  ASSERT_EQ(plain.exit_code, 0) << plain.out;
  EXPECT_EQ(plain.out.find('\033'), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find('\r'), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace vxfer::testing
