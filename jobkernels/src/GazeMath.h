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

namespace jobkernels::detail {

// Spherical interpolation the shorter way; normalized linear interpolation when the two are
// within a cosine of 0.9995.
inline Quaternion slerpShorter(Quaternion a, Quaternion b, float t) {
    float cosine = dot(a, b);
    if (cosine < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        cosine = -cosine;
    }
    if (cosine >= 0.9995f)
        return normalized({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
    const float angle = std::acos(clampf(cosine, -1, 1));
    const float s = std::sin(angle);
    const float wa = std::sin((1 - t) * angle) / s, wb = std::sin(t * angle) / s;
    return normalized({wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w});
}

// The shortest rotation from direction c to direction t; opposite directions turn half about
// an axis perpendicular to c (w is cos(π/2) in single precision).
inline Quaternion shortestRotation(Vector3 c, Vector3 t) {
    c = normalizeOrZero(c);
    t = normalizeOrZero(t);
    const float d = dot(c, t);
    if (d <= -0.999999f) {
        const float ax = std::fabs(c.x), ay = std::fabs(c.y), az = std::fabs(c.z);
        Vector3 k;
        if (ax <= ay && ax <= az) k = {1, 0, 0};
        else if (az < ay) k = {0, 0, 1};
        else k = {0, 1, 0};
        const Vector3 axis = normalizeOrZero(cross(c, k));
        return {axis.x, axis.y, axis.z, -4.371139e-08f};
    }
    const Vector3 axis = cross(c, t);
    return normalized({axis.x, axis.y, axis.z, 1 + d});
}

inline Quaternion rotationRadians(float radians, Vector3 unitAxis) {
    const float s = std::sin(radians * 0.5f);
    return {unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(radians * 0.5f)};
}

inline Quaternion rotationDegrees(float degrees, Vector3 unitAxis) { return rotationRadians(degrees / kDegreesPerRadian, unitAxis); }

inline float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

} // namespace jobkernels::detail
