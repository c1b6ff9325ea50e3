// An in-process run of routine E for the outgoing file preparation: the shared in-process run
// (temporary current folder, work buffer, demo keys, captured console) with the option table of a
// send and the control records built by the product's own builder.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "run/run_context.h"
#include "support/in_process_run.h"
#include "support/reference_server.h"  // DemoServerKeyPath

namespace vxfer::testing {

// The 20-character operator identification of the fixture's run.
inline constexpr std::string_view kFixtureOperator = "00001     OPERADOR1 ";
// The 16-byte cipher key the fixture's template holds at offset 96 (logon data and password).
inline constexpr std::string_view kFixtureCipherKey = "\x11\x22\x33\x44\x55\x66\x77\x88SENHA123";

class SendFixture {
 public:
  SendFixture();
  // A run of routine E in temporary folders.
  static RunSetup SendSetup();
  SendFixture(const SendFixture&) = delete;
  SendFixture& operator=(const SendFixture&) = delete;

  RunContext& ctx() { return run_.ctx(); }
  // The current folder of the run.
  const std::string& folder() const { return folder_; }
  std::string Path(const std::string& name) const { return run_.WorkFile(name); }

  // Writes a file into the current folder and returns its full path.
  std::string AddFile(const std::string& name, const std::string& data);
  // Names the file to send as the first positional argument (as typed: relative to the folder).
  void SetInput(const std::string& typed) { run_.Positional(typed); }
  // Gives an option, with a value or (empty) without one.
  void SetOption(char letter, const std::string& value = "") { run_.Give(letter, value); }
  // Replaces the configuration text (lines joined with CR LF).
  void SetConfiguration(const std::string& text) { run_.SetConfiguration(text); }

  // Everything written to the console so far (converted for the console: UTF-8).
  std::string Console() { return run_.Console(); }
  std::string Result() { return run_.Result(); }

 private:
  InProcessRun run_{SendSetup()};
  std::string folder_;
};

// Joins lines with CR LF, as configuration files are written.
std::string ConfigLines(std::initializer_list<std::string_view> lines);

}  // namespace vxfer::testing
