// The in-process run context of the outgoing file preparation tests.
#include "support/send_fixture.h"

#include <cstring>

#include "app/arguments.h"
#include "util/text_field.h"
#include "wire/record_format.h"

namespace vxfer::testing {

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
  ctx.options.routine_letter = 'E';
  ctx.options.routine_class = kClassServer;

  fmt::Record& t = ctx.records.templ;
  t.fill(' ');
  PutField(fmt::At(t, fmt::kTplConfigVersion), "1203");
  PutField(fmt::At(t, fmt::kTplProgram), "VXFERCL");
  PutField(fmt::At(t, fmt::kTplProgramVersion), "2401");
  PutField(fmt::At(t, fmt::kTplZeros26), "0000000000");
  PutField(fmt::At(t, fmt::kTplOperator), kFixtureOperator);
  PutField(fmt::At(t, fmt::kTplZeros80), "0000000000000000");
  std::memcpy(fmt::At(t, fmt::kTplCipherKey).data(), kFixtureCipherKey.data(),
              kFixtureCipherKey.size());
  ctx.records.volume_header = t;
  ctx.records.request = t;
}

std::string SendFixture::AddFile(const std::string& name, const std::string& data) {
  const std::string path = Path(name);
  WriteFile(path, data);
  return path;
}

void SendFixture::SetInput(const std::string& typed) {
  ctx().options.positional_count = 1;
  ctx().options.first_positional = typed;
}

void SendFixture::SetOption(char letter, const std::string& value) {
  OptionEntry& entry = ctx().options[letter];
  entry.status = OptionStatus(value);  // as the argument collection sets it
  entry.length = static_cast<int>(value.size());
  entry.value = value;
}

}  // namespace vxfer::testing
