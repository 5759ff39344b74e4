/*
 * Bends a hip, knee and ankle chain toward a target and returns two world-space turns without
 * touching a rig. The calf turn sets the hip-to-ankle distance by the law of cosines, and the
 * thigh turn then aims the bent leg. Callers must therefore apply the thigh turn to the calf as
 * well.
 */
#include "FootIKSolve.h"

namespace jobkernels::detail {

bool solveTwoBone(Vector3 hip, Vector3 knee, Vector3 ankle, Vector3 target, Vector3 kneeAxisWorld,
                  float softReachStartRatio, float weight, Quaternion& calfDelta, Quaternion& thighDelta) {
    calfDelta = thighDelta = kIdentity;
    const float u = length(knee - hip), l = length(ankle - knee);
    if (!(u >= 0.0001f) || !(l >= 0.0001f)) return false;
    const Vector3 t = ankle + (target - ankle) * weight;
    Vector3 v = t - hip;
    const float dist = length(v);
    if (!(dist >= 0.0001f)) return false;
    float reach = dist;
    const float s = (u + l) * softReachStartRatio;
    if (dist > s) {
        const float band = std::max(u + l - s, 0.0001f);
        // Past s the reach flattens out and stops at the full length u + l. With length 1.0 and
        // ratio 0.9, a distance of 1.0 gives 0.975, and 1.1 or more gives 1.0.
        const float x = std::min(dist - s, 2.0f * band);
        reach = s + x - x * x / (4.0f * band);
        v = v * (reach / dist);
    }
    if (!(dot(kneeAxisWorld, kneeAxisWorld) >= 1e-8f)) return false;
    const Vector3 hipToAnkle = ankle - hip;
    const float cosNow = clampf((u * u + l * l - dot(hipToAnkle, hipToAnkle)) / (2 * u * l), -1, 1);
    const float cosWanted = clampf((u * u + l * l - reach * reach) / (2 * u * l), -1, 1);
    calfDelta = rotationRadians(std::acos(cosNow) - std::acos(cosWanted), normalizeOrZero(kneeAxisWorld));
    const Vector3 newAnkle = knee + rotate(calfDelta, ankle - knee);
    const Vector3 reached = newAnkle - hip;
    // An ankle folded onto the hip has no direction to aim, so only the calf turn is returned.
    if (dot(reached, reached) < 1e-8f) return true;
    thighDelta = shortestRotation(reached, v);
    return true;
}

} // namespace jobkernels::detail
