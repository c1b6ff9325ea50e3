// In-process runs with a scripted keyboard and captured output.
#include "support/in_process_run.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/arguments.h"
#include "app/start_up.h"
#include "routines/control_records.h"
#include "support/install_folder.h"
#include "support/reference_server.h"
#include "util/operator_id.h"
#include "wire/crypto_interface.h"

namespace vxfer::testing {
namespace {

// Sets up a RunContext inside the test process and replaces its keyboard and console with ones the
// test controls. The constructor settles the folders first, then the paths, work buffer and keys
// that depend on them, and attaches the keyboard and console last. Tests then give options and
// configuration straight to the context, and read the outcome through Console and Result. The
// context owns the keyboard, while the run owns the memory stream and its buffer.
constexpr const char* kKeysFileName = "VXFERWN.KEY";

// The keys file beside the executable when there is one, else the demo keys of the sources.
std::string KeysFileFor(const std::string& exe_folder) {
  // A build folder without a keys file falls back to the sources' copy, so nothing has to be
  // written into that folder.
  const std::string beside = exe_folder + "/" + kKeysFileName;
  return FileExists(beside) ? beside : DemoKeysFilePath();
}

template <std::size_t N>
void PutBlankFilled(std::array<char, N>& field, const std::string& text) {
  // Filling first leaves blanks after a short text; a text longer than N is cut to N characters,
  // with no terminator added.
  field.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), N), field.begin());
}

}  // namespace

int FakeKeyboard::ReadKey(int timeout_ms) {
  key_timeouts.push_back(timeout_ms);
  // An exhausted script answers -1 at once, without waiting for the timeout, which is still
  // recorded.
  if (keys.empty()) return -1;
  const int key = keys.front();
  keys.pop_front();
  return key;
}

int FakeKeyboard::ReadLine(char* buffer, int max) {
  line_limits.push_back(max);
  if (lines.empty()) return 0;
  const std::string line = lines.front();
  lines.pop_front();
  // The line is cut to max and gets no terminating zero: "ABCDE" with a max of 3 stores "ABC" and
  // returns 3. The rest is lost, since the line has already left the queue.
  const int n = std::min(static_cast<int>(line.size()), max);
  std::memcpy(buffer, line.data(), static_cast<std::size_t>(n));
  return n;
}

RunSetup LocalRoutineSetup(const std::string& current_folder, const std::string& exe_folder,
                           const std::string& keys) {
  RunSetup setup;
  setup.exe_folder = exe_folder;
  setup.current_folder = current_folder;
  setup.log_file = current_folder + "/VXFERCL.LOG";
  setup.keys = keys;
  setup.routine = 'Z';
  return setup;
}

void BuildTestTemplate(RunContext& ctx, const TemplateSetup& setup) {
  ctx.config.version = setup.config_version;
  if (NormalizeOperatorId(ctx.op.id, setup.operator_id) != 0) {
    throw std::runtime_error("bad operator: " + setup.operator_id);
  }
  PutBlankFilled(ctx.op.new_password, setup.logon_data);
  PutBlankFilled(ctx.op.password, setup.password);
  // The version, operator and both password fields must be set before the template is built, and
  // the records are copied from the finished template.
  BuildRecordTemplate(ctx);
  CopyTemplateIntoRecords(ctx);
}

void ShortenWaits(RunContext& ctx) {
  ctx.tunables.receive_timeout_seconds = 5;
  ctx.tunables.send_retry_limit = 3;
  ctx.tunables.send_retry_delay_ms = 10;
}

InProcessRun::InProcessRun(const RunSetup& setup) : ctx_(std::make_unique<RunContext>()) {
  RunContext& ctx = *ctx_;
  ProgramIdentity& id = ctx.identity;
  id.exe_directory = setup.exe_folder;
  // With no folder named, a private one is made and given the demo keys. BinFile reads
  // exe_directory, so that is assigned before the copy.
  if (id.exe_directory.empty()) {
    id.exe_directory = temp_.File("bin");
    std::filesystem::create_directory(id.exe_directory);
    std::filesystem::copy_file(DemoKeysFilePath(), BinFile(kKeysFileName));
  }
  id.current_directory = setup.current_folder;
  if (id.current_directory.empty()) {
    id.current_directory = temp_.File("work");
    std::filesystem::create_directory(id.current_directory);
  }
  id.base_name = "VXFERCL";
  id.a_name = "AXFERCL";
  id.version = VXFER_VERSION_TEXT;
  BuildWorkPaths(ctx);
  // Applied after BuildWorkPaths, so the log file the test names is the last one set.
  if (!setup.log_file.empty()) ctx.output.SetLogFile(setup.log_file);
  if (!AllocateWorkBuffer(ctx)) throw std::runtime_error("work buffer");
  ctx.options.routine_letter = setup.routine;

  ctx.crypto.keys_path = KeysFileFor(id.exe_directory);
  if (OpenTransform(ctx.crypto, ctx.transform, 2, "C:\\DUMMY") != kTransformOk) {
    throw std::runtime_error("demo keys: " + ctx.crypto.keys_error);
  }

  auto keyboard = std::make_unique<FakeKeyboard>();
  // Going through unsigned char keeps keys non-negative: where char is signed, byte 0xFF would
  // become -1, the value ReadKey returns for no key.
  for (const char key : setup.keys) keyboard->keys.push_back(static_cast<unsigned char>(key));
  keyboard->terminal = setup.terminal;
  // The plain pointer is taken before ownership moves to the context; it stays usable only while
  // the context keeps this keyboard.
  keyboard_ = keyboard.get();
  ctx.output.SetKeyboard(std::move(keyboard));
  ctx.output.SetPromptPollSleep(1);
  console_ = open_memstream(&console_buffer_, &console_size_);
  if (console_ == nullptr) throw std::runtime_error("open_memstream");
  ctx.output.SetConsole(console_);
}

InProcessRun::~InProcessRun() {
  // The context outlives this body, so it is pointed away from the stream before that is closed.
  // Closing still flushes into the buffer, which is why the buffer is freed last.
  ctx_->output.SetConsole(stdout);
  std::fclose(console_);
  std::free(console_buffer_);
}

void InProcessRun::SetConfiguration(const std::string& text) {
  ctx_->config.text = text;
  ctx_->config.loaded = true;
}

void InProcessRun::Give(char letter, const std::string& value) {
  OptionEntry& entry = ctx_->options[letter];
  entry.value = value;
  entry.length = static_cast<int>(value.size());
  entry.status = OptionStatus(value);
}

void InProcessRun::Positional(const std::string& first) {
  ctx_->options.positional_count = 1;
  ctx_->options.first_positional = first;
}

void InProcessRun::Positional(const std::string& first, const std::string& second) {
  ctx_->options.positional_count = 2;
  ctx_->options.first_positional = first;
  ctx_->options.second_positional = second;
}

std::string InProcessRun::Console() {
  // open_memstream brings the buffer pointer and size up to date only on a flush or close, so both
  // are read after this.
  std::fflush(console_);
  return std::string(console_buffer_ != nullptr ? console_buffer_ : "", console_size_);
}

}  // namespace vxfer::testing
