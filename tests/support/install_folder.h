// A private install folder for one end-to-end test: a copy of the built VXFERCL (a copy, since
// the program finds its files beside its own executable), the demo keys file and the enciphered
// configuration, plus a working folder to run it in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace vxfer::testing {

// Where the build leaves its binaries and the repository's sources are.
std::string BuiltBinary(const std::string& name);
std::string SourceFile(const std::string& relative);

// The sample configuration of the repository, as stored (Windows-1252, CR LF).
std::string SampleConfiguration();
// The demo keys file's fixed key material enciphers `plain` (the program's configuration
// cipher): the bytes of the enciphered twin.
std::string EncipherConfiguration(const std::string& plain);

struct InstallOptions {
  bool keys = true;           // copy the demo keys file
  bool configuration = true;  // write VXFERWN.CFC enciphered from the sample configuration
};

class InstallFolder {
 public:
  // A fresh folder under the temporary folder.
  explicit InstallFolder(const InstallOptions& options = {});
  // A folder made inside `parent` (which must exist), named from `name_prefix` and a unique
  // suffix, removed with everything in it at the end.
  InstallFolder(const std::string& parent, const std::string& name_prefix,
                const InstallOptions& options = {});
  ~InstallFolder();
  InstallFolder(const InstallFolder&) = delete;
  InstallFolder& operator=(const InstallFolder&) = delete;

  // The folder holding VXFERCL and its files.
  const std::string& dir() const { return dir_; }
  std::string exe() const { return dir_ + "/VXFERCL"; }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  // An empty folder beside the install folder's files, the default working folder of Run.
  const std::string& work_dir() const { return work_dir_; }
  std::string WorkFile(const std::string& name) const { return work_dir_ + "/" + name; }

  // Replaces VXFERWN.CFC by `plain` (Windows-1252 text) enciphered with the demo keys.
  void WriteConfiguration(const std::string& plain);
  // Writes raw bytes as VXFERWN.CFC (for damaged or short files).
  void WriteEncipheredBytes(const std::string& bytes);
  // Writes the plain configuration VXFERWN.CFG.
  void WritePlainConfiguration(const std::string& plain);

  // Runs the installed VXFERCL with `args`, in work_dir() unless options name another folder.
  ProcessResult Run(const std::vector<std::string>& args, ProcessOptions options = {}) const;

 private:
  void Populate(const InstallOptions& options);

  std::unique_ptr<TempDir> temp_;  // set when the folder is under the temporary folder
  std::string dir_;
  std::string work_dir_;
};

// A configuration of exactly `size` bytes: the shortest text that loads ("[Main" opens the
// section by its prefix), cut or padded with comment lines.
std::string ConfigurationOfSize(std::size_t size);

}  // namespace vxfer::testing
