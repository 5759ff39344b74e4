#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "FernhollowLogger/LogLevel.h"
#include "FernhollowLogger/LoggerSystem.h"

namespace lumora::fernhollowlogger {

// A callable that produces a message text. It is called only when the level passes.
template <class F>
concept MessageFunction = std::invocable<F&> && std::convertible_to<std::invoke_result_t<F&>, std::string>;

// Logs under one category through the process-wide hub, which it looks up at
// every call: a logger made before the bootstrap logs to the bootstrapped
// providers afterwards. Immutable, so copies are interchangeable.
//
//     Logger log("Login");
//     log.warning([&] { return "token refresh failed: " + reason; });
class Logger {
public:
    explicit Logger(std::string category);

    const std::string& category() const noexcept { return category_; }

    // A message that does not pass the level costs one atomic load: `message`
    // is not called and nothing is allocated. Otherwise `message` runs on the
    // calling thread and the text is queued for the providers; the call never
    // waits for them and never fails (a throwing `message` drops the message).
    template <MessageFunction F>
    void log(LogLevel level, F&& message) const noexcept {
        try {
            LoggerSystem& hub = LoggerSystem::shared();
            if (!hub.passes(level)) return;
            hub.deliver(level, category_, std::string(std::invoke(message)));
        } catch (...) {
            // Logging has no failure path.
        }
    }

    template <MessageFunction F>
    void trace(F&& message) const noexcept { log(LogLevel::trace, std::forward<F>(message)); }
    template <MessageFunction F>
    void debug(F&& message) const noexcept { log(LogLevel::debug, std::forward<F>(message)); }
    template <MessageFunction F>
    void info(F&& message) const noexcept { log(LogLevel::info, std::forward<F>(message)); }
    template <MessageFunction F>
    void warning(F&& message) const noexcept { log(LogLevel::warning, std::forward<F>(message)); }
    template <MessageFunction F>
    void error(F&& message) const noexcept { log(LogLevel::error, std::forward<F>(message)); }
    template <MessageFunction F>
    void critical(F&& message) const noexcept { log(LogLevel::critical, std::forward<F>(message)); }

private:
    std::string category_;
};

}  // namespace lumora::fernhollowlogger
