#pragma once

// What a media toggle shows: its source is off, starting, on, or failed with a
// message. Equal when the case is the same and, for a failure, the message too.

#include <optional>
#include <string>
#include <utility>

namespace lumora::ui {

class MediaButtonState {
public:
    enum class Kind { inactive, preparing, active, failed };

    static MediaButtonState inactive() { return MediaButtonState(Kind::inactive, {}); }
    static MediaButtonState preparing() { return MediaButtonState(Kind::preparing, {}); }
    static MediaButtonState active() { return MediaButtonState(Kind::active, {}); }
    static MediaButtonState failed(std::string message) { return MediaButtonState(Kind::failed, std::move(message)); }

    Kind kind() const noexcept { return kind_; }
    bool isActive() const noexcept { return kind_ == Kind::active; }
    bool isPreparing() const noexcept { return kind_ == Kind::preparing; }
    // The failure's message; empty in every other state (the error shake watches it).
    std::optional<std::string> failureMessage() const {
        if (kind_ != Kind::failed) return std::nullopt;
        return message_;
    }

    friend bool operator==(const MediaButtonState&, const MediaButtonState&) = default;

private:
    MediaButtonState(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;  // empty unless failed
};

// Which of the button's three colours the symbol takes.
enum class MediaSymbolColor { inactive, active, error };

constexpr MediaSymbolColor mediaSymbolColor(MediaButtonState::Kind kind) noexcept {
    switch (kind) {
    case MediaButtonState::Kind::active: return MediaSymbolColor::active;
    case MediaButtonState::Kind::failed: return MediaSymbolColor::error;
    case MediaButtonState::Kind::inactive:
    case MediaButtonState::Kind::preparing: break;
    }
    return MediaSymbolColor::inactive;
}

// The button as a state machine: the press is refused while starting, and each
// change to an unequal state (a new failure message counts) asks for the
// selection feedback once.
class MediaToggleModel {
public:
    explicit MediaToggleModel(MediaButtonState initial = MediaButtonState::inactive()) : state_(std::move(initial)) {}

    const MediaButtonState& state() const noexcept { return state_; }
    bool isEnabled() const noexcept { return !state_.isPreparing(); }
    bool isTinted() const noexcept { return state_.isActive(); }
    bool pulses() const noexcept { return state_.isPreparing(); }
    MediaSymbolColor symbolColor() const noexcept { return mediaSymbolColor(state_.kind()); }

    // Returns whether the state changed, i.e. whether to play the selection feedback.
    bool setState(MediaButtonState next) {
        if (next == state_) return false;
        state_ = std::move(next);
        return true;
    }

private:
    MediaButtonState state_;
};

}  // namespace lumora::ui
