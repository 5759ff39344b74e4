// Copies property values, two extra bone rotations and the pose out of the stream.
#include "Runtime.h"
#include "jobkernels/Poses.h"

namespace jobkernels::detail {
namespace {

// Every engine function that capture can reach through Stream belongs in this list, because the
// entry refuses to run while a listed slot is null and does not look at unlisted ones. The two
// resolve functions serve handles whose binding is out of date.
constexpr EngineFunction kCaptureBindings[] = {
    EngineFunction::BurstAbort,       EngineFunction::TransformResolve,          EngineFunction::PropertyResolve,
    EngineFunction::PropertyGetFloat, EngineFunction::TransformGetLocalRotation, EngineFunction::TransformGetLocalPosition,
};

void capture(void* record, Stream& stream) {
    auto& job = *static_cast<PoseCaptureJob*>(record);
    if (job.captureProperties) {
        const int32_t p = std::max(job.propertyIndices.length, 0);
        requireLength(job.propertyValues, p, "propertyValues");
        // The output is packed by i, not by handle number: propertyIndices {7, 2} puts the value
        // of handle 7 in propertyValues[0] and that of handle 2 in propertyValues[1].
        for (int32_t i = 0; i < p; ++i)
            job.propertyValues.data[i] =
                stream.getFloat(at(job.propertyHandles, at(job.propertyIndices, i, "propertyIndices"), "propertyHandles"));
    }
    if (job.captureExtraBones) {
        requireLength(job.extraRotations, 2, "extraRotations");
        job.extraRotations.data[0] = stream.localRotation(job.extraBoneA);
        job.extraRotations.data[1] = stream.localRotation(job.extraBoneB);
    }
    if (job.bones.data != nullptr && job.bones.length > 0) {
        requireLength(job.rotations, job.bones.length, "rotations");
        // The first bone acts as the root: it is the one bone whose local position is kept.
        cell(job.rootPosition, "rootPosition") = stream.localPosition(job.bones.data[0]);
        for (int32_t i = 0; i < job.bones.length; ++i) job.rotations.data[i] = stream.localRotation(job.bones.data[i]);
    }
}

constexpr Bindings kCapture{kCaptureBindings, int(std::size(kCaptureBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(d88da09242a5d10253d48e27a3a09bb2, jobkernels::detail::kCapture, jobkernels::detail::capture, false)
