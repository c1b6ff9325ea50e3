// Whole runs of the identifying routines in-process: one install folder (keys file, enciphered
// configuration, and the authentication file that consecutive runs share) and one working folder,
// each run a fresh RunContext taken through argument collection, identification and dispatch as
// the entry does, with short network waits and the console captured.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/run_context.h"
#include "support/temp_dir.h"

namespace vxfer::testing {

// The sample configuration with its server port replaced (Windows-1252, CR LF).
std::string SampleConfigurationWithPort(int port);

// One run: its context, its captured console, and once dispatched its exit code.
class StartedRun {
 public:
  StartedRun();
  ~StartedRun();
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

  RunContext& ctx() { return *ctx_; }
  // Console output so far (UTF-8).
  std::string Console() const;
  // The result message (Windows-1252).
  std::string Result() const { return std::string(ctx_->result.view()); }

  int exit_code = -1;
  bool help_shown = false;  // a usage error: help was shown

 private:
  std::unique_ptr<RunContext> ctx_;
  std::FILE* console_ = nullptr;
};

class RoutineRun {
 public:
  // Install folder <tmp>/bin with the demo keys and the sample configuration aimed at
  // 127.0.0.1:port; working folder <tmp>/work.
  explicit RoutineRun(int port);
  RoutineRun(const RoutineRun&) = delete;
  RoutineRun& operator=(const RoutineRun&) = delete;

  // Replaces the enciphered configuration by `plain` (Windows-1252).
  void WriteConfiguration(const std::string& plain);

  // Start-up of "VXFERCL ARGS..." as the entry does it, up to and including argument collection
  // (no banner): identity and work paths in the folders above, work buffer, keys, configuration,
  // short network waits, no terminal.
  std::unique_ptr<StartedRun> Start(const std::vector<std::string>& args);
  // Start, then dispatch (identification and routine) up to the end of the routine (no ending).
  // `adjust` sees the context just before dispatch.
  std::unique_ptr<StartedRun> Run(const std::vector<std::string>& args,
                                  const std::function<void(RunContext&)>& adjust = nullptr);

  // The install folder (the executable's folder of every run).
  std::string BinDir() const { return temp_.File("bin"); }
  std::string BinFile(const std::string& name) const { return temp_.File("bin/" + name); }
  std::string WorkFile(const std::string& name) const { return temp_.File("work/" + name); }
  // The authentication file: the configuration path with its last character 'H'.
  std::string AuthFile() const { return BinFile("VXFERWN.CFH"); }

 private:
  TempDir temp_;
};

// The authentication record of a file as the program would read it: bytes 8 on deciphered with
// the demo keys file's fixed key material.
std::string DecipherAuthFile(const std::string& bytes);
// The reverse: bytes 8 on enciphered.
std::string EncipherAuthRecord(const std::string& plain);

}  // namespace vxfer::testing
