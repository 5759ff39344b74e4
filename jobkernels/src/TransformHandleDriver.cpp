#include "TransformHandleDriver.h"

namespace jobkernels::detail {

DrivenTransform transform(const TransformHandleDriver& d, Vector3 s, Quaternion r) {
    const Quaternion basisInverse = inverse(d.basis);
    const Vector3 v = d.sourcePosition + rotate(d.sourceRotation, s);
    const Vector3 u = rotate(basisInverse, v);
    Vector3 position = d.targetPosition + mulComponents(d.positionWeights, rotate(d.targetRotation, u));
    if (d.downscalePosition) position = position * 0.01f;
    const Quaternion rotation = d.targetRotation * basisInverse * d.sourceRotation * r * d.basis;
    return {position, rotation};
}

namespace {

Quaternion loadQuaternion(const float* floats, int32_t bone) {
    Quaternion q;
    std::memcpy(&q, floats + 4 * int64_t(bone), sizeof q);
    return q;
}

} // namespace

void driveBones(const NativeArray<TransformHandleDriver>& drivers, const NativeArray<TransformStreamHandle>& targets,
                const BracketingFrames& frames, float f, const NativeArray<Quaternion>& blendedRotations,
                const NativeArray<Vector3>& blendedRootPosition, const Stream& stream) {
    const int32_t n = drivers.length;
    requireLength(drivers, n, "drivers");
    requireLength(targets, n, "targets");
    requireLength(blendedRotations, n, "blendedRotations");
    for (int32_t i = 0; i < n; ++i) {
        const Quaternion q =
            slerp(loadQuaternion(frames.fromRotations, i), loadQuaternion(frames.toRotations, i), f);
        blendedRotations.data[i] = q;
        Vector3 s;
        Quaternion r;
        if (i == 0) {
            const Vector3 p = lerp(frames.fromPosition, frames.toPosition, f);
            cell(blendedRootPosition, "blendedRootPosition") = p;
            changeBasisX(p, q, s, r);
        } else {
            r = changeBasisX(q);
            s = drivers.data[i].defaultLocalPosition;
        }
        const DrivenTransform out = transform(drivers.data[i], s, r);
        stream.setLocalPosition(targets.data[i], out.position);
        stream.setLocalRotation(targets.data[i], out.rotation);
    }
}

} // namespace jobkernels::detail
