// Writes full local transforms into the stream, caching resolved handles in its record.
#include "Runtime.h"
#include "jobkernels/Poses.h"

namespace jobkernels::detail {
namespace {

// Walks the bones, skips disabled or unbound ones, refreshes handles that do not match the
// stream's binding version, and writes position, rotation and scale. A refreshed handle is stored
// in the record, so later runs skip the resolve call until the version changes.
constexpr EngineFunction kApplyBindings[] = {
    EngineFunction::BurstAbort, EngineFunction::TransformResolve, EngineFunction::TransformSetLocalPosition,
    EngineFunction::TransformSetLocalRotation, EngineFunction::TransformSetLocalScale,
};

void apply(void* record, Stream& stream) {
    auto& job = *static_cast<PoseApplyJob*>(record);
    if (!streamValid(stream.raw())) return;
    // A negative length counts as no bones.
    const int32_t h = std::max(job.bones.length, 0);
    requireLength(job.bones, h, "bones");
    requireLength(job.enabled, h, "enabled");
    // Ten floats per bone: position in 0 to 2, rotation in 3 to 6, scale in 7 to 9; bone 2 starts
    // at float 20.
    requireLength(job.transforms, 10 * int64_t(h), "transforms");
    for (int32_t i = 0; i < h; ++i) {
        if (!job.enabled.data[i]) continue;
        TransformStreamHandle& handle = job.bones.data[i];
        if (handle.bindingVersion == 0 || handle.handleIndex == -1) continue;
        if (handle.bindingVersion != stream.raw().bindingVersion || handle.skeletonIndex == -1) {
            TransformStreamHandle resolved = handle;
            slot<TransformResolveFn>(EngineFunction::TransformResolve)(&resolved, &stream.raw());
            if (resolved.handleIndex != -1 && resolved.skeletonIndex == -1)
                fail(kInvalidOperation, "The TransformStreamHandle cannot be resolved.");
            // An unresolved handle is stored too; its handleIndex is -1, so the check above skips
            // it on later runs.
            handle = resolved;
            if (handle.skeletonIndex == -1) continue;
        }
        const float* t = job.transforms.data + 10 * int64_t(i);
        stream.setLocalPosition(handle, {t[0], t[1], t[2]});
        stream.setLocalRotation(handle, {t[3], t[4], t[5], t[6]});
        stream.setLocalScale(handle, {t[7], t[8], t[9]});
    }
}

constexpr Bindings kApply{kApplyBindings, int(std::size(kApplyBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(bc13f5f37152ea350bdec131b4b1d976, jobkernels::detail::kApply, jobkernels::detail::apply, false)
