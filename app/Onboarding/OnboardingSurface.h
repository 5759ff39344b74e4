#pragma once

// The first-run flow's unit in the window layer: it decides from a per-user
// flag whether a signed-in user still has to go through the flow, builds an
// onboarding session whenever the flow has to be shown and asks for the
// onboarding window, keeps the character window beside it, moves the flow on
// after a sign-in, records completion and hands the window coordinator the
// active phase. Closing the window by hand before the end quits. Main thread
// only; every action it hands out holds its target weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "CoreBase/CharacterArt.h"
#include "Onboarding/AIConsentStep.h"
#include "Onboarding/HotkeysAudio.h"
#include "Onboarding/HotkeysStepModel.h"
#include "Onboarding/OnboardingAnalytics.h"
#include "Onboarding/VideoStepModel.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::audioengine {
class AudioEngine;
}
namespace lumora::windowsystem {
class ManagedWindow;
}

namespace lumora::onboarding {

class OnboardingCoordinator;

// The built-in onboarding character: the chip shows its art.
inline constexpr std::string_view onboardingCharacterAssetId = "asset-ivy";

// The completion flags, "onboardingComplete." and the user id: only ever
// written true or removed; anything but a stored true reads as not complete.
class OnboardingState {
public:
    explicit OnboardingState(std::shared_ptr<platform::UserDefaults> defaults = platform::standardUserDefaults());

    static std::string key(std::string_view userID);
    bool isComplete(std::string_view userID) const;
    void markComplete(std::string_view userID);
    void reset(std::string_view userID);
    // sessionActive carrying `main` when the user's flag is set, else sessionPending.
    windowmanagement::AppPhase phaseFor(const api::SessionCredentials& credentials,
                                        const std::shared_ptr<ui::MainCoordinator>& main) const;
    const std::shared_ptr<platform::UserDefaults>& defaults() const noexcept { return defaults_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

class OnboardingSurface final : public windowmanagement::LoginCompletionHandler,
                                public std::enable_shared_from_this<OnboardingSurface> {
public:
    using AppPhase = windowmanagement::AppPhase;

    struct Session {
        // A fresh UUID per session: the window's content is keyed by it.
        std::string id;
        std::shared_ptr<OnboardingCoordinator> coordinator;
        std::shared_ptr<HotkeysStepModel> hotkeysModel;
        std::shared_ptr<HotkeysAudio> hotkeysAudio;
    };

    // What the sessions are made with; every member has the application's default.
    struct Environment {
        // The flags' store; none: the standard one.
        std::shared_ptr<platform::UserDefaults> defaults;
        // The application's first window with this identifier, as the window
        // layer drives it; none while it is not shown.
        std::function<std::shared_ptr<windowsystem::ManagedWindow>(std::string_view id)> findWindow;
        // The consent step's store and channel; none: the flags' store and the build's channel.
        AIConsentStep::ChannelSource distributionChannel;
        // The video step's address source and developer flag; none: the remote key.
        VideoStepModel::ConfigSource videoConfig;
        std::optional<bool> developerBuild;
        // The hotkey test's actions; none: the shared bindings and the settings link.
        HotkeysStepModel::InstallHotkey installHotkey;
        std::function<void()> openSystemSettings;
        std::shared_ptr<platform::ApplicationActivation> activation;
        // The scripted reply of a session; none: one over the compiled-in clips.
        std::function<std::shared_ptr<OnboardingScriptedReplying>()> makeScriptedReply;
        // Where the step models and the surface's tasks run and how they are timed;
        // none: the main thread and the system clock.
        std::shared_ptr<concurrencykit::Executor> executor;
        std::shared_ptr<concurrencykit::Clock> clock;
    };

    static std::shared_ptr<OnboardingSurface> make(Environment environment = {});
    OnboardingSurface(Environment environment, int);
    ~OnboardingSurface() override;

    // AppSurface
    void attach(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator) override;
    void start() override {}
    void stop() override;
    void phaseDidChange(const AppPhase& phase) override;
    void sessionWillEnd(const std::string& userID, windowmanagement::SessionEndReason reason) override;
    // LoginCompletionHandler
    void handleLoginCompletion(const api::SessionCredentials& credentials) override;

    // sessionActive when the user's flag is set, else sessionPending; nothing else happens.
    AppPhase decidePhase(const api::SessionCredentials& credentials,
                         const std::shared_ptr<ui::MainCoordinator>& main) const;
    // decidePhase for the window coordinator's parameters; it outlives the surface.
    windowmanagement::WindowCoordinator::PhaseDecider phaseDecider() const;

    // The window's content was shown, or is no longer shown.
    void windowDidAppear();
    void windowDidDisappear();

    // Observable: a new session, and a real change of the window request.
    const std::optional<Session>& session() const noexcept { return session_; }
    const std::optional<std::string>& windowRequest() const noexcept { return windowRequest_; }
    const std::optional<std::string>& closingSessionID() const noexcept { return closingSessionID_; }
    const OnboardingState& onboardingState() const noexcept { return state_; }
    const std::optional<OnboardingAnalytics>& onboardingAnalytics() const noexcept { return analytics_; }
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

    // The character-art action and the permission action of the sessions.
    core::CharacterArt characterArt() const;
    static concurrencykit::Task<bool> requestMicrophone();

    static constexpr double characterWidth = 592;
    static constexpr double characterHeight = 700;
    // How far the character window reaches over the onboarding window's right edge.
    static constexpr double characterOverlap = 250;

private:
    void startSession(std::shared_ptr<core::LoginViewModelType> loginViewModel, OnboardingStepID startStep);
    void closeWindow();
    void linkOnboardingWindow();
    void completeFlow();
    void setSession(std::optional<Session> session);
    void setWindowRequest(std::optional<std::string> request);
    std::shared_ptr<windowmanagement::WindowCoordinator> windowCoordinator() const { return coordinator(); }

    Environment environment_;
    OnboardingState state_;
    std::optional<OnboardingAnalytics> analytics_;
    // Declared before the session so it outlives the session's meter.
    std::shared_ptr<audioengine::AudioEngine> attachedEngine_;
    std::shared_ptr<ScriptedReplyRenderer> renderer_;
    std::optional<Session> session_;
    std::optional<std::string> windowRequest_;
    std::optional<std::string> closingSessionID_;
    concurrencykit::ChangeObservers observers_;
};

// Where the character window goes beside the onboarding window `frame`
// (bottom-left coordinates): overlapping its right edge by 250 and centred
// on it vertically, kept inside `visible` when the window is on a screen.
windowsystem::Rect characterFrameBeside(const windowsystem::Rect& frame, const std::optional<windowsystem::Rect>& visible);

// The scripted reply's renderer over the window coordinator's forwarders,
// holding it weakly: without it, speech goes nowhere and the events end.
class WindowCoordinatorSpeech final : public ScriptedReplyRenderer {
public:
    explicit WindowCoordinatorSpeech(std::weak_ptr<windowmanagement::WindowCoordinator> coordinator)
        : coordinator_(std::move(coordinator)) {}
    void appendSpeechAudio(const std::string& id, const std::vector<float>& samples) override;
    void completeSpeech(const std::string& id) override;
    void interruptInference() override;
    concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> renderingEvents() override;

private:
    std::weak_ptr<windowmanagement::WindowCoordinator> coordinator_;
};

}  // namespace lumora::onboarding
