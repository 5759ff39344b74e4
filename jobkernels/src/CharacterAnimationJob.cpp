// Plays the queue of streamed body frames against the playback clock: keeps the two frames
// that bracket the clock, interpolates them and drives the rig, and keeps a short history.
#include "TransformHandleDriver.h"

namespace jobkernels::detail {
namespace {

constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,
    EngineFunction::TransformResolve,
    EngineFunction::TransformSetLocalPosition,
    EngineFunction::QuaternionSlerp,
    EngineFunction::TransformSetLocalRotation,
    EngineFunction::MatrixTRS,
    EngineFunction::MatrixGetRotation,
    EngineFunction::QuaternionInverse,
    EngineFunction::MallocTracked,
    EngineFunction::FreeTracked,
    EngineFunction::GetOrCreateSharedMemory,
};

// Holds the job by reference, so the bracketing frames and their times are changed in the record
// itself and are there for the blend that follows.
struct Player {
    CharacterAnimationJob& job;
    List<float> bakedPositions{job.bakedPositions, "bakedPositions"};
    List<float> bakedRotations{job.bakedRotations, "bakedRotations"};
    List<float> correctedRotations{job.correctedRotations, "correctedRotations"};
    List<float> positionHistory{job.positionHistory, "positionHistory"};
    List<float> rotationHistory{job.rotationHistory, "rotationHistory"};
    // The driver count sets the size of one rotation frame: 20 drivers make every frame in the
    // rotation queues 80 floats.
    int64_t rotationFloats = 4 * int64_t(job.drivers.length);

    // Pops the front frame of all queues into the given destination, copies it to the history and
    // stamps `time`, which refers to the job's fromTime or toTime. An empty queue gives false, a
    // time of -1 and a zero position.
    bool readNextFrame(Vector3& readPosition, const NativeArray<float>& readRotations, const char* rotationsField,
                       float& time) {
        if (bakedPositions.empty()) {
            time = -1.0f;
            readPosition = {0, 0, 0};
            return false;
        }
        // Whole frames only: a partial one would be read past its end.
        if (bakedPositions.length() % 3 != 0) outOfRange("bakedPositions");
        if (rotationFloats > 0 && correctedRotations.length() % rotationFloats != 0) outOfRange("correctedRotations");
        const float* p = bakedPositions.range(0, 3);
        readPosition = {p[0], p[1], p[2]};
        positionHistory.append(p, 3);
        // Removal comes last because p points into this list; the position and the history must be
        // copied first.
        bakedPositions.removeFront(3);

        requireLength(readRotations, rotationFloats, rotationsField);
        if (rotationFloats > 0)
            std::memcpy(readRotations.data, correctedRotations.range(0, rotationFloats),
                        size_t(rotationFloats) * sizeof(float));
        rotationHistory.append(readRotations.data, rotationFloats);
        if (rotationFloats != 0) {
            // Only the corrected rotations are played, but the baked ones are dropped with them so
            // that the queues stay on the same frame.
            bakedRotations.removeFront(rotationFloats);
            correctedRotations.removeFront(rotationFloats);
        }

        int32_t& framesRead = cell(job.framesRead, "framesRead");
        // Adding as unsigned lets the counter wrap at its maximum, where a signed increment would
        // be undefined.
        framesRead = int32_t(uint32_t(framesRead) + 1u);

        float& nextFrameTime = cell(job.nextFrameTime, "nextFrameTime");
        time = nextFrameTime;
        // A negative time marks a drained queue, and readTwoFrames refuses to run on it. Otherwise
        // the clock mark moves on by one interval: 2.0 becomes 2.05 at 0.05 per frame.
        nextFrameTime = bakedPositions.empty() ? -1.0f : nextFrameTime + job.frameInterval;

        const int64_t h = job.historyFrames;
        // The position history alone decides when to trim, and both histories are then cut to the
        // same number of frames so that they stay paired.
        if (positionHistory.length() >= 3 * h) {
            positionHistory.keepLast(3 * h);
            rotationHistory.keepLast(saturatingProduct(rotationFloats, h));
        }
        return true;
    }

    // Returns true when playback may go on, which includes keeping the current pair without
    // reading anything.
    bool readTwoFrames(float now) {
        const int32_t n = bakedPositions.length();
        if (n == 0 || cell(job.nextFrameTime, "nextFrameTime") < 0.0f || now < 0.0f) return false;
        const float t0 = job.fromTime;
        if (now < t0) fail("System.Exception", "wft");
        // The pair stands while the clock is within one interval of fromTime, or while fewer than
        // 12 floats, that is four frames, are queued.
        if (t0 >= 0.0f && (n < 12 || now - t0 <= job.frameInterval)) return true;
        if (t0 < 0.0f && n < 12) return true;

        job.fromPosition = job.toPosition;
        requireLength(job.toRotations, job.toRotations.length, "toRotations");
        requireLength(job.fromRotations, job.toRotations.length, "fromRotations");
        // memmove is used because it allows the two buffers to overlap.
        if (job.toRotations.length > 0)
            std::memmove(job.fromRotations.data, job.toRotations.data, size_t(job.toRotations.length) * sizeof(float));
        job.fromTime = job.toTime;
        job.toTime = -1.0f;

        // Catches up by reading frames into the earlier slot until the clock is within one
        // interval. With interval 0.05, fromTime 1.0, next frame 1.05 and clock 1.12, it reads
        // 1.05 and 1.10, and the later slot then gets 1.15. It stops early once fewer than four
        // frames remain.
        while (job.frameInterval < now - job.fromTime && bakedPositions.length() >= 12)
            if (!readNextFrame(job.fromPosition, job.fromRotations, "fromRotations", job.fromTime)) return false;
        return readNextFrame(job.toPosition, job.toRotations, "toRotations", job.toTime);
    }
};

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<CharacterAnimationJob*>(record);
    Player player{job};
    const float now = cell(job.time, "time");
    // The queue is advanced before the driver count is tested, so a job with no drivers still
    // consumes positions and counts frames.
    if (!player.readTwoFrames(now) || job.drivers.length == 0) return;

    // The clamp holds the later frame when the clock has run past it, instead of extrapolating.
    // From 1.10 with interval 0.05, a clock of 1.12 gives 0.4.
    const float w = clamp01((now - job.fromTime) / job.frameInterval);
    requireLength(job.fromRotations, player.rotationFloats, "fromRotations");
    requireLength(job.toRotations, player.rotationFloats, "toRotations");
    const BracketingFrames frames{job.fromPosition, job.fromRotations.data, job.toPosition, job.toRotations.data};
    driveBones(job.drivers, job.targets, frames, w, job.blendedRotations, job.blendedRootPosition, stream);
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(5dd54080dd60a16ce7cc424cbed18a5e, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, true)
