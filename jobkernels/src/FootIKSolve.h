// The analytic two-bone leg solve with soft reach that both foot jobs use, and the yaw of a
// rotation about the vertical.
#pragma once

#include "GazeMath.h"

namespace jobkernels::detail {

bool solveTwoBone(Vector3 hip, Vector3 knee, Vector3 ankle, Vector3 target, Vector3 kneeAxisWorld,
                  float softReachStartRatio, float weight, Quaternion& calfDelta, Quaternion& thighDelta);

// 2·atan2(y, w) of d aligned to w ≥ 0, in radians; 0 when d has no yaw part.
inline float yawOf(Quaternion d) {
    if (d.w < 0) d = {-d.x, -d.y, -d.z, -d.w};
    if (d.y * d.y + d.w * d.w < 1e-12f) return 0.0f;
    return 2.0f * std::atan2(d.y, d.w);
}

} // namespace jobkernels::detail
