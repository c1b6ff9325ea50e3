// The one builder of in-process runs: a RunContext set up as the entry would set it up, in
// temporary folders (or folders the test names), with the demo keys read, the build's version,
// the console captured in memory and a keyboard that types scripted keys. Options are given with
// the status the argument collection gives them; the record template is built by the product's
// own builder.
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "run/run_context.h"
#include "support/temp_dir.h"

namespace vxfer::testing {

// A keyboard that hands out scripted keys and lines and records how it was asked.
class FakeKeyboard final : public platform::Keyboard {
 public:
  // Keys returned one by one by ReadKey (and seen by KeyPressed).
  std::deque<int> keys;
  // Lines returned one by one by ReadLine (cut to the maximum asked).
  std::deque<std::string> lines;
  bool terminal = true;           // what available() reports
  std::vector<int> key_timeouts;  // the timeout of every ReadKey call
  std::vector<int> line_limits;   // the maximum of every ReadLine call
  int discards = 0;               // DiscardPendingKeys calls

  bool KeyPressed() override { return !keys.empty(); }
  void DiscardPendingKeys() override {
    ++discards;
    keys.clear();
  }
  int ReadKey(int timeout_ms) override;
  int ReadLine(char* buffer, int max) override;
  bool available() const override { return terminal; }
};

// What a test asks of its run; the defaults suit most.
struct RunSetup {
  // The executable's folder; empty: <tmp>/bin, made with a copy of the demo keys file. A folder
  // the test names (the build's own, say) is never written to by the builder.
  std::string exe_folder;
  // The current folder; empty: <tmp>/work.
  std::string current_folder;
  // The log file; empty: beside the executable, as the program keeps it.
  std::string log_file;
  std::string keys;      // what the operator types, one key per character
  bool terminal = true;  // whether a terminal stands behind the keyboard
  char routine = '@';    // the routine letter, '@' until set
};

// A local routine's run: the executable in `exe_folder` (the build's; nothing is written there),
// the current folder and the log in `current_folder`.
RunSetup LocalRoutineSetup(const std::string& current_folder, const std::string& exe_folder,
                           const std::string& keys = "");

// The operator, password and logon data a test's record template holds.
struct TemplateSetup {
  std::string operator_id = "12345.JOAO";
  std::string password = "segredo1";
  std::string logon_data = std::string("\x11\x22\x33\x44\x55\x66\x77\x01", 8);
  std::string config_version = "12.03";
};

// Builds the record template and both control records of ctx by the product's own builder, for
// the operator, password and logon data of `setup` and the configuration version it names.
void BuildTestTemplate(RunContext& ctx, const TemplateSetup& setup);

// The waits of a run against a local server, short enough for a test.
void ShortenWaits(RunContext& ctx);

class InProcessRun {
 public:
  explicit InProcessRun(const RunSetup& setup = {});
  ~InProcessRun();
  InProcessRun(const InProcessRun&) = delete;
  InProcessRun& operator=(const InProcessRun&) = delete;

  RunContext& ctx() { return *ctx_; }
  FakeKeyboard& keyboard() { return *keyboard_; }
  // How many times a key or a line was asked for.
  int KeyboardReads() const {
    return static_cast<int>(keyboard_->key_timeouts.size() + keyboard_->line_limits.size());
  }
  const TempDir& temp() const { return temp_; }
  std::string BinFile(const std::string& name) const {
    return ctx_->identity.exe_directory + "/" + name;
  }
  std::string WorkFile(const std::string& name) const {
    return ctx_->identity.current_directory + "/" + name;
  }

  // Sets the configuration text as loaded (Windows-1252).
  void SetConfiguration(const std::string& text);
  // Gives option `letter` with `value` (empty: without a value), its status computed as the
  // argument collection does.
  void Give(char letter, const std::string& value = "");
  // Sets the positional arguments (one or two), as typed.
  void Positional(const std::string& first);
  void Positional(const std::string& first, const std::string& second);

  // What was written to the console so far (after the console conversion, i.e. UTF-8).
  std::string Console();
  // The result message (Windows-1252).
  std::string Result() const { return std::string(ctx_->result.view()); }

 private:
  TempDir temp_;
  std::unique_ptr<RunContext> ctx_;
  FakeKeyboard* keyboard_ = nullptr;  // owned by ctx_
  char* console_buffer_ = nullptr;
  std::size_t console_size_ = 0;
  std::FILE* console_ = nullptr;
};

}  // namespace vxfer::testing
