#pragma once

#include <chrono>
#include <thread>

namespace lumora::concurrencykit::testing {

// Polls `condition` while tasks run on other threads; false only if it never
// held within a generous bound (so a lost wake-up fails instead of hanging).
// It proves that something happens, never that something does not.
template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::yield();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

}  // namespace lumora::concurrencykit::testing
