#pragma once

// The push-to-talk state machine of the composer. Two inputs start a voice
// turn: the talk hotkey and the panel's microphone button. Held for 0.3 s
// either one listens until it is released; a shorter press of the microphone
// button listens until its next press, and a shorter press of the hotkey
// opens or closes the panel for typing. Pure: each event gives the ordered
// effects its owner carries out before the next event. Main thread only.

#include <iosfwd>
#include <variant>
#include <vector>

namespace lumora::composer {

// How a voice turn was started.
enum class ListeningKind { held, toggled };

// How a voice turn ends: submitted, or dropped.
enum class ListeningEnd { commit, cancel };

class ComposerPressCycle {
public:
    enum class Source { hotkey, micButton };

    struct Holding {
        Source source;
        bool operator==(const Holding&) const = default;
    };
    struct ListeningHeld {
        Source source;
        bool operator==(const ListeningHeld&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct ListeningToggled {
        bool operator==(const ListeningToggled&) const = default;
    };
    using State = std::variant<Holding, ListeningHeld, Idle, ListeningToggled>;

    struct Press {
        Source source;
        bool operator==(const Press&) const = default;
    };
    struct Release {
        Source source;
        bool operator==(const Release&) const = default;
    };
    struct HoldElapsed {
        bool operator==(const HoldElapsed&) const = default;
    };
    struct SendRequested {
        bool operator==(const SendRequested&) const = default;
    };
    // The panel went away: its window closed on its own, or Escape or a click outside.
    struct PanelClosed {
        bool operator==(const PanelClosed&) const = default;
    };
    // The composer lost its conversation.
    struct Unbound {
        bool operator==(const Unbound&) const = default;
    };
    using Event = std::variant<Press, Release, HoldElapsed, SendRequested, PanelClosed, Unbound>;

    struct StartListening {
        ListeningKind kind;
        bool operator==(const StartListening&) const = default;
    };
    struct StopListening {
        ListeningEnd end;
        bool operator==(const StopListening&) const = default;
    };
    struct StartHoldTimer {
        bool operator==(const StartHoldTimer&) const = default;
    };
    struct CancelHoldTimer {
        bool operator==(const CancelHoldTimer&) const = default;
    };
    struct TogglePanel {
        bool operator==(const TogglePanel&) const = default;
    };
    using Effect = std::variant<StartListening, StopListening, StartHoldTimer, CancelHoldTimer, TogglePanel>;

    const State& state() const noexcept { return state_; }

    // Updates the state and returns the effects in the order they must be
    // carried out; an ignored event returns none and changes nothing.
    std::vector<Effect> handle(const Event& event);

private:
    State state_ = Idle{};
};

std::ostream& operator<<(std::ostream& out, const ComposerPressCycle::State& state);
std::ostream& operator<<(std::ostream& out, const ComposerPressCycle::Event& event);
std::ostream& operator<<(std::ostream& out, const ComposerPressCycle::Effect& effect);

}  // namespace lumora::composer
