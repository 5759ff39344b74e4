// Appends this evaluation's pose to the pose track and keeps the newest window of it.
#include "PoseTrack.h"
#include "jobkernels/Poses.h"

namespace jobkernels::detail {
namespace {

constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,      EngineFunction::TransformResolve,          EngineFunction::PropertyResolve,
    EngineFunction::PropertyGetFloat, EngineFunction::TransformGetLocalRotation, EngineFunction::TransformGetLocalPosition,
    EngineFunction::StreamGetDeltaTime, EngineFunction::MallocTracked,          EngineFunction::FreeTracked,
    EngineFunction::GetOrCreateSharedMemory,
};

void appendQuaternion(List<float>& track, Quaternion q) { track.append(&q.x, 4); }

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<PoseRecordingJob*>(record);
    List<float> track(job.track, "track");
    const int32_t h = job.bones.length;
    // At least one bone is demanded even when the count is 0, because bones[0] supplies the root
    // position.
    requireLength(job.bones, std::max(h, 1), "bones");
    const int64_t p = job.recordProperties ? std::max(job.propertyIndices.length, 0) : 0;
    const PoseTrackLayout layout{h, p, job.recordExtraBones};

    // The clock lives outside the job record's own values and runs on from one evaluation to the
    // next; each frame is stamped with the time after adding its delta.
    float& clock = cell(job.clock, "clock");
    const float now = clock + stream.deltaTime();
    clock = now;
    // The appends from here on must follow the order of PoseTrackLayout. With 2 bones, 3
    // properties and the extra bones, a frame is 4 + 8 + 3 + 8 = 23 floats.
    track.append(now);
    const Vector3 root = stream.localPosition(job.bones.data[0]);
    track.append(&root.x, 3);
    for (int32_t i = 0; i < h; ++i) appendQuaternion(track, stream.localRotation(job.bones.data[i]));
    for (int64_t i = 0; i < p; ++i) {
        const int32_t index = at(job.propertyIndices, i, "propertyIndices");
        track.append(stream.getFloat(at(job.propertyHandles, index, "propertyHandles")));
    }
    if (job.recordExtraBones) {
        appendQuaternion(track, stream.localRotation(job.extraBoneA));
        appendQuaternion(track, stream.localRotation(job.extraBoneB));
    }

    const int64_t s = layout.stride();
    const float window = float(job.windowSeconds);
    for (int64_t o = 0; o < track.length(); o += s) {
        if (now - track.data()[o] < window) {
            // The last frame outside the window is kept, so playback has something to blend from
            // at the window's start. With a stride of 20 and the first inside frame at 60, 40
            // floats go and the frame at 40 becomes the first.
            if (o - s >= 1) track.removeFront(o - s);
            break;
        }
    }
    if (!track.empty() && track.data()[0] < 0.0001f && track.length() / s >= 3) {
        float* frames = track.data();
        // While the track still begins at time zero, its first two frames become copies of the
        // third, time included: times 0, 0.02, 0.04 turn into 0.04, 0.04, 0.04.
        std::memcpy(frames, frames + 2 * s, size_t(s) * sizeof(float));
        std::memcpy(frames + s, frames + 2 * s, size_t(s) * sizeof(float));
    }
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(a9c52177a12a3084b4de607d6abf63e3, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, true)
