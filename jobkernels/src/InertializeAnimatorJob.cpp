// Hides pose switches: measures the jump between the new raw pose and the last output on a
// capture, then adds an offset that decays along a critically damped spring.
#include "Spring.h"
#include "jobkernels/Transitions.h"

namespace jobkernels::detail {
namespace {

// Keeps an offset between the raw pose and the output and shrinks it a little each frame. A
// requested capture sets the offset so that the output starts from the last pose; the following
// frame, when the new raw motion can be measured, corrects the offset's velocity. A run with a
// positive delta time then steps the springs, adds the offsets, saves raw and output poses for the
// next run, and writes the stream. Captures need two saved outputs, because the velocity comes
// from their difference.
constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,
    EngineFunction::TransformResolve,
    EngineFunction::TransformSetLocalPosition,
    EngineFunction::TransformSetLocalRotation,
    EngineFunction::TransformGetLocalRotation,
    EngineFunction::TransformGetLocalPosition,
    EngineFunction::QuaternionInverse,
    EngineFunction::StreamGetDeltaTime,
    EngineFunction::MallocTracked,
    EngineFunction::QuaternionToAxisAngleRad,
    EngineFunction::QuaternionAngleAxis,
};

// Half of the shared spring's damping: the inertializer's own rate for a half-life.
float inertialDamping(float halflife) { return 0.5f * springDamping(halflife); }

// The two references point into the job's cells, so changes to them last into the next frame
// without a copy back.
struct Inertializer {
    InertializeAnimatorJob& job;
    int32_t b;
    Vector3& positionOffset = cell(job.positionOffset, "positionOffset");
    Vector3& positionVelocityOffset = cell(job.positionVelocityOffset, "positionVelocityOffset");

    // The new pose's own speed is unknown here, so the velocity offsets start as the full speed of
    // the last output; correctVelocityOffsets takes the raw share out one frame later.
    void captureOffsets(Vector3 rawHips, const Quaternion* rotations) {
        const Vector3* history = job.hipsPositionHistory.data;
        positionOffset = history[0] - rawHips;
        positionVelocityOffset = (history[0] - history[1]) * (1.0f / job.dtHistory.data[0]);
        for (int32_t i = 0; i < b; ++i) {
            const Quaternion last = aligned(job.lastRotations.data[i], rotations[i]);
            // The offset sits on the left, so offset * raw gives the last output back, matching
            // the product in applyOffsetsAndSaveHistory.
            job.rotationOffsets.data[i] = last * inverse(rotations[i]);
            job.rotationVelocityOffsets.data[i] =
                angularVelocity(job.previousRotations.data[i], job.lastRotations.data[i], job.dtHistory.data[0]);
        }
    }

    // The capture frame has already stepped the spring by c with a starting velocity that was too
    // large by v. A critically damped spring is linear in that velocity, so the excess has become
    // v * c * decay in position and v * (1 - y * c) * decay in velocity, and both are subtracted.
    void correctVelocityOffsets(float dt, Vector3 rawHips, const Quaternion* rotations) {
        const float c = job.dtHistory.data[0];
        Vector3 v = (rawHips - cell(job.lastRawHipsPosition, "lastRawHipsPosition")) * (1.0f / dt);
        // Caps the measured speed at 3, so a jump in the raw pose does not become a large
        // correction: 0.1 in 0.02 is 5 and is scaled to 3.
        if (dot(v, v) > 9.0f) v = v * (3.0f / length(v));
        const float yPos = inertialDamping(cell(job.positionHalflife, "positionHalflife"));
        const float ePos = springDecay(yPos * c);
        positionOffset = positionOffset - v * (c * ePos);
        positionVelocityOffset = positionVelocityOffset - v * ((1.0f - yPos * c) * ePos);

        const float yRot = inertialDamping(cell(job.rotationHalflife, "rotationHalflife"));
        const float eRot = springDecay(yRot * c);
        for (int32_t i = 0; i < b; ++i) {
            Vector3 w = angularVelocity(job.lastRawRotations.data[i], rotations[i], dt);
            if (dot(w, w) > 36.0f) w = w * (6.0f / length(w));
            const Vector3 x = rotationVector(job.rotationOffsets.data[i]) - w * (c * eRot);
            job.rotationOffsets.data[i] = fromRotationVector(x);
            job.rotationVelocityOffsets.data[i] = job.rotationVelocityOffsets.data[i] - w * ((1.0f - yRot * c) * eRot);
        }
    }

    Vector3 applyOffsetsAndSaveHistory(float dt, Vector3 rawHips, Quaternion* rotations) {
        springStep(positionOffset, positionVelocityOffset, inertialDamping(cell(job.positionHalflife, "positionHalflife")),
                   dt);
        cell(job.lastRawHipsPosition, "lastRawHipsPosition") = rawHips;
        const Vector3 hips = rawHips + positionOffset;
        job.hipsPositionHistory.data[1] = job.hipsPositionHistory.data[0];
        job.hipsPositionHistory.data[0] = hips;

        const float y = inertialDamping(cell(job.rotationHalflife, "rotationHalflife"));
        const float eydt = springDecay(y * dt);
        for (int32_t i = 0; i < b; ++i) {
            simpleSpringDamp(job.rotationOffsets.data[i], job.rotationVelocityOffsets.data[i], y, y * dt, eydt, dt,
                             job.rotationOffsets.data[i], job.rotationVelocityOffsets.data[i]);
            // The raw rotation must be saved before the next line overwrites it with the output;
            // in the same way, previousRotations takes the old last output before that is
            // replaced.
            job.lastRawRotations.data[i] = rotations[i];
            rotations[i] = job.rotationOffsets.data[i] * rotations[i];
            job.previousRotations.data[i] = job.lastRotations.data[i];
            job.lastRotations.data[i] = rotations[i];
        }
        job.dtHistory.data[1] = job.dtHistory.data[0];
        job.dtHistory.data[0] = dt;
        int32_t& count = cell(job.historyCount, "historyCount");
        if (count < 2) ++count;
        return hips;
    }
};

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<InertializeAnimatorJob*>(record);
    const float dt = stream.deltaTime();
    // A zero, negative or NaN step would break the divisions by dt; returning here leaves a
    // pending capture request for the next run.
    if (!(dt > 0.0f)) return;
    const int32_t b = job.bones.length;
    // At least one bone is required, since bones[0] is read as the hips.
    requireLength(job.bones, std::max(b, 1), "bones");
    requireLength(job.lastRotations, b, "lastRotations");
    requireLength(job.previousRotations, b, "previousRotations");
    requireLength(job.lastRawRotations, b, "lastRawRotations");
    requireLength(job.rotationOffsets, b, "rotationOffsets");
    requireLength(job.rotationVelocityOffsets, b, "rotationVelocityOffsets");
    requireLength(job.hipsPositionHistory, 2, "hipsPositionHistory");
    requireLength(job.dtHistory, 2, "dtHistory");

    auto* rotations = static_cast<Quaternion*>(allocateTracked(int64_t(b) * int64_t(sizeof(Quaternion)),
                                                               int32_t(alignof(Quaternion)), kTempAllocatorLabel));
    std::memset(static_cast<void*>(rotations), 0, size_t(b) * sizeof(Quaternion));
    for (int32_t i = 0; i < b; ++i) rotations[i] = stream.localRotation(job.bones.data[i]);
    const Vector3 rawHips = stream.localPosition(job.bones.data[0]);

    Inertializer inertializer{job, b};
    bool& captureRequested = cell(job.captureRequested, "captureRequested");
    bool& correctPending = cell(job.correctVelocityPending, "correctVelocityPending");
    if (captureRequested) {
        // The request is cleared even when the history is too short, so it is dropped, not
        // delayed.
        captureRequested = false;
        if (cell(job.historyCount, "historyCount") >= 2) {
            inertializer.captureOffsets(rawHips, rotations);
            correctPending = true;
        }
    } else if (correctPending) {
        correctPending = false;
        inertializer.correctVelocityOffsets(dt, rawHips, rotations);
    }
    const Vector3 hips = inertializer.applyOffsetsAndSaveHistory(dt, rawHips, rotations);

    stream.setLocalPosition(job.bones.data[0], hips);
    for (int32_t i = 0; i < b; ++i) stream.setLocalRotation(job.bones.data[i], rotations[i]);
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(6907fb4dd4c2800bba047023c350a631, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, false)
