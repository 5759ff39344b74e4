// IEEE 754 half precision: float to half rounds to nearest, ties to even
// (overflow to infinity, NaN kept); half to float is exact. Branch-free per
// element so that whole blocks vectorize.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace lum::mlmodel {

inline uint16_t floatToHalf(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u) return static_cast<uint16_t>(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu));
    if (magnitude >= 0x477ff000u) return static_cast<uint16_t>(sign | 0x7c00u);  // rounds past 65504
    if (magnitude < 0x38800000u) {
        // Subnormal half: add the magic that aligns the mantissa, rounding by the FPU.
        const float shifted = std::bit_cast<float>(magnitude) + 0.5f;
        return static_cast<uint16_t>(sign | (std::bit_cast<uint32_t>(shifted) - 0x3f000000u));
    }
    const uint32_t odd = (magnitude >> 13) & 1u;
    const uint32_t rounded = magnitude + 0xc8000fffu + odd;  // rebias exponent by -112, round
    return static_cast<uint16_t>(sign | (rounded >> 13));
}

inline float halfToFloat(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1fu;
    const uint32_t mantissa = half & 0x3ffu;
    if (exponent == 0) {
        const float value = static_cast<float>(mantissa) * 5.9604644775390625e-8f;  // 2^-24
        return std::bit_cast<float>(std::bit_cast<uint32_t>(value) | sign);
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

inline void floatsToHalves(const float* in, uint16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = floatToHalf(in[i]);
}

inline void halvesToFloats(const uint16_t* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = halfToFloat(in[i]);
}

}  // namespace lum::mlmodel
