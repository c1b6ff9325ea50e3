// Files flushed to the disk on threads of their own while the program goes on: the volumes of a
// send are made durable one by one while the next is sealed.
//
// A disk's flush writes out everything it holds, not only the file asked for. A send that left
// its volumes to the page cache or the disk's cache had them all written out at once by the
// server's first flush, at the identification of volume 1: on a virtual disk 0.3-0.6 s for
// 1 GiB of volumes, with the transfer waiting. Flushed behind the sealing of the next volume they
// cost the preparation almost nothing, and a send resumed after a power cut finds whole volumes.
#pragma once

#include <cstddef>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_io.h"

namespace vxfer::platform {

class FlushBehind {
 public:
  // Flushes under way at once; handing over one more first waits for the oldest.
  static constexpr std::size_t kInFlight = 2;

  FlushBehind() = default;
  // Waits for the files still being flushed (a failure then goes unreported: call Wait).
  ~FlushBehind();
  FlushBehind(const FlushBehind&) = delete;
  FlushBehind& operator=(const FlushBehind&) = delete;

  // Takes the open file written by the caller: it is flushed (data and size), then closed.
  // `name` names it when that fails.
  void Hand(UniqueFd file, std::string name);

  // Waits until every file handed over is flushed and closed. False, with errno set and the
  // name of the first file that failed in *failed, when a flush or a close failed.
  [[nodiscard]] bool Wait(std::string* failed);

 private:
  // Waits for the oldest flush under way and keeps its failure, if it is the first.
  void Settle();

  struct Flush {
    std::string name;
    std::future<int> error;  // 0, or the errno of the flush or the close
  };
  std::vector<Flush> under_way_;  // oldest first
  std::string failed_;
  int error_ = 0;
};

}  // namespace vxfer::platform
