// Samples a stored baked motion at a normalized time and plays it onto the rig.
#include "TransformHandleDriver.h"

namespace jobkernels::detail {
namespace {

constexpr EngineFunction kBindings[] = {
    EngineFunction::BurstAbort,        EngineFunction::TransformResolve,  EngineFunction::TransformSetLocalPosition,
    EngineFunction::QuaternionSlerp,   EngineFunction::TransformSetLocalRotation, EngineFunction::MatrixTRS,
    EngineFunction::MatrixGetRotation, EngineFunction::QuaternionInverse,
};

Vector3 positionFrame(const List<float>& positions, int64_t frame) {
    const float* p = positions.range(3 * frame, 3);
    return {p[0], p[1], p[2]};
}

void copyRotations(const List<Quaternion>& rotations, int64_t frame, int32_t n, const NativeArray<Quaternion>& out,
                   const char* field) {
    requireLength(out, n, field);
    if (n > 0) std::memcpy(out.data, rotations.range(frame * n, n), size_t(n) * sizeof(Quaternion));
}

void processAnimation(void* record, Stream& stream) {
    auto& job = *static_cast<TransformHandleDriverJob*>(record);
    const List<float> positions(job.positions, "positions");
    if (positions.empty()) return;
    const float m = cell(job.normalizedTime, "normalizedTime");
    if (m < 0.0f || m > 1.0f) return;

    const int64_t k = std::max<int64_t>(positions.length() / 3 - 1, 0);
    const float u = m * float(k);
    const int64_t v = truncClamped(u, 0, k);
    const int64_t w = std::min(v + 1, k);

    const List<Quaternion> rotations(job.frameRotations, "frameRotations");
    const int32_t n = job.drivers.length;
    job.fromPosition = positionFrame(positions, v);
    copyRotations(rotations, v, n, job.fromRotations, "fromRotations");
    job.toPosition = positionFrame(positions, w);
    copyRotations(rotations, w, n, job.toRotations, "toRotations");
    if (n == 0) return;

    const float f = clamp01(u - float(v));
    const BracketingFrames frames{job.fromPosition, reinterpret_cast<const float*>(job.fromRotations.data),
                                  job.toPosition, reinterpret_cast<const float*>(job.toRotations.data)};
    driveBones(job.drivers, job.targets, frames, f, job.blendedRotations, job.blendedRootPosition, stream);
}

constexpr Bindings kJob{kBindings, int(std::size(kBindings))};

} // namespace
} // namespace jobkernels::detail

JOBKERNELS_ANIMATION_ENTRY(fe1c279aba578a09b9d7771650cb7a95, jobkernels::detail::kJob,
                           jobkernels::detail::processAnimation, false)
