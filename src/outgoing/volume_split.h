// The volume plan of a send and the split of a file into volumes, each sealed as it is cut.
#pragma once

#include <cstdint>

namespace vxfer {

struct RunContext;
namespace platform {
class FlushBehind;
}

// A plan needing this many volumes is refused (at most 9999 volumes travel).
inline constexpr int kRefusedVolumeCount = 10000;

struct VolumePlan {
  int count = 1;               // 1..9999, or kRefusedVolumeCount when the file is too large
  std::int64_t last_size = 0;  // bytes of the last volume (1..limit) when count is below 10000
};

// The volumes of a file of `size` bytes cut at `limit` bytes: as many volumes of the limit as
// fit, the last one holding the rest. A limit of 0 or less never fits and gives 10000.
VolumePlan PlanVolumes(std::int64_t size, std::int64_t limit);

// Cuts the input file (ctx.transfer.resolved_input) into plan.count volumes of
// ctx.settings.volume_limit bytes through the volume copy "<input>.TMP", sealing each one
// (SealVolume) as soon as it is written; each sealed volume file goes to `flushes`. Returns the
// exit code: 0 when every volume is sealed, 2 with the result message set otherwise.
[[nodiscard]] int SplitIntoVolumes(RunContext& ctx, const VolumePlan& plan,
                                   platform::FlushBehind& flushes);

}  // namespace vxfer
