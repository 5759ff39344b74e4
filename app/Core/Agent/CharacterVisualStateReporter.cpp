/*
 * Reduces a rendered scene to four flags and reports them through a coroutine the caller supplies.
 * The scene and state methods only record what changed, and those that can make a report due yield
 * a wake. loop() consumes the wakes and asks due() what to send, again after each success until
 * nothing is left. sent_ holds the last state whose report succeeded; mustResend_ overrides the
 * comparison with it. run() hands out the wake stream once, so there is one loop and one report in
 * flight.
 */
#include "Core/Agent/CharacterVisualStateReporter.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "CloudflareAgents/AgentRecords.h"
#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/UntrustedText.h"

namespace lumora::core {

using concurrencykit::Task;

CharacterVisualState CharacterVisualState::from(const renderingcontracts::SceneVisualState& sceneState,
                                                std::optional<CharacterTheme::Kind> themeKind) {
    const auto& body = sceneState.activeBodyAnimationStates;
    const auto& effects = sceneState.activeAnimatorEffects;
    CharacterVisualState state;
    state.popcorn = std::find(body.begin(), body.end(), "popcorn") != body.end();
    // "dance" and "dance_spin" count as dancing, "dancer" does not.
    state.dancing = std::any_of(body.begin(), body.end(), [](const std::string& name) {
        return name == "dance" || name.starts_with("dance_");
    });
    state.speaking = sceneState.isSpeaking || std::find(effects.begin(), effects.end(), "speaking") != effects.end();
    // An empty themeKind compares unequal to halloween, so a scene without a theme gives false.
    state.halloween = themeKind == CharacterTheme::Kind::halloween;
    return state;
}

void to_json(nlohmann::json& json, const CharacterVisualState& state) {
    json = nlohmann::json{
        {"popcorn", state.popcorn}, {"dancing", state.dancing}, {"speaking", state.speaking}, {"halloween", state.halloween}};
}

std::shared_ptr<CharacterVisualStateReporter> CharacterVisualStateReporter::make() {
    return std::make_shared<CharacterVisualStateReporter>(Token{});
}

CharacterVisualStateReporter::CharacterVisualStateReporter(Token) {
    concurrencykit::assertMainThread();
    // Wakes not yet consumed collapse into one.
    auto pair = concurrencykit::makeStream<Wake>(concurrencykit::BufferingPolicy::bufferingNewest(1));
    wakeups_.emplace(std::move(pair.stream));
    wake_ = pair.continuation;
}

CharacterVisualStateReporter::~CharacterVisualStateReporter() { wake_.finish(); }

void CharacterVisualStateReporter::selectScene(const std::string& sceneId) {
    if (selectedSceneId_ == sceneId) return;
    selectedSceneId_ = sceneId;
    // A state shown by another scene must not be reported for the new selection. If the new
    // selection is already loaded, the shown state is kept.
    if (loadedSceneId_ != sceneId) shown_.reset();
    wake();
}

void CharacterVisualStateReporter::sceneDidLoad(const std::string& sceneId) {
    loadedSceneId_ = sceneId;
    wake();
}

void CharacterVisualStateReporter::sceneDidUnload(const std::string& sceneId) {
    // An unload that arrives after another scene has loaded is ignored, so it cannot clear the
    // newer scene's state.
    if (loadedSceneId_ != sceneId) return;
    // No wake is needed here: without a loaded scene due() returns nothing.
    loadedSceneId_.reset();
    shown_.reset();
}

void CharacterVisualStateReporter::setShown(const CharacterVisualState& state) {
    shown_ = state;
    wake();
}

void CharacterVisualStateReporter::requestResend() {
    // Stays set until due() yields a state, so a request made before the selected scene has loaded
    // is kept.
    mustResend_ = true;
    wake();
}

std::optional<CharacterVisualState> CharacterVisualStateReporter::due() const {
    if (!selectedSceneId_ || selectedSceneId_ != loadedSceneId_ || !shown_) return std::nullopt;
    // sent_ starts empty, which differs from every shown state, so the first one goes out. If
    // sent_ and shown_ both have only dancing set, nothing is due unless mustResend_ is set.
    if (mustResend_ || sent_ != shown_) return shown_;
    return std::nullopt;
}

Task<void> CharacterVisualStateReporter::run(Report report) {
    // The stream was taken by an earlier call, so this task finishes at once.
    if (!wakeups_) return []() -> Task<void> { co_return; }();
    auto wakeups = std::move(*wakeups_);
    wakeups_.reset();
    return loop(weak_from_this(), std::move(wakeups), std::move(report));
}

Task<void> CharacterVisualStateReporter::loop(std::weak_ptr<CharacterVisualStateReporter> weak, concurrencykit::AsyncStream<Wake> wakeups,
                                              Report report) {
    while (co_await wakeups.next()) {
        for (;;) {
            std::optional<CharacterVisualState> state;
            {
                // The strong reference must end with this block; held across the await below, it
                // would keep the reporter alive after its owner let go.
                const auto self = weak.lock();
                if (!self) co_return;
                state = self->due();
                if (!state) break;
                // Cleared before the await, so a resend requested while the report is in flight is
                // not lost.
                self->mustResend_ = false;
            }
            std::exception_ptr failure;
            try {
                co_await report(*state);
            } catch (...) {
                failure = std::current_exception();
            }
            // The reporter may have been destroyed during the await, so its members, the logger
            // included, are reached only after locking again.
            const auto self = weak.lock();
            if (!self) co_return;
            if (!failure) {
                // A state set while the report was in flight goes out right after it.
                self->sent_ = state;
                continue;
            }
            try {
                std::rethrow_exception(failure);
            } catch (const cloudflareagents::AgentRPCError& error) {
                if (error.kind() != cloudflareagents::AgentRPCError::Kind::notConnected)
                    self->logger_.warning([&] { return std::string("Visual state report failed: ") + fernhollowlogger::untrusted(error.what()); });
            } catch (...) {
                self->logger_.warning([text = fernhollowlogger::describeCurrentException()] {
                    return "Visual state report failed: " + fernhollowlogger::untrusted(text);
                });
            }
            // sent_ is unchanged after a failure, so a state that differs from it is still due at
            // the next wake; retrying here would spin.
            break;
        }
    }
}

}  // namespace lumora::core
