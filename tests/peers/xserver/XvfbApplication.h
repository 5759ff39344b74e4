#pragma once

// For Qt widget tests on the shared Xvfb (their main is XvfbApplicationMain).

#include <chrono>
#include <functional>

namespace lumora::peers {

// Runs the Qt event loop until `done` holds; false once `bound` has passed.
bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20));

}  // namespace lumora::peers
