// The end-to-end fixture of the receiving routines.
#include "support/receive_e2e_fixture.h"

#include <algorithm>
#include <filesystem>
#include <regex>

#include "support/e2e_helpers.h"
#include "support/server_process.h"

namespace vxfer::testing {

namespace fs = std::filesystem;

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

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
  // A session's line is written once it has ended: wait until the log stops growing, then take
  // the highest session number it names.
  std::string log;
  int stable = 0;
  WaitUntil(
      [&]() {
        const std::string now = ReadFile(state_.File("vxfer-server.log"));
        stable = now == log ? stable + 1 : 0;
        log = now;
        return stable >= 10;
      },
      5000);
  int last = 0;
  const std::regex session("session=([0-9]+) ");
  for (const std::string& line : Lines(log)) {
    std::smatch m;
    if (std::regex_search(line, m, session)) last = std::max(last, std::stoi(m[1].str()));
  }
  return last + 1;
}

void ReceiveE2E::SetFaults(const std::string& lines) { WriteFile(state_.File("faults"), lines); }

void ReceiveE2E::ExpectNoReceptionFiles(const std::string& target) {
  // Every work file of a reception is named "<target>.<something>": volume files, the resume
  // base and its temporary, the compressed file, the joined file's temporary.
  const fs::path path(target);
  const std::string prefix = path.filename().string() + ".";
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.rfind(prefix, 0), 0u) << "left: " << name;
  }
}

std::string ReceiveE2E::OutboxMeta(const std::string& protocol, const std::string& institution) {
  return ReadFile(state_.File("awaiting/" + institution + "/" + protocol + "/meta"));
}

}  // namespace vxfer::testing
