// The end-to-end fixture of the receiving routines.
#include "support/receive_e2e_fixture.h"

#include <filesystem>

#include "support/e2e_helpers.h"
#include "support/server_process.h"

namespace vxfer::testing {

namespace fs = std::filesystem;

std::string ReceiveE2E::Deliver(const std::string& data, const std::string& id,
                                const std::string& name, const std::string& document) {
  // Staged beside the install folder's working folder: the server keeps the file's name.
  const std::string staged = install_.dir() + "/" + name;
  WriteFile(staged, data);
  std::vector<std::string> args{"deliver", "--state", state_.path(), "--id", id, "--file", staged};
  if (!document.empty()) {
    args.push_back("--document");
    args.push_back(document);
  }
  const ProcessResult r = RunProcess(ServerBinaryPath(), args);
  fs::remove(staged);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string protocol = r.out;
  while (!protocol.empty() && (protocol.back() == '\n' || protocol.back() == '\r')) {
    protocol.pop_back();
  }
  return protocol;
}

int ReceiveE2E::NextSession() {
  // A session's line is written once it has ended: wait until the count stops moving.
  std::size_t lines = 0;
  std::size_t stable = 0;
  WaitUntil(
      [&]() {
        const std::size_t now = Lines(ReadFile(state_.File("vxfer-server.log"))).size();
        stable = now == lines ? stable + 1 : 0;
        lines = now;
        return stable >= 10;
      },
      5000);
  return static_cast<int>(lines) + 1;
}

void ReceiveE2E::SetFaults(const std::string& lines) { WriteFile(state_.File("faults"), lines); }

void ReceiveE2E::ExpectNoReceptionFiles(const std::string& target) {
  for (const char* suffix : {".0001.tmc", ".0002.tmc", ".0003.tmc", ".tmi", ".tmz", ".tmr"}) {
    EXPECT_FALSE(FileExists(target + suffix)) << target + suffix;
  }
}

std::string ReceiveE2E::OutboxMeta(const std::string& protocol, const std::string& institution) {
  return ReadFile(state_.File("awaiting/" + institution + "/" + protocol + "/meta"));
}

}  // namespace vxfer::testing
