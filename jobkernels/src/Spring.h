// The critically damped spring shared by the transition jobs: damping from a half-life and
// the per-step decay, a cubic approximation of e^(−x).
#pragma once

#include <algorithm>

namespace jobkernels::detail {

// 2.7725887 is 4·ln 2.
inline float springDamping(float halflife) { return 2.7725887f / std::max(halflife, 0.00001f); }

inline float springDecay(float x) { return 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x); }

} // namespace jobkernels::detail
