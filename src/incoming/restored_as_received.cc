// The restoring of a compressed reception as it arrives (incoming/restored_as_received.h).
#include "incoming/restored_as_received.h"

#include <utility>

#include "incoming/work_files.h"
#include "platform/direct_io.h"
#include "platform/reception_file.h"
#include "platform/write_behind_stream.h"
#include "run/run_context.h"
#include "wire/protocol_codes.h"

namespace vxfer {

RestoredAsReceived::RestoredAsReceived(platform::UniqueFd file, std::string temporary)
    : file_(std::move(file)),
      temporary_(std::move(temporary)),
      // The restored file is written once and not read back soon: straight to the disk where
      // that pays for pieces of the writer's size (platform/direct_io.h).
      stream_(std::make_unique<platform::RestoringStream>(
          file_.get(), 0, platform::DirectIoPays(platform::WriteBehindStream::kPiece))) {}

RestoredAsReceived::~RestoredAsReceived() {
  stream_.reset();
  if (settled_) return;
  (void)file_.Reset();
  (void)platform::RemoveFile(temporary_);
}

void RestoredAsReceived::Take(const char* data, std::size_t size) {
  if (!failed_ && stream_->Take(data, size) != 0) failed_ = true;
}

bool RestoredAsReceived::Finish() {
  // On the disk before the answer that lets the server count the file as delivered.
  const bool done = !failed_ && stream_->Finish() == 0 && platform::FlushFile(file_.get());
  stream_.reset();
  // Settled either way: the temporary's name may next serve the restoring of the volume file.
  settled_ = true;
  if (!file_.Reset() || !done || !platform::FlushFolderOf(temporary_)) {
    (void)platform::RemoveFile(temporary_);
    return false;
  }
  return true;
}

std::unique_ptr<RestoredAsReceived> RestoreAsReceived(const RunContext& ctx, int volume_count,
                                                      int volume_file, std::int64_t volume_bytes) {
  const TransferState& t = ctx.transfer;
  if (ctx.settings.compression == 0 || volume_count != 1 ||
      t.transaction_number == kTxnReceiveNetwork || t.transaction_number == kTxnDownloadConfig ||
      !platform::ReserveSpace(volume_file, volume_bytes)) {
    return nullptr;
  }
  std::string temporary = ReceptionTemporary(t.target_file);
  platform::UniqueFd file = platform::CreateFreshFile(temporary.c_str());
  if (!file.valid()) return nullptr;
  return std::make_unique<RestoredAsReceived>(std::move(file), std::move(temporary));
}

}  // namespace vxfer
