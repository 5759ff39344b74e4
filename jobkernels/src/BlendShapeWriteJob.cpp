// Writes one stored frame of the 52 face channels, picked by a normalized position in a clip.
#include "BlendShapeChannels.h"
#include "jobkernels/BlendShapes.h"

namespace jobkernels::detail {
namespace {

// Picks a single frame from a flat list by normalized time and writes it to the stream without
// blending neighbours. A disabled job, a list shorter than one frame or a time outside 0 to 1
// leaves the channels as they were.
constexpr EngineFunction kBindings[] = {EngineFunction::BurstAbort, EngineFunction::PropertySetFloat,
                                        EngineFunction::PropertyResolve};

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<BlendShapeWriteJob*>(record);
    if (!job.enabled) return;
    const List<float> frames(job.frames, "frames");
    const float t = cell(job.normalizedTime, "normalizedTime");
    if (frames.length() < kBlendShapesCount || t < 0.0f || t > 1.0f) return;
    const int64_t count = frames.length() / kBlendShapesCount;
    // Scaling by count - 1 lets t = 1 reach the last frame. The fraction is cut off: 10 frames at
    // t = 0.5 give 4.5 and so frame 4.
    const int64_t k = truncClamped(double(t) * double(count - 1), 0, count - 1);
    const float* frame = frames.range(k * kBlendShapesCount, kBlendShapesCount);
    // Stored values are fractions and the stream takes percent, so 0.25 is written as 25.
    for (int32_t c = 0; c < kBlendShapesCount; ++c)
        writeChannel(stream, job.propertyHandles, job.propertyIndices, c, frame[c] * 100.0f);
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(7823fca55cca10971d340aa09d009ae2, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, false)
