// Plays the queue of face frames against the clock; new clips splice in through a spring so
// the face never jumps, and an idle clip is queued before the queue runs dry.
#include "BlendShapeChannels.h"
#include "Spring.h"
#include "jobkernels/BlendShapes.h"

namespace jobkernels::detail {
namespace {

// Feeds face channels from a queue that is refilled in small portions. New clips wait in the
// pending list; an interrupt measures how far they are from the queued motion, and the transition
// step moves them into the queue with that gap added and fading. Playback then takes frames by the
// clock, blends between two of them, remaps the result and writes it. Extra values travel
// alongside in lists of their own, and used frames go to a bounded history. Each evaluation runs
// refill, interrupt, transition and playback in that order, because each step uses what the one
// before left behind.
constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,    EngineFunction::PropertySetFloat, EngineFunction::PropertyResolve,
    EngineFunction::MallocTracked, EngineFunction::FreeTracked,      EngineFunction::GetOrCreateSharedMemory,
};

// Limits the work of one evaluation: a clip of 60 frames needs three to enter the queue.
constexpr int32_t kTransitionFramesPerEvaluation = 20;
constexpr int32_t kNeutralFrames = 60;

// Holds references to the record and the stream, so it must not outlive the call that builds it.
// The job member has to stay first, because the counts and lists after it are initialised from it.
struct Player {
    BlendShapesAnimationJob& job;
    const Stream& stream;
    int32_t c = job.channelCount;
    int32_t e = job.extraCount;
    List<float> frames{job.frames, "frames"};
    List<float> pending{job.pendingFrames, "pendingFrames"};
    List<float> extra{job.extraFrames, "extraFrames"};
    List<float> pendingExtra{job.pendingExtraFrames, "pendingExtraFrames"};
    List<float> played{job.playedFrames, "playedFrames"};
    List<float> playedExtra{job.playedExtraFrames, "playedExtraFrames"};

    // Loads the idle clip, or 60 frames of zeros without one. Raising interruptRequested makes
    // processAnimation splice the clip in during the same evaluation.
    void autoInterrupt() {
        if (!hasData(job.idleFrames)) {
            pending.clear();
            pending.appendZeros(int64_t(kNeutralFrames) * c);
            pendingExtra.clear();
            pendingExtra.appendZeros(int64_t(kNeutralFrames) * e);
        } else {
            pending.assign(job.idleFrames.data, job.idleFrames.length);
            if (job.idleExtraFrames.data != nullptr) {
                pendingExtra.assign(job.idleExtraFrames.data, std::max(job.idleExtraFrames.length, 0));
            } else {
                pendingExtra.clear();
                // Gives every idle frame its extra values: 520 floats at 52 channels are 10
                // frames, so 10 times e zeros.
                pendingExtra.appendZeros(c > 0 ? int64_t(job.idleFrames.length / c) * e : 0);
            }
        }
        cell(job.autoInterrupted, "autoInterrupted") = true;
        cell(job.interruptRequested, "interruptRequested") = true;
    }

    // Takes the gap between the second queued and the second pending frame: 0.5 against 0.2 leaves
    // an offset of 0.3. With fewer than two frames on either side there is nothing to compare, and
    // the new clip starts without an offset.
    void interrupt() {
        if (frames.length() < 2 * int64_t(c) || pending.length() < 2 * int64_t(c)) {
            for (int32_t ch = 0; ch < c; ++ch) {
                job.transitionOffsets.data[ch] = 0;
                job.transitionVelocities.data[ch] = 0;
            }
        } else {
            const float* f = frames.data();
            const float* p = pending.data();
            for (int32_t ch = 0; ch < c; ++ch) {
                job.transitionOffsets.data[ch] = f[c + ch] - p[c + ch];
                job.transitionVelocities.data[ch] = (f[c + ch] - f[ch]) - (p[c + ch] - p[ch]);
            }
        }
        // The queue may go only now, since the offsets were read from it. lastFrameTime and
        // currentValues stay, so playback can still blend from the values it last took.
        frames.clear();
        extra.clear();
        job.nextFrameTime = -1.0f;
    }

    void calculateTransitions() {
        const float y = job.damping, x = job.dampingStep, decay = job.decay;
        for (int32_t step = 0; step < kTransitionFramesPerEvaluation && !pending.empty(); ++step) {
            const float* frame = pending.range(0, c);
            for (int32_t ch = 0; ch < c; ++ch) {
                float& offset = job.transitionOffsets.data[ch];
                float& velocity = job.transitionVelocities.data[ch];
                // The frame needs the offset from before this spring step. With b = 0.3, velocity
                // 0, y = 10 and an interval of 0.05, h is 3, the next offset is decay times 0.45
                // and the next velocity is decay times -1.5.
                const float b = offset;
                frames.append(frame[ch] + b);
                const float h = velocity + b * y;
                offset = decay * (b + h * job.frameInterval);
                velocity = decay * (velocity - h * x);
            }
            pending.removeFront(c);
            // Extra values pass through without the spring, and a short list gives only what it
            // has.
            const int64_t moved = std::min<int64_t>(e, pendingExtra.length());
            extra.append(pendingExtra.data(), moved);
            pendingExtra.removeFront(moved);
            if (c == 0) break; // nothing would ever leave the pending list
        }
    }

    // Moves up to `count` floats from the front of `from` to the end of `to`.
    static void move(List<float>& from, List<float>& to, int64_t count) {
        count = std::min<int64_t>(count, from.length());
        to.append(from.data(), count);
        from.removeFront(count);
    }

    // Returns true while the current frame still holds or a due one was taken, and false when the
    // queue has run out and was cleared. With an interval of 0.1, nextFrameTime 1.0 and now 1.25,
    // k is 2: frame 2 becomes current, three frames leave the queue, and the times become 1.2 and
    // 1.3.
    bool readFrame(float now) {
        if (now - job.lastFrameTime <= job.frameInterval) return true;
        const int64_t k = truncClamped((now - job.nextFrameTime) / job.frameInterval, 0,
                                       std::numeric_limits<int32_t>::max());
        const int64_t needed = (k + 1) * c;
        // One frame must remain beyond those taken, since advance blends towards the front of the
        // queue.
        if (frames.length() <= needed) {
            frames.clear();
            extra.clear();
            job.nextFrameTime = -1.0f;
            return false;
        }
        if (c > 0) std::memcpy(job.currentValues.data, frames.range(k * c, c), size_t(c) * sizeof(float));
        move(frames, played, needed);
        move(extra, playedExtra, (k + 1) * e);
        const int64_t kept = int64_t(job.historyFrames) * c;
        if (played.length() >= kept) {
            const int64_t r = played.length() - kept;
            played.removeFront(r);
            // Converts the trimmed channel floats into the same number of extra frames: 104 floats
            // at c = 52 and e = 4 remove 8.
            if (c != 0) playedExtra.removeFront(r * e / c);
        }
        job.lastFrameTime = job.nextFrameTime + float(k) * job.frameInterval;
        job.nextFrameTime = job.lastFrameTime + job.frameInterval;
        return true;
    }

    // Takes and returns percent but works in fractions. A channel without an active remap passes
    // unchanged. The curve form blends linearly between samples: 60 with five samples gives x =
    // 2.4, so samples 2 and 3 mix at 0.4.
    float remapped(int32_t i, float value) const {
        const bool enabled = job.remapEnabled.data != nullptr && job.remapEnabled.length > 0 && job.remapEnabled.data[0];
        if (!enabled || job.channelRemaps.data == nullptr || i < 0 || i >= job.channelRemaps.length) return value;
        const BlendShapeRemap& remap = job.channelRemaps.data[i];
        if (!remap.enabled) return value;
        float v = value * 0.01f;
        if (remap.useCurve == 1) {
            const int32_t n = remap.curveLength;
            const int64_t s = remap.curveStart;
            if (n >= 1 && job.remapCurves.data != nullptr) {
                if (n == 1) {
                    v = at(job.remapCurves, s, "remapCurves");
                } else {
                    const float x = clamp01(v) * float(n - 1);
                    const int64_t j = truncClamped(std::floor(x), 0, n - 1);
                    const int64_t j1 = std::min<int64_t>(j + 1, n - 1);
                    const float a = at(job.remapCurves, s + j, "remapCurves");
                    v = a + (x - float(j)) * (at(job.remapCurves, s + j1, "remapCurves") - a);
                }
            }
            return clamp01(v) * 100.0f;
        }
        if (v < remap.low) return 0.0f;
        if (v > remap.high) return 100.0f;
        // Getting here with high not above low means both equal v, and the division below would be
        // by zero.
        if (remap.high <= remap.low) return v >= remap.high ? 100.0f : 0.0f;
        const float t = (v - remap.low) / (remap.high - remap.low);
        // Rounds down to steps: low 0.2, high 0.8, steps 4 and a value of 60 give t = 0.67, then 2
        // of 4, so 50.
        return std::floor(t * float(remap.steps)) / float(std::max(remap.steps, 1)) * 100.0f;
    }

    void setValue(int32_t i, float value) {
        writeChannel(stream, job.propertyHandles, job.propertyIndices, i, remapped(i, value));
    }

    // The zeros pass through the remap too, so a channel with a curve gets its first sample. The
    // negative time makes the next queue start at the clock's current value.
    void silence() {
        job.nextFrameTime = -1.0f;
        for (int32_t ch = 0; ch < c; ++ch) setValue(ch, 0.0f);
    }

    void advance() {
        if (frames.empty()) return silence();
        const float now = cell(job.time, "time");
        if (job.nextFrameTime < 0.0f) job.nextFrameTime = now;
        if (!readFrame(now)) return silence();
        // Only a look ahead: the frame stays queued until readFrame takes it.
        if (c > 0) std::memcpy(job.nextValues.data, frames.range(0, c), size_t(c) * sizeof(float));
        const float f = (now - job.lastFrameTime) / job.frameInterval;
        for (int32_t ch = 0; ch < c; ++ch) {
            const float a = clamp01(job.currentValues.data[ch]);
            const float b = clamp01(job.nextValues.data[ch]);
            setValue(ch, (a + f * (b - a)) * 100.0f);
        }
    }
};

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<BlendShapesAnimationJob*>(record);
    if (job.channelCount < 0) outOfRange("channelCount");
    if (job.extraCount < 0) outOfRange("extraCount");
    Player player{job, stream};
    if (!job.playing) {
        // Stopping drops everything queued and played but writes no channel and keeps the spring
        // constants.
        for (List<float>* list : {&player.frames, &player.pending, &player.extra, &player.pendingExtra, &player.played,
                                  &player.playedExtra})
            list->clear();
        return;
    }
    const int32_t c = job.channelCount;
    // The splice and playback steps index these arrays directly, so their lengths are checked
    // first.
    requireLength(job.currentValues, c, "currentValues");
    requireLength(job.nextValues, c, "nextValues");
    requireLength(job.transitionOffsets, c, "transitionOffsets");
    requireLength(job.transitionVelocities, c, "transitionVelocities");

    // The spring constants are computed once and kept in the record; a later change of half-life
    // has no effect until initialised is false again.
    if (!job.initialised) {
        job.damping = springDamping(job.transitionHalflife);
        job.dampingStep = job.damping * job.frameInterval;
        job.decay = springDecay(job.dampingStep);
        job.lastFrameTime = job.nextFrameTime = -1.0f;
        job.initialised = true;
    }
    // Acts while up to two frames are left, as interrupt needs two to measure the gap.
    if (player.frames.length() <= 2 * int64_t(c) && player.pending.empty()) player.autoInterrupt();
    bool& interruptRequested = cell(job.interruptRequested, "interruptRequested");
    if (interruptRequested) {
        interruptRequested = false;
        player.interrupt();
    }
    if (job.extraCount > 0) {
        const int64_t p = c > 0 ? player.pending.length() / c : 0;
        const int64_t q = player.pendingExtra.length() / job.extraCount;
        // Fills up missing extra frames with zeros so both pending lists cover the same frames: 30
        // against 10 at four values each adds 80.
        if (q < p) player.pendingExtra.appendZeros((p - q) * job.extraCount);
    }
    if (!player.pending.empty()) player.calculateTransitions();
    player.advance();
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(506cc325c742fa540f8000717a468b0e, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, true)
