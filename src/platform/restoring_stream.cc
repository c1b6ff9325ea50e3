// The restorer fed piece by piece, writing behind what it restores.
#include "platform/restoring_stream.h"

#include <cerrno>
#include <span>

#include "platform/frame_restorer.h"
#include "platform/write_behind_stream.h"

namespace vxfer::platform {

// The restored bytes are made in the writer's own piece: no copy between the decoder and the
// disk.
struct RestoringStream::State final : RestoreOutput {
  State(int fd, std::int64_t offset, bool direct) : writer(fd, offset, direct) {}

  int Room(std::span<char>* area) override {
    *area = writer.Room();
    return 0;
  }
  int Fill(std::size_t n) override { return writer.Fill(n) ? 0 : (errno != 0 ? errno : EIO); }

  FrameRestorer restorer;
  WriteBehindStream writer;
  int failure = 0;
};

RestoringStream::RestoringStream(int fd, std::int64_t offset, bool direct)
    : state_(std::make_unique<State>(fd, offset, direct)) {}

RestoringStream::~RestoringStream() = default;

int RestoringStream::Take(const char* data, std::size_t count) {
  State& s = *state_;
  if (s.failure == 0) s.failure = s.restorer.Take(data, count, s);
  return s.failure;
}

int RestoringStream::Finish() {
  State& s = *state_;
  if (s.failure == 0) s.failure = s.restorer.End();
  if (s.failure == 0 && !s.writer.Finish()) s.failure = errno != 0 ? errno : EIO;
  return s.failure;
}

}  // namespace vxfer::platform
