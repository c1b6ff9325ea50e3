// Joining the plain volumes of a reception into the received file.
#include "incoming/received_volumes.h"

#include <cerrno>
#include <cstdio>

#include "incoming/interruption_prompt.h"
#include "incoming/joined_as_received.h"
#include "incoming/volume_check.h"
#include "incoming/work_files.h"
#include "platform/direct_io.h"
#include "platform/file_io.h"
#include "platform/reception_file.h"
#include "platform/stream_reader.h"
#include "platform/stream_writer.h"
#include "run/output.h"
#include "run/run_context.h"
#include "run/volume_files.h"
#include "util/cp1252.h"
#include "wire/protocol_codes.h"

namespace vxfer {
namespace {

constexpr std::size_t kJoinChunk = 1048576;

// Sets the result message and shows it at once.
void Report(RunContext& ctx, bool show, const char* format, int number, const std::string& path)
    __attribute__((format(printf, 3, 0)));

void Report(RunContext& ctx, bool show, const char* format, int number, const std::string& path) {
  ctx.result.Set(format, number, path.c_str());
  if (show) (void)ctx.output.WriteStatusLine(ctx.result.view(), 0, 0);
}

// Appends one volume file to the joined file through `out`, checked against what was received
// for it as it is read. 1, or 0 with the result message set.
int AppendVolume(RunContext& ctx, platform::StreamWriter& out, int volume, long long* joined) {
  const std::string path = VolumeFilePath(ctx, volume);
  const std::vector<ReceivedVolume>& received = ctx.transfer.reception.volumes;
  if (static_cast<std::size_t>(volume) > received.size()) {
    Report(ctx, true, "Volume %d não recebido: \"%s\"."_cp, volume, path);
    return 0;
  }
  platform::UniqueFd in = platform::OpenWorkFileForReading(path.c_str());
  if (!in.valid()) {
    Report(ctx, true, "Erro %d ao abrir \"%s\".", errno, path);
    return 0;
  }
  std::span<char> buffer = ctx.Work().first(kJoinChunk);
  // Each volume is read once: past the page cache where that pays, as it was written.
  platform::StreamReader reader(in.get(), 0, platform::DirectIoPays(kJoinChunk));
  VolumeCheck check;
  for (;;) {
    const ssize_t n = reader.Read(buffer.data(), buffer.size());
    if (n < 0) {
      Report(ctx, false, "Erro %d ao ler \"%s\".", errno, path);
      return 0;
    }
    if (n == 0) break;
    check.Add(buffer.data(), static_cast<std::size_t>(n));
    if (!out.Write(buffer.data(), static_cast<std::size_t>(n))) {
      Report(ctx, true, "Erro %d ao gravar \"%s\".", errno, ctx.transfer.target_file);
      return 0;
    }
    *joined += n;
    if (ctx.Flag(kFlagTrace) && ProgressAsksToStop(ctx.output, volume, *joined)) return 0;
  }
  // A volume file changed or cut since it was received (a power loss, another program) never
  // reaches the joined file's name.
  if (!check.Matches(received[static_cast<std::size_t>(volume - 1)])) {
    Report(ctx, true, "Volume %d diverge do recebido do servidor: \"%s\"."_cp, volume, path);
    return 0;
  }
  return 1;
}

}  // namespace

int JoinReceivedVolumes(RunContext& ctx) {
  return JoinReceivedVolumes(ctx, ctx.transfer.volume_count);
}

int JoinReceivedVolumes(RunContext& ctx, int volume_count) {
  const TransferState& t = ctx.transfer;
  // Compressed volumes and zip archives are restored one by one; only the last plain volume
  // triggers the joining.
  if (ctx.settings.compression > 0 || t.current_volume < volume_count ||
      t.transaction_number == kTxnReceiveNetwork) {
    return 1;
  }
  if (int error = 0; FinishJoinedAsReceived(ctx, volume_count, &error)) {
    if (error != 0) {
      Report(ctx, true, "Erro %d ao gravar \"%s\".", error, t.target_file);
      return 0;
    }
    ctx.transfer.received_file_ready = true;
    return 1;
  }
  if (ctx.work_buffer.size() < kJoinChunk) ctx.work_buffer.resize(kJoinChunk);
  const std::string temporary = ReceptionTemporary(t.target_file);
  platform::UniqueFd out = platform::CreateFreshFile(temporary.c_str());
  if (!out.valid()) {
    Report(ctx, true, "Erro %d ao abrir %s.", errno, t.target_file);
    return 0;
  }
  // The joined file is written once and not read again here: mostly straight to the disk.
  long long joined = 0;
  bool written = true;
  {
    platform::StreamWriter stream(out.get(), 0);
    for (int volume = 1; volume <= volume_count; ++volume) {
      if (AppendVolume(ctx, stream, volume, &joined) == 0) {
        written = false;
        break;
      }
    }
    if (written && !stream.Finish()) {
      Report(ctx, true, "Erro %d ao gravar \"%s\".", errno, t.target_file);
      written = false;
    }
  }
  if (!written) {
    out.Reset();
    RemoveReceptionTemporary(t.target_file);
    return 0;
  }
  // On the disk, with its folder entry, before the answer that lets the server count the file
  // as delivered.
  const bool flushed = platform::FlushFile(out.get());
  const int flush_error = errno;
  if (!out.Reset() || !flushed || !platform::FlushFolderOf(temporary)) {
    Report(ctx, true, "Erro %d ao gravar \"%s\".", flushed ? errno : flush_error, t.target_file);
    RemoveReceptionTemporary(t.target_file);
    return 0;
  }
  ctx.transfer.received_file_ready = true;
  return 1;
}

bool PublishReceivedFile(RunContext& ctx) {
  TransferState& t = ctx.transfer;
  if (!t.received_file_ready) return true;
  t.received_file_ready = false;
  if (!PublishInPlace(ReceptionTemporary(t.target_file), t.target_file)) {
    const int error = errno;
    ctx.result.Set("Erro %d ao gravar \"%s\".", error, t.target_file.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool PublishInPlace(const std::string& temporary, const std::string& target) {
  if (!platform::PublishFile(temporary, target)) return false;
  // The file under its name is the right one from here on; a folder that cannot be flushed
  // only leaves the rename to the system's own writing.
  (void)platform::FlushFolderOf(target);
  return true;
}

}  // namespace vxfer
