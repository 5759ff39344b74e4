/*
 * Drives the first-run window from the app's phase: logged out starts a session that includes the
 * sign-in, a pending session starts or equips the hotkey test, and an active one closes the
 * window. Each session pairs a fresh OnboardingCoordinator with its hotkey model and audio.
 * Finishing the flow stores the user's completion flag and sets the active phase, which comes back
 * through phaseDidChange() as a request to close. On that path session_ stays until
 * windowDidDisappear() confirms that the window has gone.
 */
#include "Onboarding/OnboardingSurface.h"

#include <algorithm>

#include "API/SessionCredentials.h"
#include "ConcurrencyKit/Continuation.h"
#include "Analytics/Analytics.h"
#include "AudioEngine/AudioEngine.h"
#include "AudioEngineCore/AudioDevice.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Analytics/MicrophoneAnalytics.h"
#include "Core/Characters/CharacterStore.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/FreeMemory.h"
#include "Foundation/UUID.h"
#include "Onboarding/BotReplyReveal.h"
#include "Onboarding/OnboardingClips.h"
#include "Onboarding/OnboardingCoordinator.h"
#include "Onboarding/SignInStepModel.h"
#include "MainSession/MainCoordinator.h"
#include "WindowManagement/AppWindows.h"
#include "WindowSystem/ManagedWindow.h"

namespace lumora::onboarding {

namespace ck = concurrencykit;
using Kind = windowmanagement::AppPhase::Kind;
using windowmanagement::WindowCoordinator;

namespace onboardingsurface {

// Awaits the session's first step, unless the session went first.
ck::Task<void> startCoordinator(std::weak_ptr<OnboardingCoordinator> weak) {
    // The locked pointer lives until start() has finished, so the session cannot vanish halfway
    // through entering its step.
    if (auto coordinator = weak.lock()) co_await coordinator->start();
}

// Resumes once the coordinator has applied the signed-in user's phase (the
// sign-in is stored first, so this comes on a later turn), or at once when
// it already has. False when the coordinator went meanwhile.
ck::Task<bool> sessionPhaseApplied(std::weak_ptr<WindowCoordinator> weak) {
    {
        // Scoped so that no strong reference is held across the wait below; otherwise this task
        // would itself keep the coordinator alive.
        const auto coordinator = weak.lock();
        if (!coordinator) co_return false;
        if (coordinator->phase().isSession()) co_return true;
    }
    std::optional<ck::ChangeObservers::Token> token;
    try {
        co_await ck::withContinuation<void>([&](ck::Continuation<void> resume) {
            const auto coordinator = weak.lock();
            if (!coordinator) {
                // Resuming lets the lookup after the wait find the coordinator gone and return
                // false.
                resume.resume();
                return;
            }
            // The token sits outside the lambda because the observer is removed after the resume,
            // not from within its own call. Leaving loggedOut for any other phase ends the wait;
            // the last line then decides whether that phase is a session.
            token = coordinator->addObserver([weak, resume] {
                const auto held = weak.lock();
                if (held && held->phase().kind() != Kind::loggedOut) resume.resume();
            });
        });
    } catch (const ck::ContinuationDroppedError&) {
        co_return false;  // the coordinator went with its observers
    }
    const auto coordinator = weak.lock();
    if (!coordinator) co_return false;
    if (token) coordinator->removeObserver(*token);
    co_return coordinator->phase().isSession();
}

// The flow after a sign-in: on from the sign-in step, unless the window is
// closing because the user turned out to be done already.
ck::Task<void> advanceAfterSignIn(std::weak_ptr<OnboardingSurface> weak, std::weak_ptr<WindowCoordinator> weakCoordinator) {
    if (!co_await sessionPhaseApplied(weakCoordinator)) co_return;
    const auto surface = weak.lock();
    if (!surface || !surface->session()) co_return;
    const auto& session = *surface->session();
    // For a user whose flag is already set, the active phase has made closeWindow() record this
    // session's id, so the flow must not move on to another step in a window that is going away.
    if (surface->closingSessionID() && *surface->closingSessionID() == session.id) co_return;
    // A copy, because `session` refers into the surface and can be replaced while advance() is
    // suspended.
    const auto coordinator = session.coordinator;
    co_await coordinator->advance();
}

// The pending refresh of the feature flags; at once without the coordinator.
ck::Task<void> waitForFeatureFlags(std::weak_ptr<WindowCoordinator> weak) {
    // Holds the window coordinator for the length of the wait.
    if (const auto coordinator = weak.lock()) co_await coordinator->waitForFeatureFlags();
}

// A session that goes while one of its steps is still entered (replaced by a
// sign-out from the hotkey test, or closed mid-flow at shutdown) leaves that
// step first, so the test's temporary hotkey and meter do not outlive it.
ck::Task<void> leaveCurrentStep(std::shared_ptr<OnboardingCoordinator> coordinator) {
    co_await coordinator->currentStep().willLeave();
    // The session's last reference goes here, while this task is still the current one: its
    // teardown (the reply's player leaving the engine) starts work that inherits from it. A
    // parameter would only go with the frame, after the task's context.
    coordinator.reset();
}

}  // namespace onboardingsurface

// MARK: Flags

OnboardingState::OnboardingState(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(defaults ? std::move(defaults) : platform::standardUserDefaults()) {}

// One flag per user, so finishing the flow as one user does not skip it for another on the same
// machine.
std::string OnboardingState::key(std::string_view userID) {
    return std::string(windowmanagement::kOnboardingCompleteKeyPrefix).append(userID);
}

bool OnboardingState::isComplete(std::string_view userID) const { return defaults_->boolValue(key(userID)); }

void OnboardingState::markComplete(std::string_view userID) { defaults_->set(key(userID), true); }

void OnboardingState::reset(std::string_view userID) { defaults_->remove(key(userID)); }

// MARK: Geometry

windowsystem::Rect characterFrameBeside(const windowsystem::Rect& frame, const std::optional<windowsystem::Rect>& visible) {
    constexpr double width = OnboardingSurface::characterWidth;
    constexpr double height = OnboardingSurface::characterHeight;
    // Starts at the frame's right edge, moved left by the overlap, and centres vertically: a frame
    // at y 100 that is 600 high has its middle at 400, and so does the character.
    double x = frame.x + frame.width - OnboardingSurface::characterOverlap;
    double y = frame.y + frame.height / 2 - height / 2;
    if (visible) {
        // Lower bounds first: on a screen smaller than the window the upper bound wins.
        x = std::max(x, visible->x);
        // If the character were 300 wide and the screen 200 wide starting at 0, the lower bound
        // gives at least 0 and this one then gives -100, so the right edges line up.
        x = std::min(x, visible->x + visible->width - width);
        y = std::max(y, visible->y);
        y = std::min(y, visible->y + visible->height - height);
    }
    return {x, y, width, height};
}

// MARK: Renderer

void WindowCoordinatorSpeech::appendSpeechAudio(const std::string& id, const std::vector<float>& samples) {
    // The coordinator is looked up on each call, so this object does not keep it alive and audio
    // arriving after it has gone is dropped.
    if (const auto coordinator = coordinator_.lock()) coordinator->appendSpeechAudio(id, samples);
}

void WindowCoordinatorSpeech::completeSpeech(const std::string& id) {
    if (const auto coordinator = coordinator_.lock()) coordinator->completeSpeech(id);
}

void WindowCoordinatorSpeech::interruptInference() {
    if (const auto coordinator = coordinator_.lock()) coordinator->interruptInference();
}

ck::AsyncStream<renderingcontracts::RenderingEvent> WindowCoordinatorSpeech::renderingEvents() {
    if (const auto coordinator = coordinator_.lock()) return coordinator->renderingEvents();
    // Its producer goes at once: the stream has already ended.
    return ck::makeStream<renderingcontracts::RenderingEvent>().stream;
}

// MARK: Surface

std::shared_ptr<OnboardingSurface> OnboardingSurface::make(Environment environment) {
    // The surface has to be owned by a shared_ptr: session callbacks and the sign-in task reach it
    // through weak_from_this().
    return std::make_shared<OnboardingSurface>(std::move(environment), 0);
}

OnboardingSurface::OnboardingSurface(Environment environment, int)
    : environment_(std::move(environment)), state_(environment_.defaults) {
    concurrencykit::assertMainThread();
    // Filled in before any session starts, since the tasks and step models made later are handed
    // these two.
    if (!environment_.executor) environment_.executor = ck::mainExecutor();
    if (!environment_.clock) environment_.clock = ck::Clock::system();
}

OnboardingSurface::~OnboardingSurface() = default;

void OnboardingSurface::attach(const std::shared_ptr<WindowCoordinator>& coordinator) {
    AppSurface::attach(coordinator);
    // Analytics is empty before this point, which is why its users check for it first.
    analytics_ = OnboardingAnalytics::live();
}

void OnboardingSurface::stop() { closeWindow(); }

void OnboardingSurface::phaseDidChange(const AppPhase& phase) {
    switch (phase.kind()) {
        case Kind::loggedOut:
            if (const auto coordinator = windowCoordinator()) coordinator->unlinkCharacterWindow();
            // Replaces a session that is already running; setSession() sees to it that the old one
            // leaves its step.
            startSession(phase.loginViewModel(), OnboardingStepID::signIn);
            return;
        case Kind::sessionPending: {
            // After a sign-in in this window the session already exists and is kept, so the flow
            // carries on from its current step. Without one, the user came in already signed in,
            // and a session without a login model starts at the hotkey test.
            if (!session_) startSession(nullptr, OnboardingStepID::hotkeys);
            const auto& main = phase.main();
            if (session_ && main) {
                if (const auto& engine = main->audioEngine()) {
                    // The session was built without an engine; the audio gets it here, once the
                    // pending phase brings a main coordinator.
                    session_->hotkeysAudio->attach(engine.get());
                    attachedEngine_ = engine;
                }
                // Held weakly so that the meter does not keep the main coordinator alive; once it
                // has gone the level reads as 0.
                std::weak_ptr<ui::MainCoordinator> weakMain = main;
                session_->hotkeysModel->setVoiceActivity(core::VoiceActivity{[weakMain] {
                    const auto held = weakMain.lock();
                    return held ? held->voiceActivity() : 0.0F;
                }});
                if (const auto coordinator = windowCoordinator()) {
                    // Made once and reused by later sessions of this surface.
                    if (!renderer_) renderer_ = std::make_shared<WindowCoordinatorSpeech>(coordinator);
                    session_->hotkeysAudio->setRenderer(renderer_);
                }
            }
            // Does nothing if the window is not there yet; windowDidAppear() then makes the link.
            linkOnboardingWindow();
            return;
        }
        case Kind::sessionActive: closeWindow(); return;
        case Kind::idle: return;
    }
}

void OnboardingSurface::sessionWillEnd(const std::string& userID, windowmanagement::SessionEndReason reason) {
    // Signing out keeps the flag: the user comes back to the active session.
    if (reason == windowmanagement::SessionEndReason::accountDeleted) state_.reset(userID);
}

void OnboardingSurface::handleLoginCompletion(const api::SessionCredentials& credentials) {
    const auto coordinator = windowCoordinator();
    if (!coordinator) return;
    // The phase is decided and applied to the surfaces, this one included, before it returns.
    coordinator->completeLogin(credentials);
    // A task of its own, because it may have to wait for the phase. It holds the surface and the
    // window coordinator weakly during that wait.
    ck::spawn(environment_.executor, onboardingsurface::advanceAfterSignIn(weak_from_this(), coordinator),
              {.name = "OnboardingSurface.signIn", .clock = environment_.clock});
}

windowmanagement::AppPhase OnboardingState::phaseFor(const api::SessionCredentials& credentials,
                                                     const std::shared_ptr<ui::MainCoordinator>& main) const {
    using windowmanagement::AppPhase;
    return isComplete(credentials.userId) ? AppPhase::sessionActive(main) : AppPhase::sessionPending(main);
}

windowmanagement::AppPhase OnboardingSurface::decidePhase(const api::SessionCredentials& credentials,
                                                          const std::shared_ptr<ui::MainCoordinator>& main) const {
    return state_.phaseFor(credentials, main);
}

WindowCoordinator::PhaseDecider OnboardingSurface::phaseDecider() const {
    // Copies the state instead of capturing the surface, so the decider may outlive it. The copy
    // shares the same defaults object, so a flag set later is seen on the next call.
    return [state = state_](const api::SessionCredentials& credentials, const std::shared_ptr<ui::MainCoordinator>& main) {
        return state.phaseFor(credentials, main);
    };
}

void OnboardingSurface::windowDidAppear() {
    // A pending session's window did not exist yet when the phase came.
    const auto coordinator = windowCoordinator();
    if (coordinator && coordinator->phase().kind() == Kind::sessionPending) linkOnboardingWindow();
}

void OnboardingSurface::windowDidDisappear() {
    // A recorded id means closeWindow() asked for this; without one the user closed the window,
    // and the application quits.
    if (closingSessionID_) {
        const auto closing = *std::exchange(closingSessionID_, std::nullopt);
        // A sign-out can start a new session between the close request and this call. Its id
        // differs from the recorded one, so the new session is kept.
        if (session_ && session_->id == closing) {
            setSession(std::nullopt);
            // The first run's window, its pictures and backdrops went with it:
            // their memory goes back once the loop has let the widgets go.
            if (environment_.executor) environment_.executor->enqueue([] { platform::releaseFreeMemory(); });
        }
        return;
    }
    // Closed by the user before the end of the flow.
    if (const auto coordinator = windowCoordinator()) coordinator->quitApplication();
}

core::CharacterArt OnboardingSurface::characterArt() const {
    const core::CharacterArt fallback{std::string(onboardingCharacterAssetId), std::nullopt};
    const auto coordinator = windowCoordinator();
    if (!coordinator || !coordinator->phase().isSession() || !coordinator->phase().main()) return fallback;
    const auto& store = coordinator->phase().main()->characterStore();
    if (!store) return fallback;
    // Prefers the store's entry for the onboarding character; the fallback carries just the asset
    // id and is used while there is no session or store, or when the character is not listed.
    for (const auto& character : store->characters()) {
        if (character.assetId == onboardingCharacterAssetId) return character.art();
    }
    return fallback;
}

ck::Task<bool> OnboardingSurface::requestMicrophone() {
    using audioenginecore::MicrophonePermission;
    const MicrophonePermission current = audioenginecore::microphonepermission::current();
    // A permission that is already settled raises no prompt, so it takes this path and neither
    // prompt nor result is tracked.
    if (current != MicrophonePermission::undetermined) co_return co_await audioenginecore::microphonepermission::request(current);
    core::MicrophoneAnalyticsProvider analytics;
    analytics.track(core::MicrophoneAnalytics::PermissionPrompt{"microphone", analytics::AnalyticsInteractionSource::onboarding});
    const bool granted = co_await audioenginecore::microphonepermission::request(current);
    analytics.track(core::MicrophoneAnalytics::PermissionResult{
        "microphone", granted ? analytics::PermissionResult::granted : analytics::PermissionResult::denied,
        analytics::AnalyticsInteractionSource::onboarding});
    co_return granted;
}

// Builds a complete session and asks for its window. With a login model the set can hold consent,
// sign-in, video and hotkeys; without one, just video and hotkeys. Video also needs a window
// coordinator.
void OnboardingSurface::startSession(std::shared_ptr<core::LoginViewModelType> loginViewModel, OnboardingStepID startStep) {
    const std::weak_ptr<OnboardingSurface> weak = weak_from_this();
    const auto coordinator = windowCoordinator();
    OnboardingCoordinator::Steps steps;
    const bool signingIn = loginViewModel != nullptr;
    if (loginViewModel) {
        auto consent = std::make_shared<AIConsentStep>(state_.defaults(), environment_.distributionChannel);
        // Consent goes in only when needed, because OnboardingCoordinator::startStep() picks it
        // whenever the set has it: a session asked to start at signIn then begins with aiConsent.
        if (consent->isNeeded()) steps.emplace(OnboardingStepID::aiConsent, std::move(consent));
        steps.emplace(OnboardingStepID::signIn, std::make_shared<SignInStepModel>(std::move(loginViewModel)));
    }
    if (coordinator) {
        steps.emplace(OnboardingStepID::video,
                      std::make_shared<VideoStepModel>(environment_.videoConfig, environment_.developerBuild));
    }

    // A supplied maker replaces the whole reply, so the compiled-in clips are not loaded in that
    // case.
    auto reply = environment_.makeScriptedReply
                     ? environment_.makeScriptedReply()
                     : std::make_shared<OnboardingScriptedReply>(loadClip(stepIntroClip(), "step intro"),
                                                                 loadClip(introClip(), "intro"), environment_.clock);
    auto audio = std::make_shared<HotkeysAudio>(&OnboardingSurface::requestMicrophone, std::move(reply));
    HotkeysStepModel::Actions actions;
    actions.installHotkey = environment_.installHotkey ? environment_.installHotkey : sharedBindingsHotkeyInstaller();
    actions.openSystemSettings = environment_.openSystemSettings ? environment_.openSystemSettings : openMicrophoneSettings;
    // The surface owns the session, which owns this model and its actions; a strong capture here
    // would form a cycle that keeps all of them alive.
    actions.onReturnToSignIn = [weak] {
        const auto self = weak.lock();
        if (const auto held = self ? self->windowCoordinator() : nullptr) {
            held->signOut(WindowCoordinator::SignOutReason::onboardingExit);
        }
    };
    actions.characterArt = [weak] {
        if (const auto self = weak.lock()) return self->characterArt();
        return core::CharacterArt{std::string(onboardingCharacterAssetId), std::nullopt};
    };
    actions.activation = environment_.activation;
    auto hotkeys = HotkeysStepModel::make(
        BotReplyReveal::make(HotkeysStepModel::noResponseFallback, HotkeysStepModel::charInterval, environment_.executor,
                             environment_.clock),
        audio, std::move(actions), environment_.executor, environment_.clock);
    steps.emplace(OnboardingStepID::hotkeys, hotkeys);

    // Has to be worked out before the set is moved into the coordinator below.
    const auto first = OnboardingCoordinator::startStep(steps, startStep);
    const std::weak_ptr<WindowCoordinator> weakCoordinator = coordinator;
    auto flow = std::make_shared<OnboardingCoordinator>(
        first, std::move(steps),
        [weakCoordinator] { return onboardingsurface::waitForFeatureFlags(weakCoordinator); },
        [weak](OnboardingStepID id) {
            const auto self = weak.lock();
            if (self && self->analytics_) self->analytics_->trackStepComplete(id);
        },
        [weak] {
            if (const auto self = weak.lock()) self->completeFlow();
        });

    // Counts the sign-in as done: with video not shown, hotkeys gets before 1 and after 0, so it
    // reads 2 of 2 instead of 1 of 1.
    if (!signingIn) flow->markShownEarlier(OnboardingStepID::signIn);
    Session session{platform::makeUUIDString(), flow, std::move(hotkeys), std::move(audio)};
    // Copied now, because the session is moved away on the next line and the window request needs
    // the id.
    const auto id = session.id;
    setSession(std::move(session));
    if (analytics_) analytics_->trackStart();
    // The task takes a weak pointer, so a session replaced before the task runs is not entered.
    ck::spawn(environment_.executor, onboardingsurface::startCoordinator(flow),
              {.name = "OnboardingSurface.start", .clock = environment_.clock});
    // Comes after setSession(), so observers of the request find the session in place. The fresh
    // id differs from the previous request, so setWindowRequest() does notify.
    setWindowRequest(id);
}

void OnboardingSurface::closeWindow() {
    if (const auto coordinator = windowCoordinator()) coordinator->unlinkCharacterWindow();
    if (!session_) return;
    // The session stays until the window has gone.
    closingSessionID_ = session_->id;
    setWindowRequest(std::nullopt);
}

void OnboardingSurface::linkOnboardingWindow() {
    const auto coordinator = windowCoordinator();
    if (!coordinator || !environment_.findWindow) return;
    const auto window = environment_.findWindow(windowmanagement::AppWindowID::onboarding);
    if (!window) return;
    // The position is computed from the window's frame at this moment and kept within the visible
    // screen if that is known.
    coordinator->linkCharacterWindow(window, characterFrameBeside(window->frame(), window->visibleScreenFrame()));
}

void OnboardingSurface::completeFlow() {
    const auto coordinator = windowCoordinator();
    if (!coordinator) return;
    // A copy, so the main coordinator stays valid while setPhase() below replaces the phase it
    // came from.
    const auto phase = coordinator->phase();
    // Guards against a flow that ends after a sign-out or after the session has become active:
    // nothing is tracked or stored then.
    if (phase.kind() != Kind::sessionPending || !phase.main()) return;
    if (analytics_) analytics_->trackComplete();
    // Stored before the phase changes, so code that reacts to the active phase already finds the
    // user marked as complete.
    state_.markComplete(phase.main()->userId());
    // Told at once, this surface included: the window closes.
    coordinator->setPhase(AppPhase::sessionActive(phase.main()));
}

void OnboardingSurface::setSession(std::optional<Session> session) {
    auto previous = std::exchange(session_, std::move(session));
    if (previous) {
        // The task owns the old coordinator until willLeave() has finished. By then session_
        // already holds the new value, so observers do not see the session that is leaving.
        ck::spawn(environment_.executor, onboardingsurface::leaveCurrentStep(previous->coordinator),
                  {.name = "OnboardingSurface.leave", .clock = environment_.clock});
    }
    observers_.notify();
}

void OnboardingSurface::setWindowRequest(std::optional<std::string> request) {
    // An unchanged request stays silent, so closing twice notifies once.
    if (request == windowRequest_) return;
    windowRequest_ = std::move(request);
    observers_.notify();
}

}  // namespace lumora::onboarding
