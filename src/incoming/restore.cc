// Restoring a received volume: unzip, decompression, or the configuration kept in memory.
#include "incoming/restore.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "incoming/restored_as_received.h"
#include "incoming/work_files.h"
#include "local/zip_bridge.h"
#include "platform/compressor.h"
#include "platform/file_io.h"
#include "platform/reception_file.h"
#include "run/run_context.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

constexpr std::size_t kRestoreBuffer = 1048576;

// Decompresses the volume file into the temporary beside `target`; the temporary is removed on
// failure. 0, or the restorer's result (an errno value for a file error).
int Decompress(RunContext& ctx, const std::string& target) {
  if (ctx.work_buffer.size() < kRestoreBuffer) ctx.work_buffer.resize(kRestoreBuffer);
  const std::string temporary = ReceptionTemporary(target);
  platform::UniqueFd in = platform::OpenWorkFileForReading(ctx.paths.volume_file.c_str());
  if (!in.valid()) return errno;
  platform::UniqueFd out = platform::CreateFreshFile(temporary.c_str());
  if (!out.valid()) return errno;
  int result = platform::DecompressStream(in.get(), out.get(), ctx.Work());
  // On the disk before the answer that lets the server count the file as delivered.
  if (result == 0 && !platform::FlushFile(out.get())) result = errno;
  if (!out.Reset() && result == 0) result = errno;
  if (result == 0 && !platform::FlushFolderOf(temporary)) result = errno;
  if (result != 0) RemoveReceptionTemporary(target);
  return result;
}

// Restores a downloaded configuration into memory (its plain text never stands in a file); what
// goes beyond the largest configuration is not kept, only enough to tell that it is too large.
// 0, or the restorer's result.
int RestoreConfiguration(RunContext& ctx) {
  if (ctx.work_buffer.size() < kRestoreBuffer) ctx.work_buffer.resize(kRestoreBuffer);
  std::string& text = ctx.transfer.received_configuration;
  text.clear();
  platform::UniqueFd in = platform::OpenWorkFileForReading(ctx.paths.volume_file.c_str());
  if (!in.valid()) return errno;
  const int result =
      platform::DecompressToSink(in.get(), ctx.Work(), [&text](char* data, std::size_t size) {
        const std::size_t room = kWorkBufferSize + 1 - std::min(text.size(), kWorkBufferSize + 1);
        text.append(data, std::min(size, room));
        return true;
      });
  if (result != 0) text.clear();
  return result;
}

// The zip archive's files go into the reception folder itself, through the zip bridge.
int Unzip(RunContext& ctx, const std::string& archive, const std::string& folder) {
  int detail = 0;
  const int r = ZipOrUnzip(ctx, kUseUnzip, archive.c_str(), folder.c_str(), nullptr, 0, &detail);
  return r == 0 ? 0 : (detail != 0 ? detail : r);
}

}  // namespace

int RestoreReceivedFile(RunContext& ctx, std::unique_ptr<RestoredAsReceived> streamed) {
  const int txn = ctx.transfer.transaction_number;
  if (txn == kTxnReceiveNetwork) {
    return Unzip(ctx, ctx.paths.volume_file, ctx.transfer.target_file);
  }
  if (ctx.settings.compression == 0) return 0;
  if (txn == kTxnDownloadConfig) {
    // Installed by the routine's completion, and only when it loads.
    return RestoreConfiguration(ctx);
  }
  // Restored as it arrived; else (it met a failure) the volume file is restored, with the
  // results of that.
  const bool restored = streamed != nullptr && streamed->Finish();
  streamed.reset();
  if (!restored) {
    if (const int r = Decompress(ctx, ctx.transfer.target_file); r != 0) return r;
  }
  ctx.transfer.received_file_ready = true;
  return 0;
}

}  // namespace vxfer
