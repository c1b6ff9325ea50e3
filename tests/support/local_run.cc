// The run context of in-process tests of the local routines.
#include "support/local_run.h"

#include <cstdlib>

#include "app/arguments.h"

namespace vxfer::testing {

// Prepares a context for the local routines without reading keys or configuration, and without
// creating folders: the caller supplies both. The log and message files go to the current folder,
// the keyboard is scripted and the console is a memory stream. Give and Positional fill in the
// options before a routine runs, and Console returns what was printed. The keyboard pointer is
// taken before ownership moves to the context.
LocalRun::LocalRun(const std::string& current_folder, const std::string& exe_folder,
                   const std::string& keys)
    : ctx_(std::make_unique<RunContext>()) {
  RunContext& ctx = *ctx_;
  ctx.identity.exe_directory = exe_folder;
  ctx.identity.base_name = "VXFERCL";
  ctx.identity.a_name = "AXFERCL";
  ctx.identity.version = VXFER_VERSION_TEXT;
  ctx.identity.current_directory = current_folder;
  ctx.output.SetLogFile(current_folder + "/VXFERCL.LOG");
  ctx.output.SetMessageFile(current_folder + "/AXFERCL.RES");
  ctx.output.SetPromptPollSleep(0);
  auto keyboard = std::make_unique<FakeKeyboard>();
  for (const char key : keys) keyboard->keys.push_back(static_cast<unsigned char>(key));
  keyboard_ = keyboard.get();
  ctx.output.SetKeyboard(std::move(keyboard));
  console_ = ::open_memstream(&console_buffer_, &console_size_);
  ctx.output.SetConsole(console_);
  ctx.options.routine_letter = 'Z';
}

LocalRun::~LocalRun() {
  if (console_ != nullptr) std::fclose(console_);
  // The buffer of open_memstream is the caller's to free, and only after fclose, which may still
  // write to it.
  std::free(console_buffer_);
}

void LocalRun::Give(char letter, const std::string& value) {
  OptionEntry& entry = ctx_->options[letter];
  entry.value = value;
  entry.length = static_cast<int>(value.size());
  entry.status = OptionStatus(value);  // as the argument collection sets it
}

void LocalRun::Positional(const std::string& first) {
  ctx_->options.positional_count = 1;
  ctx_->options.first_positional = first;
}

void LocalRun::Positional(const std::string& first, const std::string& second) {
  ctx_->options.positional_count = 2;
  ctx_->options.first_positional = first;
  ctx_->options.second_positional = second;
}

std::string LocalRun::Console() {
  // The flush updates the buffer pointer and size, which are stale until then.
  std::fflush(console_);
  return std::string(console_buffer_ != nullptr ? console_buffer_ : "", console_size_);
}

}  // namespace vxfer::testing
