/*
 * Decides what a press of the hotkey or the microphone button means, as a state machine over idle,
 * holding, held listening and toggled listening. Each event may change the state and gives back a
 * list of effects; nothing is performed here, so the caller has to carry the effects out. An event
 * the current state has no use for leaves the state alone and returns an empty list. The stream
 * operators at the end write states, events and effects as short words.
 */
#include "Composer/ComposerPressCycle.h"

#include <ostream>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::composer {

namespace presscycle {

// Merges several lambdas into one visitor. A variant alternative that no lambda accepts stops the
// build, so a new state, event or effect must also be given its text.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

using Cycle = ComposerPressCycle;

const char* sourceName(Cycle::Source source) { return source == Cycle::Source::hotkey ? "hotkey" : "micButton"; }

// The two events that end a cycle without committing anything. Both are treated alike in each
// state.
bool isDismissal(const Cycle::Event& event) {
    return std::holds_alternative<Cycle::PanelClosed>(event) || std::holds_alternative<Cycle::Unbound>(event);
}

}  // namespace presscycle

std::vector<ComposerPressCycle::Effect> ComposerPressCycle::handle(const Event& event) {
    concurrencykit::assertMainThread();
    using presscycle::isDismissal;
    std::vector<Effect> effects;
    // Only a press starts a cycle. A release or an elapsed hold that arrives late, after the cycle
    // has ended, is dropped here.
    if (std::holds_alternative<Idle>(state_)) {
        if (const auto* press = std::get_if<Press>(&event)) {
            state_ = Holding{press->source};
            effects = {StartHoldTimer{}};
        }
    } else if (const auto* holding = std::get_if<Holding>(&state_)) {
        // Copied out because `holding` points into `state_`, and the assignments below destroy
        // what it points to.
        const Source source = holding->source;
        const auto* release = std::get_if<Release>(&event);
        // The timer has already run out, so no effect cancels it.
        if (std::holds_alternative<HoldElapsed>(event)) {
            state_ = ListeningHeld{source};
            effects = {StartListening{ListeningKind::held}};
        } else if (release && release->source == source) {
            // Released before the hold elapsed, so this was a short press. For the hotkey, press
            // and release give startHoldTimer, then cancelHoldTimer and togglePanel, with no
            // listening at all. For the microphone button the release starts listening that goes
            // on without a finger on it. A release of the other source matches no branch and the
            // hold continues.
            if (source == Source::hotkey) {
                state_ = Idle{};
                effects = {CancelHoldTimer{}, TogglePanel{}};
            } else {
                state_ = ListeningToggled{};
                effects = {CancelHoldTimer{}, StartListening{ListeningKind::toggled}};
            }
        } else if (isDismissal(event)) {
            // Listening has not begun, so the timer is all there is to stop.
            state_ = Idle{};
            effects = {CancelHoldTimer{}};
        }
    } else if (const auto* held = std::get_if<ListeningHeld>(&state_)) {
        const auto* release = std::get_if<Release>(&event);
        // Only the source that began the hold can end it by release: with the hotkey held, letting
        // go of the microphone button changes nothing. A send request commits as well, and the
        // release that follows it then finds the idle state.
        if ((release && release->source == held->source) || std::holds_alternative<SendRequested>(event)) {
            state_ = Idle{};
            effects = {StopListening{ListeningEnd::commit}};
        } else if (isDismissal(event)) {
            state_ = Idle{};
            effects = {StopListening{ListeningEnd::cancel}};
        }
    } else {  // listening toggled
        const auto* press = std::get_if<Press>(&event);
        // Here a press ends listening, not a release, and only one of the microphone button; the
        // hotkey has no effect. The release after that press arrives in the idle state and does
        // nothing, so it cannot start a new round.
        if ((press && press->source == Source::micButton) || std::holds_alternative<SendRequested>(event)) {
            state_ = Idle{};
            effects = {StopListening{ListeningEnd::commit}};
        } else if (isDismissal(event)) {
            // Dismissal cancels where a press or a send request would commit.
            state_ = Idle{};
            effects = {StopListening{ListeningEnd::cancel}};
        }
    }
    return effects;
}

std::ostream& operator<<(std::ostream& out, const ComposerPressCycle::State& state) {
    using C = ComposerPressCycle;
    using presscycle::sourceName;
    std::visit(presscycle::Overloaded{
                   [&](const C::Holding& s) { out << "holding(" << sourceName(s.source) << ")"; },
                   [&](const C::ListeningHeld& s) { out << "listeningHeld(" << sourceName(s.source) << ")"; },
                   [&](const C::Idle&) { out << "idle"; },
                   [&](const C::ListeningToggled&) { out << "listeningToggled"; },
               },
               state);
    return out;
}

std::ostream& operator<<(std::ostream& out, const ComposerPressCycle::Event& event) {
    using C = ComposerPressCycle;
    using presscycle::sourceName;
    std::visit(presscycle::Overloaded{
                   [&](const C::Press& e) { out << "press(" << sourceName(e.source) << ")"; },
                   [&](const C::Release& e) { out << "release(" << sourceName(e.source) << ")"; },
                   [&](const C::HoldElapsed&) { out << "holdElapsed"; },
                   [&](const C::SendRequested&) { out << "sendRequested"; },
                   [&](const C::PanelClosed&) { out << "panelClosed"; },
                   [&](const C::Unbound&) { out << "unbound"; },
               },
               event);
    return out;
}

std::ostream& operator<<(std::ostream& out, const ComposerPressCycle::Effect& effect) {
    using C = ComposerPressCycle;
    std::visit(presscycle::Overloaded{
                   [&](const C::StartListening& e) {
                       out << "startListening(" << (e.kind == ListeningKind::held ? "held" : "toggled") << ")";
                   },
                   [&](const C::StopListening& e) {
                       out << "stopListening(" << (e.end == ListeningEnd::commit ? "commit" : "cancel") << ")";
                   },
                   [&](const C::StartHoldTimer&) { out << "startHoldTimer"; },
                   [&](const C::CancelHoldTimer&) { out << "cancelHoldTimer"; },
                   [&](const C::TogglePanel&) { out << "togglePanel"; },
               },
               effect);
    return out;
}

}  // namespace lumora::composer
