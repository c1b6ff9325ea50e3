// An in-process run context for the outgoing file preparation: a temporary current folder, the
// 1 MiB work buffer, the demo keys, a captured console, routine E and control records built the
// way routine preparation builds them.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/run_context.h"
#include "support/temp_dir.h"

namespace vxfer::testing {

// The demo key pair shipped with the sources.
std::string DemoKeysFilePath();
std::string DemoServerKeyPath();

// The 20-character operator identification of the fixture's run.
inline constexpr std::string_view kFixtureOperator = "00001     OPERADOR1 ";
// The 16-byte cipher key the fixture's template holds at offset 96 (logon data and password).
inline constexpr std::string_view kFixtureCipherKey = "\x11\x22\x33\x44\x55\x66\x77\x88SENHA123";

class SendFixture {
 public:
  SendFixture();
  ~SendFixture();
  SendFixture(const SendFixture&) = delete;
  SendFixture& operator=(const SendFixture&) = delete;

  RunContext& ctx() { return ctx_; }
  const TempDir& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  // Writes a file into the temporary folder and returns its full path.
  std::string AddFile(const std::string& name, const std::string& data);
  // Names the file to send as the first positional argument (as typed: relative to the folder).
  void SetInput(const std::string& typed);
  // Gives an option, with a value or (empty) without one.
  void SetOption(char letter, const std::string& value = "");
  // Replaces the configuration text (lines joined with CR LF).
  void SetConfiguration(const std::string& text);

  // Everything written to the console so far (Windows-1252 text converted for the console).
  std::string Console();
  std::string Result() const { return std::string(ctx_.result.view()); }

 private:
  TempDir dir_;
  RunContext ctx_;
  char* console_data_ = nullptr;
  std::size_t console_size_ = 0;
};

// Joins lines with CR LF, as configuration files are written.
std::string ConfigLines(std::initializer_list<std::string_view> lines);

}  // namespace vxfer::testing
