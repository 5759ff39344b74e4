#pragma once

// Turns an exception the audio platform layer raises (AudioException) into
// an error value, so a refused graph or node call never unwinds through the
// engine. Exceptions of every other kind pass through untouched.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumora::audioutils {

// The error a trapped exception becomes.
class TrappedError : public std::runtime_error {
public:
    static constexpr const char* domain = "AudioExceptionInterop.NSException";
    static constexpr const char* localizedDescriptionKey = "NSLocalizedDescription";
    static constexpr const char* nameKey = "ExceptionName";
    static constexpr int code = 1;
    // What the description is when the exception gave no reason.
    static constexpr const char* noReasonText = "An audio platform exception was raised without a reason.";

    explicit TrappedError(std::map<std::string, std::string> userInfo);
    const std::map<std::string, std::string>& userInfo() const noexcept { return userInfo_; }
    const std::string& localizedDescription() const { return userInfo_.at(localizedDescriptionKey); }

private:
    std::map<std::string, std::string> userInfo_;
};

class ExceptionTrap {
public:
    // Clears `error`, runs `block` and returns true; when the block raises an
    // AudioException, returns false and stores the error in `error` (if given).
    static bool tryExecute(const std::function<void()>& block, std::optional<TrappedError>* error) noexcept(false);

    // Runs `body`; a trapped exception is thrown as TrappedError.
    template <class F>
    static auto run(F&& body) -> decltype(body()) {
        using R = decltype(body());
        std::optional<TrappedError> error;
        if constexpr (std::is_void_v<R>) {
            if (!tryExecute([&] { body(); }, &error)) throw *error;
        } else {
            std::optional<R> result;
            if (!tryExecute([&] { result.emplace(body()); }, &error)) throw *error;
            return std::move(*result);
        }
    }
};

}  // namespace lumora::audioutils
