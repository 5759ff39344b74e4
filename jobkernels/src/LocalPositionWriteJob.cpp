// Sets one bone's height from an odd entry of a list of candidate heights.
#include "Runtime.h"
#include "jobkernels/Poses.h"

namespace jobkernels::detail {
namespace {

// Picks one height from the list by the job's index and sets the target's local x and z to zero.
constexpr EngineFunction kLocalPositionBindings[] = {EngineFunction::BurstAbort, EngineFunction::TransformResolve,
                                                     EngineFunction::TransformSetLocalPosition};

void writeLocalPosition(void* record, Stream& stream) {
    auto& job = *static_cast<LocalPositionWriteJob*>(record);
    // An even index steps down to the odd one below it: 4 reads entry 3 and 5 reads entry 5, while
    // 0 and negatives read entry 0.
    const int64_t k = std::max<int64_t>(job.index % 2 != 0 ? job.index : int64_t(job.index) - 1, 0);
    stream.setLocalPosition(job.target, {0, at(job.values, k, "values"), 0});
}

constexpr Bindings kLocalPosition{kLocalPositionBindings, int(std::size(kLocalPositionBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(192b4a44411773805a00cbfd9f723b8e, jobkernels::detail::kLocalPosition, jobkernels::detail::writeLocalPosition, false)
