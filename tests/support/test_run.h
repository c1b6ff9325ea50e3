// In-process runs: a RunContext whose identity and work paths lie in a temporary folder, with
// the demo keys read, a configuration text set directly, console output captured in memory and
// a keyboard that types scripted keys.
#pragma once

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
  bool terminal = true;          // what available() reports
  std::vector<int> key_timeouts; // the timeout of every ReadKey call
  std::vector<int> line_limits;  // the maximum of every ReadLine call
  int discards = 0;              // DiscardPendingKeys calls

  bool KeyPressed() override { return !keys.empty(); }
  void DiscardPendingKeys() override {
    ++discards;
    keys.clear();
  }
  int ReadKey(int timeout_ms) override;
  int ReadLine(char* buffer, int max) override;
  bool available() const override { return terminal; }
};

// Points ctx's identity at <folder>/bin (executable) and <folder>/work (current folder) as the
// program VXFERCL with the build's version, builds the work paths and allocates the work buffer.
// Throws when the buffer cannot be had.
void PrepareTestIdentity(RunContext& ctx, const TempDir& folder);

class TestRun {
 public:
  // Executable folder <tmp>/bin (created, empty) and current folder <tmp>/work (created); the
  // identity is VXFERCL with the build's version; paths are built; the work buffer allocated;
  // the demo keys read; console output goes to memory.
  TestRun();
  ~TestRun();
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  RunContext& ctx() { return ctx_; }
  FakeKeyboard& keyboard() { return *keyboard_; }
  const TempDir& temp() const { return temp_; }
  std::string BinFile(const std::string& name) const { return temp_.File("bin/" + name); }
  std::string WorkFile(const std::string& name) const { return temp_.File("work/" + name); }

  // Sets the configuration text as loaded (Windows-1252).
  void SetConfiguration(const std::string& text);
  // What was written to the console so far (after the console conversion, i.e. UTF-8).
  std::string Output();

 private:
  TempDir temp_;
  RunContext ctx_;
  FakeKeyboard* keyboard_ = nullptr;  // owned by ctx_
  char* output_buffer_ = nullptr;
  std::size_t output_size_ = 0;
  std::FILE* output_ = nullptr;
};

}  // namespace vxfer::testing
