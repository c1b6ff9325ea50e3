// The in-process run context of the outgoing file preparation tests.
#include "support/send_fixture.h"

namespace vxfer::testing {

// Prepares a run context for tests of outgoing files and builds configuration text for it. The run
// is created from SendSetup as a member, before the constructor body turns the log off, sets the
// routine class and builds the template.
std::string ConfigLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

SendFixture::SendFixture() {
  RunContext& ctx = run_.ctx();
  folder_ = ctx.identity.current_directory;
  ctx.output.TurnLogOff();
  ctx.options.routine_class = kClassServer;
  TemplateSetup records;
  records.operator_id = std::string(kFixtureOperator);
  // The first 8 bytes of the 16-byte key go in as logon data and the other 8 as the password, so
  // the two fields together make up the fixture's key.
  records.logon_data = std::string(kFixtureCipherKey.substr(0, 8));
  records.password = std::string(kFixtureCipherKey.substr(8));
  BuildTestTemplate(ctx, records);
}

RunSetup SendFixture::SendSetup() {
  RunSetup setup;
  setup.routine = 'E';
  return setup;
}

std::string SendFixture::AddFile(const std::string& name, const std::string& data) {
  const std::string path = Path(name);
  WriteFile(path, data);
  return path;
}

}  // namespace vxfer::testing
