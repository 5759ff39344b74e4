#pragma once

// The process-wide platform objects that the composition root makes once and
// hands to the app coordinator. Nothing reaches them through singletons; the
// analytics provider stays AnalyticsConfiguration::provider().

#include <functional>
#include <memory>

namespace lumora::platform {
class UserDefaults;
class SecureStore;
}  // namespace lumora::platform
namespace lumora::concurrencykit {
class Clock;
}

namespace lumora::core {

struct AppServices {
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<platform::SecureStore> secureStore;
    std::shared_ptr<concurrencykit::Clock> clock;
    // Ends the application once the current main-loop turn is over; the
    // application delegate sets it, tests record it.
    std::function<void()> quit;
};

}  // namespace lumora::core
