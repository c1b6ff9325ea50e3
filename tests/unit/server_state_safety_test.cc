// The reference server's state folder as an operator's mistakes leave it: state files the
// server cannot read (made by an admin command run as another account), a protocol counter that
// stands behind numbers already given, and stores made under a permissive umask. The server
// never takes an unreadable file for an empty one, never writes over a stored entry, and keeps
// every store owner-only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "protocol/outgoing_payload.h"
#include "stores/awaiting_store.h"
#include "stores/download_store.h"
#include "stores/operators_store.h"
#include "stores/password_hash.h"
#include "stores/protocol_counter.h"
#include "stores/state_folder.h"
#include "stores/upload_store.h"
#include "support/temp_dir.h"

namespace vxfer::server {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kOtherAccount = 65534;  // nobody

// Runs `body` as an account that cannot read `unreadable` but owns `folder` (it may create,
// rename and remove there): as root, in a child process that takes the account `nobody`;
// otherwise in this process, with the file's permissions taken away. Returns body's result.
int WithUnreadableFile(const std::string& folder, const std::string& unreadable,
                       const std::function<int()>& body) {
  if (::geteuid() != 0) {
    ::chmod(unreadable.c_str(), 0);
    return body();
  }
  // The account owns the folder and everything in it but the unreadable file (root's, 0600).
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().string() == unreadable) continue;
    if (::chown(entry.path().c_str(), kOtherAccount, kOtherAccount) != 0) return -1;
  }
  if (::chown(folder.c_str(), kOtherAccount, kOtherAccount) != 0) return -1;
  ::chmod(unreadable.c_str(), 0600);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kOtherAccount) != 0 || ::setuid(kOtherAccount) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// ------------------------------------------------------------- state files it cannot read

TEST(UnreadableStateFiles, ACounterThatCannotBeReadGivesNoNumber) {
  const TempDir dir;
  const std::string counter_file = dir.File("protocol");
  WriteFile(counter_file, "00000007\n");
  // 0: refused with a reason naming the file; 1: a number was given; 2: no reason.
  const int outcome = WithUnreadableFile(dir.path(), counter_file, [&]() {
    ProtocolCounter counter(counter_file);
    std::string error;
    if (!counter.Next(&error).empty()) return 1;
    return error.find("cannot read " + counter_file) != std::string::npos ? 0 : 2;
  });
  EXPECT_EQ(0, outcome);
  ::chmod(counter_file.c_str(), 0600);
  EXPECT_EQ("00000007\n", ReadFile(counter_file));
}

TEST(UnreadableStateFiles, AnOperatorsFileThatCannotBeReadIsNeitherEmptyNorRewritten) {
  const TempDir dir;
  const std::string operators_file = dir.File("operators");
  {
    OperatorStore store(operators_file);
    std::string error;
    ASSERT_TRUE(store.Load(&error)) << error;
    OperatorRecord joao = RecordOfId20("123450001 JOAO      ");
    joao.password_hash = HashPassword("segredo1", 10);
    joao.expires = "29991231";
    ASSERT_TRUE(store.Put(joao, &error)) << error;
  }
  const std::string before = ReadFile(operators_file);
  // Bits of what went wrong: 1 loaded, 2 no reason, 4 logon taken for an unknown operator (or
  // let through unchecked),
  // 8 a change was written.
  const int outcome = WithUnreadableFile(dir.path(), operators_file, [&]() {
    int wrong = 0;
    OperatorStore store(operators_file);
    std::string error;
    if (store.Load(&error)) wrong |= 1;
    if (error.find("cannot read " + operators_file) == std::string::npos) wrong |= 2;
    const LogonCheck check =
        store.CheckLogon("123450001 JOAO      ", "segredo1", "20260101", nullptr);
    if (check == LogonCheck::kUnknownOperator || check == LogonCheck::kOk) wrong |= 4;
    OperatorRecord maria = RecordOfId20("123450001 MARIA     ");
    maria.password_hash = HashPassword("segredo2", 10);
    if (store.Put(maria, &error)) wrong |= 8;
    return wrong;
  });
  EXPECT_EQ(0, outcome);
  ::chmod(operators_file.c_str(), 0600);
  EXPECT_EQ(before, ReadFile(operators_file));
}

// ------------------------------------------------------------- numbers given before

TEST(StoredEntries, ANumberGivenBeforeNeverWritesOverItsEntry) {
  const TempDir dir;
  WriteFile(dir.File("source.txt"), "novo\n");
  const std::string source = dir.File("source.txt");
  std::string error;

  UploadStore uploads(dir.File("received"));
  ASSERT_TRUE(MakeFolders(dir.File("received/00000001")));
  WriteFile(dir.File("received/00000001/meta"), "protocol=00000001\n");
  UploadInfo info;
  info.protocol = "00000001";
  EXPECT_FALSE(uploads.Create(info, &error));
  EXPECT_NE(error.find(dir.File("received/00000001") + " already exists"), std::string::npos)
      << error;
  EXPECT_EQ("protocol=00000001\n", ReadFile(dir.File("received/00000001/meta")));
  info.protocol = "00000002";
  EXPECT_TRUE(uploads.Create(info, &error)) << error;

  AwaitingStore awaiting(dir.File("awaiting"));
  ASSERT_TRUE(MakeFolders(dir.File("awaiting/12345/00000003")));
  WriteFile(dir.File("awaiting/12345/00000003/data"), "antigo\n");
  error.clear();
  EXPECT_FALSE(awaiting.Deliver("123450001 JOAO      ", "", source, "00000003", &error));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  EXPECT_EQ("antigo\n", ReadFile(dir.File("awaiting/12345/00000003/data")));

  DownloadStore downloads(dir.File("downloads"));
  ASSERT_TRUE(downloads.PlaceProgram(source, "00000004", &error)) << error;
  WriteFile(source, "outro\n");
  error.clear();
  EXPECT_FALSE(downloads.PlaceProgram(source, "00000004", &error));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  EXPECT_EQ("novo\n", ReadFile(dir.File("downloads/program/00000004/data")));
  // The configuration is the one entry that a new placing replaces.
  ASSERT_TRUE(downloads.PlaceConfiguration(source, &error)) << error;
  WriteFile(source, "terceiro\n");
  ASSERT_TRUE(downloads.PlaceConfiguration(source, &error)) << error;
  EXPECT_EQ("terceiro\n", ReadFile(dir.File("downloads/configuration/data")));
}

// ------------------------------------------------------------- owner-only stores

class PermissiveUmask : public ::testing::Test {
 protected:
  void SetUp() override { old_ = ::umask(022); }
  void TearDown() override { ::umask(old_); }
  mode_t old_ = 0;
};

TEST_F(PermissiveUmask, NewStoresAreOwnerOnly) {
  const TempDir dir;
  const StateFolder state(dir.File("state"));
  std::string error;
  ASSERT_TRUE(state.EnsureLayout(&error)) << error;
  WriteFile(dir.File("source.txt"), "conteudo\n");
  DownloadStore downloads(state.DownloadsFolder());
  ASSERT_TRUE(downloads.PlaceProgram(dir.File("source.txt"), "00000001", &error)) << error;
  ASSERT_TRUE(downloads.PlaceConfiguration(dir.File("source.txt"), &error)) << error;
  AwaitingStore awaiting(state.AwaitingFolder());
  ASSERT_TRUE(
      awaiting.Deliver("123450001 JOAO      ", "", dir.File("source.txt"), "00000002", &error))
      << error;
  const auto file = awaiting.FindFor("123450001 JOAO      ", "");
  ASSERT_TRUE(file.has_value());
  const std::string zip = ZippedPayload(*file, &error);
  ASSERT_FALSE(zip.empty()) << error;

  const struct {
    std::string path;
    mode_t mode;
  } cases[] = {
      {state.DownloadsFolder() + "/program", 0700},
      {state.DownloadsFolder() + "/program/00000001", 0700},
      {state.DownloadsFolder() + "/program/00000001/data", 0600},
      {state.DownloadsFolder() + "/configuration", 0700},
      {state.DownloadsFolder() + "/configuration/data", 0600},
      {state.AwaitingFolder() + "/12345/00000002", 0700},
      {zip, 0600},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.mode, ModeOf(c.path)) << c.path;
  }
}

TEST_F(PermissiveUmask, StartMakesStoresOfAnOlderVersionOwnerOnly) {
  const TempDir dir;
  const StateFolder state(dir.File("state"));
  std::string error;
  ASSERT_TRUE(state.EnsureLayout(&error)) << error;
  const std::string program = state.DownloadsFolder() + "/program/00000001";
  const std::string zip = state.AwaitingFolder() + "/12345/00000002/data.zip";
  ASSERT_TRUE(MakeFolders(program));
  ASSERT_TRUE(MakeFolders(state.AwaitingFolder() + "/12345/00000002"));
  WriteFile(program + "/data", "programa\n");
  WriteFile(zip, "PK");
  for (const auto& [path, mode] :
       {std::pair{state.DownloadsFolder() + "/program", 0755}, std::pair{program, 0755},
        std::pair{program + "/data", 0644}, std::pair{zip, 0644}}) {
    ASSERT_EQ(0, ::chmod(path.c_str(), static_cast<mode_t>(mode)));
  }
  ASSERT_TRUE(state.EnsureLayout(&error)) << error;
  EXPECT_EQ(0700u, ModeOf(state.DownloadsFolder() + "/program"));
  EXPECT_EQ(0700u, ModeOf(program));
  EXPECT_EQ(0600u, ModeOf(program + "/data"));
  EXPECT_EQ(0600u, ModeOf(zip));
}

}  // namespace
}  // namespace vxfer::server
