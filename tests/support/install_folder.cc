// Install folders for end-to-end tests.
#include "support/install_folder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "wire/crypto_interface.h"

namespace vxfer::testing {
namespace {

namespace fs = std::filesystem;

// Assembles a runnable client folder from the build's binary and the repository's sample files,
// and runs the client there. Both constructors choose dir_ and then call Populate, which copies
// the program and optional keys, enciphers the sample configuration and makes the working folder.
// Whether temp_ is set decides who removes the folder: TempDir, or the destructor itself.
// Replacing the permissions makes the result independent of the source file's mode.
void CopyFile(const std::string& from, const std::string& to, fs::perms perms) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, perms, fs::perm_options::replace);
}

}  // namespace

std::string BuiltBinary(const std::string& name) { return std::string(VXFER_BIN_DIR) + "/" + name; }

std::string SourceFile(const std::string& relative) {
  return std::string(VXFER_SOURCE_DIR) + "/" + relative;
}

std::string SampleConfiguration() { return ReadFile(SourceFile("etc/VXFERWN.CFG")); }

std::string EncipherConfiguration(const std::string& plain) {
  std::string error;
  const auto keys = ReadKeysFile(SourceFile("etc/demo/VXFERWN.KEY"), &error);
  if (!keys) throw std::runtime_error("demo keys: " + error);
  CryptoState state;
  // The keys go into the state before it is handed to the key material and cipher calls.
  state.keys = keys;
  std::string bytes = plain;
  if (CipherStart(state, 2, FixedKeyMaterial(state), kEncrypt) != kCipherOk) {
    throw std::runtime_error("cipher start failed");
  }
  // The text is enciphered in place, so the result has the same length as the plain text.
  CipherApply(state, bytes.data(), bytes.data(), bytes.size());
  CipherEnd(state);
  return bytes;
}

InstallFolder::InstallFolder(const InstallOptions& options) : temp_(std::make_unique<TempDir>()) {
  dir_ = temp_->File("bin");
  fs::create_directory(dir_);
  Populate(options);
}

InstallFolder::InstallFolder(const std::string& parent, const std::string& name_prefix,
                             const InstallOptions& options) {
  std::string pattern = parent + "/" + name_prefix + "XXXXXX";
  // mkdtemp replaces the six X characters in the string itself, so pattern holds the real folder
  // name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + parent);
  dir_ = pattern;
  Populate(options);
}

InstallFolder::~InstallFolder() {
  if (temp_) return;  // the temporary folder removes everything
  std::error_code ec;
  // The error_code overload reports a failed removal through ec instead of throwing a filesystem
  // error out of the destructor.
  fs::remove_all(dir_, ec);
}

void InstallFolder::Populate(const InstallOptions& options) {
  const auto exec_perms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  CopyFile(BuiltBinary("VXFERCL"), exe(), exec_perms);
  if (options.keys) {
    CopyFile(SourceFile("etc/demo/VXFERWN.KEY"), File("VXFERWN.KEY"),
             fs::perms::owner_read | fs::perms::owner_write);
  }
  if (options.configuration) WriteConfiguration(SampleConfiguration());
  work_dir_ = dir_ + "/work";
  fs::create_directory(work_dir_);
}

void InstallFolder::WriteConfiguration(const std::string& plain) {
  WriteEncipheredBytes(EncipherConfiguration(plain));
}

void InstallFolder::WriteEncipheredBytes(const std::string& bytes) {
  WriteFile(File("VXFERWN.CFC"), bytes);
}

void InstallFolder::WritePlainConfiguration(const std::string& plain) {
  WriteFile(File("VXFERWN.CFG"), plain);
}

ProcessResult InstallFolder::Run(const std::vector<std::string>& args,
                                 ProcessOptions options) const {
  // options is a copy, so filling in the default does not change the caller's object.
  if (options.working_dir.empty()) options.working_dir = work_dir_;
  return RunProcess(exe(), args, options);
}

std::string ConfigurationOfSize(std::size_t size) {
  std::string text = "[Main\nVercfg=1";
  // The base text has 14 bytes; a smaller size returns just its beginning.
  if (size <= text.size()) return text.substr(0, size);
  text += "\n";
  while (text.size() < size) {
    const std::size_t room = size - text.size();
    // Full comment lines take 200 bytes, and the last one fills the remainder without a line end.
    // For size 300, the 15 bytes so far leave 285: one full line brings 215, then 85 semicolons
    // reach 300.
    text += room > 200 ? ";" + std::string(198, 'c') + "\n" : std::string(room, ';');
  }
  return text;
}

}  // namespace vxfer::testing
