// Writes the pose at a normalized position in the newest window of a pose track.
#include "PoseTrack.h"
#include "jobkernels/Poses.h"

namespace jobkernels::detail {
namespace {

constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,      EngineFunction::PropertySetFloat,          EngineFunction::TransformResolve,
    EngineFunction::TransformSetLocalPosition, EngineFunction::QuaternionSlerp, EngineFunction::TransformSetLocalRotation,
    EngineFunction::PropertyResolve,
};

Quaternion quaternionAt(const float* p) { return {p[0], p[1], p[2], p[3]}; }

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<PoseTrackPlaybackJob*>(record);
    const List<float> track(job.track, "track");
    if (track.empty()) return;
    const float m = cell(job.normalizedTime, "normalizedTime");
    // A position outside 0 to 1 writes nothing, so the stream keeps its pose.
    if (m < 0.0f || m > 1.0f) return;
    const int32_t h = job.bones.length;
    requireLength(job.bones, std::max(h, 1), "bones");
    const int64_t p = job.playProperties ? std::max(job.propertyIndices.length, 0) : 0;
    // Bone count, property count and the extra-bones switch must match those used for recording,
    // or the stride would cut the track at the wrong places.
    const PoseTrackLayout layout{h, p, job.playExtraBones};
    const int64_t s = layout.stride();
    const int64_t k = track.length() / s;
    if (k < 1) return;
    const float* frames = track.data();
    const auto time = [&](int64_t frame) { return frames[frame * s]; };
    const float d = time(k - 1) - time(0);
    // Rejects a single frame and a track whose times are all equal. Past this point there are at
    // least two frames.
    if (!(d > 0.0f)) return;

    const float w = std::min(d, float(job.windowSeconds));
    // The position runs over the newest w seconds. With times from 0 to 10, a window of 4 and m =
    // 0.25, t is 10 - 4 + 1 = 7.
    const float t = time(k - 1) - w + m * w;
    int64_t lo = 0, hi = k - 1;
    // Halves the range until lo and hi are neighbours. A middle frame stamped exactly t becomes
    // lo, so among equal times the search moves towards the newer frame.
    while (hi - lo >= 2) {
        const int64_t mid = lo + (hi - lo) / 2;
        (time(mid) <= t ? lo : hi) = mid;
    }
    const float span = time(hi) - time(lo);
    // Two frames recorded at one time: the newer one is shown.
    const float f = span != 0.0f ? (t - time(lo)) / span : 1.0f;
    // Rounding can put t slightly past an end frame. The root position uses the clamped factor,
    // while rotations and properties are blended with f itself.
    const float fc = clamp01(f);
    const float* a = frames + lo * s;
    const float* b = frames + hi * s;

    stream.setLocalPosition(job.bones.data[0], {a[1] + fc * (b[1] - a[1]), a[2] + fc * (b[2] - a[2]), a[3] + fc * (b[3] - a[3])});
    for (int32_t i = 0; i < h; ++i)
        stream.setLocalRotation(job.bones.data[i], slerp(quaternionAt(a + layout.rotation(i)), quaternionAt(b + layout.rotation(i)), f));
    for (int64_t i = 0; i < p; ++i) {
        const int32_t index = at(job.propertyIndices, i, "propertyIndices");
        // Properties are stored in the order of propertyIndices, so i addresses the frame and
        // index addresses the handle.
        const float va = a[layout.property(i)], vb = b[layout.property(i)];
        stream.setFloat(at(job.propertyHandles, index, "propertyHandles"), va + f * (vb - va));
    }
    if (job.playExtraBones) {
        stream.setLocalRotation(job.extraBoneA, slerp(quaternionAt(a + layout.extra(0)), quaternionAt(b + layout.extra(0)), f));
        stream.setLocalRotation(job.extraBoneB, slerp(quaternionAt(a + layout.extra(1)), quaternionAt(b + layout.extra(1)), f));
    }
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(fdc2a5642874e101b500bdd3d04af41e, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, false)
