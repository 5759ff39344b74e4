// Direction helpers of the gaze jobs: a normalize that gives zero for a zero vector, a clamped
// acos in degrees, and LookRotation(forward, up).
#pragma once

#include "Runtime.h"

namespace jobkernels::detail {

inline constexpr float kDegreesPerRadian = 57.29578f;

inline Vector3 normalizeOrZero(Vector3 v) {
    const float sq = dot(v, v);
    if (!(sq > 1.1754944e-38f)) return {0, 0, 0};
    return v * (1.0f / std::sqrt(sq));
}

inline float acosDegrees(float cosine) { return std::acos(clampf(cosine, -1.0f, 1.0f)) * kDegreesPerRadian; }

// Local z is forward, x is normalize(cross(up, forward)), y is cross(forward, x).
inline Quaternion lookRotation(Vector3 forward, Vector3 up) {
    const Vector3 z = normalizeOrZero(forward);
    const Vector3 x = normalizeOrZero(cross(up, z));
    const Vector3 y = cross(z, x);
    return quaternionFromBasis(x, y, z);
}

inline float sign(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

// The job's 32-bit xorshift generator.
inline uint32_t xorshift(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A draw in [0, 1): the old state's top 23 bits as the mantissa of a number in [1, 2), minus 1.
inline float nextRandom(uint32_t& state) {
    const uint32_t old = state;
    state = xorshift(state);
    const uint32_t bits = 0x3F800000u | (old >> 9);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

} // namespace jobkernels::detail
