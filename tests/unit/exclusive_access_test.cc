// The exclusive-access probe: files held by other processes (written or locked), and open
// failures reported with their file-error cause.
#include "outgoing/exclusive_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "platform/file_access.h"
#include "support/send_fixture.h"
#include "util/cp1252.h"

namespace vxfer {
namespace {

using testing::SendFixture;

// A child process that does something to a file and keeps it that way until released.
class HoldingChild {
 public:
  // The hold runs in the child because open descriptors and fcntl locks must belong to another
  // process for the probe to meet them. The constructor returns only once the child has reported
  // or ended, so a probe made after it cannot run ahead of the hold.
  explicit HoldingChild(const std::function<bool()>& hold) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    // The child drops its copy of the release pipe's write end. If it kept that copy, its own read
    // below would never see the end of the pipe.
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // The holds leave their descriptors open on purpose: what they opened or locked lasts until
      // this process exits.
      const char ok = hold() ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
      char c;
      // Nothing is ever written to this pipe. The read returns 0 when the parent closes its end,
      // or when the parent dies, so the child cannot outlive the test.
      while (::read(release[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 'n';
    // With the parent's copy of the write end closed, a child that ends without reporting gives a
    // read of 0 and ready_ stays false instead of the test hanging.
    ready_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~HoldingChild() {
    // The close must come before the wait: the child exits only when the pipe ends, so the other
    // order would wait forever. After waitpid the child's descriptors and locks are gone, which
    // the probe after the loop relies on.
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool ready() const { return ready_; }

 private:
  // Stays -1 when there was no fork or it failed. The destructor checks for that, since
  // waitpid(-1) would wait for any child of the test process.
  pid_t pid_ = -1;
  int release_ = -1;
  bool ready_ = false;
};

class ExclusiveAccessTest : public ::testing::Test {
 protected:
  ExclusiveAccessTest() : path_(f_.AddFile("DOC.TXT", "some records\r\n")) {}
  SendFixture f_;
  std::string path_;
};

TEST_F(ExclusiveAccessTest, FileNobodyHoldsIsFree) {
  EXPECT_EQ(ProbeExclusiveAccess(f_.ctx(), path_), kAccessFree);
}

TEST_F(ExclusiveAccessTest, FileHeldByAnotherProcess) {
  const std::string path = path_;
  const struct {
    const char* name;
    std::function<bool()> hold;
    int expected;
  } cases[] = {
      {"open for writing", [path] { return ::open(path.c_str(), O_WRONLY) >= 0; }, kAccessHeld},
      {"open for reading and writing", [path] { return ::open(path.c_str(), O_RDWR) >= 0; },
       kAccessHeld},
      {"shared flock",
       [path] {
         const int fd = ::open(path.c_str(), O_RDONLY);
         // The descriptor is read-only, which the last case shows to be free by itself, so the
         // lock alone makes the file held.
         return fd >= 0 && ::flock(fd, LOCK_SH) == 0;
       },
       kAccessHeld},
      {"fcntl read lock over part of it",
       [path] {
         const int fd = ::open(path.c_str(), O_RDONLY);
         struct flock lock {};
         // Covers bytes 3 to 6 of the 14 in the file. A probe that tested only the first byte
         // would miss it.
         lock.l_type = F_RDLCK;
         lock.l_whence = SEEK_SET;
         lock.l_start = 3;
         lock.l_len = 4;
         return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
       },
       kAccessHeld},
      {"open for reading only", [path] { return ::open(path.c_str(), O_RDONLY) >= 0; },
       kAccessFree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass only, so each holder has gone before the next case starts.
    HoldingChild child(c.hold);
    ASSERT_TRUE(child.ready());
    EXPECT_EQ(ProbeExclusiveAccess(f_.ctx(), path_), c.expected);
    if (c.expected == kAccessHeld) {
      // The result is in Windows-1252, where "á" is one byte, while this source has it as two
      // bytes of UTF-8; hence the conversion before comparing.
      EXPECT_EQ(f_.Result(), Utf8ToCp1252("Arquivo " + path_ + " já está sendo acessado."));
    }
  }
  // Once the holder has gone, the file is free again.
  EXPECT_EQ(ProbeExclusiveAccess(f_.ctx(), path_), kAccessFree);
}

TEST_F(ExclusiveAccessTest, HardLinkOpenForWritingIsTheSameFile) {
  const std::string other = f_.Path("OTHER.NAME");
  ASSERT_EQ(::link(path_.c_str(), other.c_str()), 0);
  // The holder opens a different name for the same inode, so comparing path names would not find
  // it.
  HoldingChild child([other] { return ::open(other.c_str(), O_WRONLY | O_APPEND) >= 0; });
  ASSERT_TRUE(child.ready());
  EXPECT_EQ(ProbeExclusiveAccess(f_.ctx(), path_), kAccessHeld);
}

TEST_F(ExclusiveAccessTest, FifoWithoutAWriterDoesNotBlockTheProbe) {
  const std::string fifo = f_.Path("PIPE");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A plain read-only open of a FIFO waits for a writer. None ever comes here, so a probe that
  // blocked would hang the test.
  EXPECT_EQ(ProbeExclusiveAccess(f_.ctx(), fifo), kAccessFree);
}

TEST_F(ExclusiveAccessTest, OpenFailuresGiveTheirCause) {
  const struct {
    const char* name;
    std::string path;
    int cause;
  } cases[] = {
      {"missing", f_.Path("missing.txt"), 2},
      {"through a file", path_ + "/x", 3},
      {"a folder", f_.folder(), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProbeExclusiveAccess(f_.ctx(), c.path), kAccessFailed);
    EXPECT_EQ(f_.Result(), "Erro " + std::to_string(c.cause) +
                               " na abertura exclusiva do arquivo " + c.path + ".");
  }
}

TEST_F(ExclusiveAccessTest, FileTheUserMayNotReadGivesCauseFive) {
  ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
  // The folders on the way stay searchable: the file itself is what may not be read.
  ASSERT_EQ(::chmod(f_.folder().c_str(), 0755), 0);
  // Strips the last component, so "/a/b" becomes "/a". An unprivileged user needs search
  // permission on the folders above the file as well.
  ASSERT_EQ(::chmod(f_.folder().substr(0, f_.folder().rfind('/')).c_str(), 0755), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(ProbeExclusiveAccess(f_.ctx(), path_), kAccessFailed);
    EXPECT_EQ(f_.Result(), "Erro 5 na abertura exclusiva do arquivo " + path_ + ".");
    return;
  }
  // Root reads anything: probe from a child that has given up its privileges.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    constexpr uid_t kNobody = 65534;
    // The group goes first: once the user id has been given up, the process may no longer change
    // its group. Exit code 100 turns into a skip below.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    const int result = ProbeExclusiveAccess(f_.ctx(), path_);
    // After the fork the child fills its own copy of the context, which the parent cannot see, so
    // the text travels through the pipe and the result as the exit status.
    const std::string message(f_.ctx().result.view());
    if (::write(pipe_fds[1], message.data(), message.size()) < 0) ::_exit(101);
    ::_exit(result);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char chunk[256];
  ssize_t n = 0;
  // Ends when the child exits, because the parent has already closed its own write end.
  while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0)
    message.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot drop privileges to nobody here";
  EXPECT_EQ(WEXITSTATUS(status), kAccessFailed);
  EXPECT_EQ(message, "Erro 5 na abertura exclusiva do arquivo " + path_ + ".");
}

TEST(FileErrorCauseTest, MapsSystemErrors) {
  const struct {
    int error;
    int cause;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},  {ENFILE, 4}, {EACCES, 5},
      {EPERM, 5},  {EISDIR, 6},  {EIO, 10},         {ENOSPC, 13}, {ELOOP, 1},  {EINVAL, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::FileErrorCause(c.error), c.cause) << std::strerror(c.error);
  }
}

}  // namespace
}  // namespace vxfer
