// A run context for in-process tests of the local routines and the zip bridge: the program's
// identity and log in a temporary folder, the console captured, a scripted keyboard.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "run/run_context.h"
#include "support/test_run.h"

namespace vxfer::testing {

class LocalRun {
 public:
  // current_folder: the run's current folder (and where the log goes); exe_folder: the folder of
  // the executable (where the zip libraries and the registry folder are looked for). keys: what
  // the operator types, one key per character.
  LocalRun(const std::string& current_folder, const std::string& exe_folder,
           const std::string& keys = "");
  ~LocalRun();
  LocalRun(const LocalRun&) = delete;
  LocalRun& operator=(const LocalRun&) = delete;

  RunContext& ctx() { return *ctx_; }
  FakeKeyboard& keyboard() { return *keyboard_; }
  // How many times a key or a line was asked for.
  int KeyboardReads() const {
    return static_cast<int>(keyboard_->key_timeouts.size() + keyboard_->line_limits.size());
  }

  // Gives option `letter` with `value`, its status computed as the argument collection does.
  void Give(char letter, const std::string& value = "");
  // Sets the positional arguments (one or two).
  void Positional(const std::string& first);
  void Positional(const std::string& first, const std::string& second);

  // Everything written to the console so far.
  std::string Console();

 private:
  std::unique_ptr<RunContext> ctx_;
  FakeKeyboard* keyboard_ = nullptr;  // owned by the context
  char* console_buffer_ = nullptr;
  std::size_t console_size_ = 0;
  std::FILE* console_ = nullptr;
};

}  // namespace vxfer::testing
