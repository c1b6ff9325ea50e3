// A compressed reception restored as it arrives: each opened block of the volume goes to the
// volume file and to the restorer, which writes the file's own bytes into the temporary beside
// the target while the next blocks come in. Once the volume has checked, the temporary is only
// flushed, where the volume file would otherwise be read back and restored after the last block
// (the restoring of a whole file, after the transfer). The volume file is written as before, and
// anything that goes wrong on the way (a refused write, data that does not restore) gives the
// streamed restoring up: the volume file is restored at the end as before, with the same
// results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_io.h"
#include "platform/restoring_stream.h"

namespace vxfer {

struct RunContext;

class RestoredAsReceived {
 public:
  // Restores into `file`, the temporary at `temporary` (made fresh by the caller).
  RestoredAsReceived(platform::UniqueFd file, std::string temporary);
  // A restoring that Finish did not settle removes its temporary: it holds part of a file.
  ~RestoredAsReceived();
  RestoredAsReceived(const RestoredAsReceived&) = delete;
  RestoredAsReceived& operator=(const RestoredAsReceived&) = delete;

  // Restores the next opened bytes of the volume. A failure only gives the streamed restoring
  // up, to be found by Finish.
  void Take(const char* data, std::size_t size);
  // The volume is complete and has checked: true when the temporary holds the restored file,
  // flushed to the disk with its folder entry and closed. False when the restoring did not
  // complete: the temporary is then removed, for the restoring of the volume file.
  [[nodiscard]] bool Finish();

 private:
  platform::UniqueFd file_;
  std::string temporary_;
  std::unique_ptr<platform::RestoringStream> stream_;
  bool failed_ = false;
  bool settled_ = false;  // Finish has run: the temporary is the file, or gone
};

// The restoring as received for the volume the run now receives: for a compressed file
// received as one volume (not the zip archive of a network destination, not a configuration),
// into a fresh temporary beside ctx.transfer.target_file. The room of the volume file
// (`volume_file`, of `volume_bytes`) is set aside on the disk first: on a disk too full for the
// volume and the file both, the volume is still written whole and the restoring fails, as when
// the volume is restored after its last block. Null otherwise, or when that room or the
// temporary cannot be had (the volume is then restored after its last block, as before).
std::unique_ptr<RestoredAsReceived> RestoreAsReceived(const RunContext& ctx, int volume_count,
                                                      int volume_file, std::int64_t volume_bytes);

}  // namespace vxfer
