// The in-process run context of the outgoing file preparation tests.
#include "support/send_fixture.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "net/record_format.h"
#include "util/text_field.h"

namespace vxfer::testing {

std::string DemoKeysFilePath() { return std::string(VXFER_SOURCE_DIR) + "/etc/demo/VXFERWN.KEY"; }
std::string DemoServerKeyPath() {
  return std::string(VXFER_SOURCE_DIR) + "/etc/demo/vxfer-server.key";
}

std::string ConfigLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

SendFixture::SendFixture() {
  ctx_.identity.exe_directory = dir_.path();
  ctx_.identity.current_directory = dir_.path();
  ctx_.identity.base_name = "VXFERCL";
  ctx_.identity.a_name = "AXFERCL";
  ctx_.identity.version = "2.4.0.1";
  ctx_.paths.log = dir_.File("VXFERCL.LOG");
  ctx_.paths.protocol_file = dir_.File("AXFERCL.NUM");
  ctx_.paths.message_file = dir_.File("AXFERCL.RES");
  ctx_.run_flags = kFlagNoLog;
  ctx_.output.out = open_memstream(&console_data_, &console_size_);
  if (ctx_.output.out == nullptr) throw std::runtime_error("open_memstream failed");
  ctx_.work_buffer.assign(static_cast<std::size_t>(fmt::kWorkBufferSize), '\0');
  ctx_.options.routine_letter = 'E';
  ctx_.options.routine_class = kClassServer;
  ctx_.config.loaded = true;

  ctx_.crypto.keys_path = DemoKeysFilePath();
  if (OpenTransform(ctx_.crypto, ctx_.transform, 2, "C:\\DUMMY") != 0) {
    throw std::runtime_error("demo keys file cannot be read: " + ctx_.crypto.keys_error);
  }

  fmt::Record& t = ctx_.records.templ;
  t.fill(' ');
  PutField(fmt::At(t, fmt::kTplConfigVersion), "1203");
  PutField(fmt::At(t, fmt::kTplProgram), "VXFERCL");
  PutField(fmt::At(t, fmt::kTplProgramVersion), "2401");
  PutField(fmt::At(t, fmt::kTplZeros26), "0000000000");
  PutField(fmt::At(t, fmt::kTplOperator), kFixtureOperator);
  PutField(fmt::At(t, fmt::kTplZeros80), "0000000000000000");
  std::memcpy(fmt::At(t, fmt::kTplCipherKey).data(), kFixtureCipherKey.data(),
              kFixtureCipherKey.size());
  ctx_.records.volume_header = t;
  ctx_.records.request = t;
}

SendFixture::~SendFixture() {
  if (ctx_.output.out != nullptr) std::fclose(ctx_.output.out);
  std::free(console_data_);
}

std::string SendFixture::AddFile(const std::string& name, const std::string& data) {
  const std::string path = dir_.File(name);
  WriteFile(path, data);
  return path;
}

void SendFixture::SetInput(const std::string& typed) {
  ctx_.options.positional_count = 1;
  ctx_.options.first_positional = typed;
}

void SendFixture::SetOption(char letter, const std::string& value) {
  OptionEntry& entry = ctx_.options[letter];
  entry.status = value.empty() ? 1 : 3;
  entry.length = static_cast<int>(value.size());
  entry.value = value;
}

void SendFixture::SetConfiguration(const std::string& text) { ctx_.config.text = text; }

std::string SendFixture::Console() {
  std::fflush(ctx_.output.out);
  return std::string(console_data_, console_size_);
}

}  // namespace vxfer::testing
