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
#include "support/in_process_run.h"
#include "support/temp_dir.h"

namespace vxfer::testing {

// The sample configuration with its server port replaced (Windows-1252, CR LF).
std::string SampleConfigurationWithPort(int port);

// One run in the install and working folders (no terminal), and once dispatched its exit code.
class StartedRun : public InProcessRun {
 public:
  explicit StartedRun(const RunSetup& setup) : InProcessRun(setup) {}

  int exit_code = -1;
  bool help_shown = false;  // a usage error: help was shown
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
// the authentication file's keystream under the demo keys (AES-128-CTR keyed with the first 16
// bytes of HMAC-SHA-256 of "authentication file" under the fixed key material, computed here
// with OpenSSL itself).
std::string DecipherAuthFile(const std::string& bytes);
// The reverse: bytes 8 on enciphered.
std::string EncipherAuthRecord(const std::string& plain);
// Bytes 8 on enciphered as an authentication file of the older form was: with the keystream of
// the configuration (the fixed key material itself).
std::string EncipherOlderFormAuthRecord(const std::string& plain);

}  // namespace vxfer::testing
