#pragma once

// Runs a test's main executor until `done` holds, for what reaches it from
// other threads (the audio engine, the camera, the HTTP session); false once
// `bound` has passed.

#include <chrono>
#include <functional>

#include "ConcurrencyKit/Executor.h"

namespace lumora::sidemenu::testing {

inline bool runMainUntil(concurrencykit::ManualExecutor& main, const std::function<bool()>& done,
                         std::chrono::seconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    main.runUntilIdle();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        main.runOneWaiting(std::chrono::milliseconds(20));
        main.runUntilIdle();
    }
    return true;
}

}  // namespace lumora::sidemenu::testing
