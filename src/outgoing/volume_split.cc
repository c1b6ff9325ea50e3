// The volume plan and the split of a file into sealed volumes.
#include "outgoing/volume_split.h"

#include <algorithm>
#include <cinttypes>
#include <optional>
#include <string>

#include "outgoing/compress_ahead.h"
#include "outgoing/send_options.h"
#include "outgoing/volume_seal.h"
#include "platform/compressor.h"
#include "platform/file_io.h"
#include "platform/flush_behind.h"
#include "platform/reception_file.h"
#include "run/exit_codes.h"
#include "run/output.h"
#include "run/run_context.h"
#include "util/cp1252.h"
#include "wire/record_format.h"

namespace vxfer {
namespace {

// Copies the next `size` bytes of `in` into `out` in pieces of the work buffer's size, inside
// the kernel where it can (the bytes do not pass through the program). Returns 0, or the exit
// code with the result message set.
int CopyVolume(RunContext& ctx, int in, int out, std::int64_t size, std::int64_t* copied_total) {
  const std::span<char> buffer = ctx.Work();
  std::int64_t in_volume = 0;
  while (*copied_total < ctx.transfer.input_file_size && in_volume < size) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(size - in_volume, static_cast<std::int64_t>(buffer.size())));
    bool write_failed = false;
    const ssize_t n = platform::CopyFileChunk(in, out, buffer.first(want), &write_failed);
    if (n <= 0 && !write_failed) {
      ctx.result.SetText("Impossível leitura do arquivo original."_cp);
      return kExitFailure;
    }
    if (n <= 0) {
      ctx.result.SetText("Impossível gravação do arquivo temporário."_cp);
      return kExitFailure;
    }
    in_volume += n;
    *copied_total += n;
  }
  return kExitSuccess;
}

// The folder of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

VolumePlan PlanVolumes(std::int64_t size, std::int64_t limit) {
  VolumePlan plan;
  if (limit <= 0) {
    plan.count = size > limit ? kRefusedVolumeCount : 1;
    plan.last_size = size;
    return plan;
  }
  if (size <= limit) {
    plan.last_size = size;
    return plan;
  }
  const std::int64_t full = (size - 1) / limit;  // volumes of the limit before the last
  if (full + 1 >= kRefusedVolumeCount) {
    plan.count = kRefusedVolumeCount;
    return plan;
  }
  plan.count = static_cast<int>(full + 1);
  plan.last_size = size - full * limit;
  return plan;
}

int SplitIntoVolumes(RunContext& ctx, const VolumePlan& plan, platform::FlushBehind& flushes) {
  TransferState& t = ctx.transfer;
  const std::int64_t limit = ctx.settings.volume_limit;
  ctx.paths.volume_copy = t.resolved_input + ".TMP";
  t.volume_source = ctx.paths.volume_copy;
  t.volume_count = plan.count;
  platform::UniqueFd in = platform::OpenForReading(t.resolved_input.c_str());
  if (!in.valid()) {
    ctx.result.SetText("Impossível reabrir o arquivo original."_cp);
    return kExitFailure;
  }
  // Compressed volumes are compressed ahead, two at a time on the two cores, while the volumes
  // before them are copied and sealed. (A zip archive for a network destination is never split.)
  std::optional<CompressAhead> ahead;
  const auto start_ahead = [&](int volume) {
    if (ahead && volume <= plan.count) {
      ahead->Start(volume, limit * (volume - 1), volume == plan.count ? plan.last_size : limit);
    }
  };
  if (ctx.settings.compression != 0 && !IsNetworkDestination(ctx)) {
    ahead.emplace(t.resolved_input, FolderOf(ctx.paths.volume_file),
                  platform::kVolumeCompressionLevel);
    for (int volume = 1; volume <= static_cast<int>(CompressAhead::kAtOnce); ++volume) {
      start_ahead(volume);
    }
  }
  std::int64_t copied = 0;
  for (t.current_volume = 1; t.current_volume <= plan.count; ++t.current_volume) {
    const std::int64_t size = t.current_volume == plan.count ? plan.last_size : limit;
    ctx.result.Set("Preparando volume %d/%d, com %" PRId64 " bytes.", t.current_volume, plan.count,
                   size);
    ctx.output.WriteMessage(kMsgConsole, ctx.result.view());
    PrecompressedVolume compressed;
    const bool compressed_ahead = ahead && ahead->Take(t.current_volume, &compressed);
    start_ahead(t.current_volume + static_cast<int>(CompressAhead::kAtOnce));
    platform::UniqueFd out = platform::CreateFresh(ctx.paths.volume_copy.c_str());
    if (!out.valid()) {
      ctx.result.Set("Impossível gravar o arquivo %s."_cp, ctx.paths.volume_copy.c_str());
      return kExitFailure;
    }
    const int copy = CopyVolume(ctx, in.get(), out.get(), size, &copied);
    if (copy != kExitSuccess) return copy;
    if (!out.Reset()) {
      ctx.result.SetText("Impossível gravação do arquivo temporário."_cp);
      return kExitFailure;
    }
    if (SealVolume(ctx, compressed_ahead ? &compressed : nullptr, &flushes) != kVolumeSealed) {
      return kExitFailure;
    }
  }
  return kExitSuccess;
}

}  // namespace vxfer
