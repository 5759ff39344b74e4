// The exception barrier of every export: no exception may reach the host.
// Each export's body is one call of `barrier`, which runs the work and turns
// anything thrown into the export's neutral result.
#pragma once

#include <cstdio>
#include <type_traits>
#include <utility>

namespace lum {

template <class R, class F>
R barrier(R neutral, F&& work) noexcept {
    try {
        return std::forward<F>(work)();
    } catch (...) {
        // Nothing crosses the C boundary: the neutral answer tells the caller it failed.
        return neutral;
    }
}

template <class F>
void barrier(F&& work) noexcept {
    try {
        std::forward<F>(work)();
    } catch (...) {
        std::fprintf(stderr, "[motionsynth] a call across the library boundary failed\n");
    }
}

}  // namespace lum

// Marks a symbol of the library's interface; everything else is hidden.
#define LUM_EXPORT __attribute__((visibility("default")))
