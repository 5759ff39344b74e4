#pragma once

// What the audio platform layer throws when it refuses a call outright (a
// graph connection of incompatible formats, a node used before it is
// attached). Callers that must not unwind turn it into an error value.

#include <exception>
#include <optional>
#include <string>

namespace lumora::platform::audio {

class AudioException : public std::exception {
public:
    AudioException(std::string name, std::optional<std::string> reason)
        : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + (reason_ ? ": " + *reason_ : "")) {}

    const std::string& name() const noexcept { return name_; }
    const std::optional<std::string>& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string name_;
    std::optional<std::string> reason_;
    std::string what_;
};

}  // namespace lumora::platform::audio
