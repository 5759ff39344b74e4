/*
 * Joins the root view model's login state to the window and its surfaces: evaluatePhase turns that
 * state into an AppPhase, and applyPhase carries the phase to the window, the renderer, the
 * surfaces and the conversation binding. A session's conversation composition is fetched
 * asynchronously, cached, and then handed to the surfaces that bind to it; suspension and
 * character reload both tear this binding down and build it again. Tasks hold the coordinator
 * weakly and look at it again after a wait, because it may be gone or the session replaced by
 * then. Generation counters let overtaken work notice that it is stale. Surfaces must be attached
 * first, which make does, and then started before the first phase is evaluated, which start does.
 */
#include "WindowManagement/WindowCoordinator.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "API/SessionCredentials.h"
#include "Analytics/Analytics.h"
#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/AnalyticsNavigation.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Account/CredentialStore.h"
#include "Core/Account/LoginViewModel.h"
#include "Core/Account/RootViewModel.h"
#include "Core/Analytics/AnalyticsScreens.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "CoreBase/FatalError.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Config/AppConfig.h"
#include "Core/Settings/BackgroundSettings.h"
#include "FernhollowLogger/ExceptionText.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyChangeRecorder.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/CharacterInputSurface.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "WindowManagement/ViewModeSurface.h"
#include "WindowManagement/WindowStateStore.h"
#include "WindowSystem/ManagedWindow.h"

namespace lumora::windowmanagement {

namespace ck = concurrencykit;
using Kind = AppPhase::Kind;

namespace {

// Waits for the next change the store reports, or for the current task's cancellation.
ck::Task<void> nextChange(std::shared_ptr<core::CharacterStore> store) {
    // The store is taken by value, so it outlives the suspension even if its session is released
    // meanwhile. The task pointer may be null, in which case only a change in the store ends the
    // wait.
    ck::TaskContext* task = ck::currentTask();
    std::optional<ck::ChangeObservers::Token> token;
    std::uint64_t cancellation = 0;
    co_await ck::withContinuation<void>([&](ck::Continuation<void> resume) {
        // Both callbacks resume the same continuation, so a cancelled task wakes up although the
        // store never reports anything. The caller must therefore look at the state again after
        // waking, as awaitSelectionOutcome does, and not assume that a change took place.
        token = store->addObserver([resume] { resume.resume(); });
        if (task) cancellation = task->addCancellationHandler([resume] { resume.resume(); });
    });
    store->removeObserver(*token);
    // Zero means that no cancellation handler was registered. Both registrations are taken back
    // whichever of them woke the task, so repeated waits on one store do not pile up observers.
    if (task && cancellation != 0) task->removeCancellationHandler(cancellation);
}

void trackConversationScreen() {
    analytics::AnalyticsNavigation().trackScreen(core::AnalyticsScreens::conversation, std::nullopt);
}

}  // namespace

// Gives a decider that picks the first phase of a session from a flag stored per user. The key is
// the prefix followed by the user id, so a second account on the same machine goes through the
// pending phase on its own account.
WindowCoordinator::PhaseDecider WindowCoordinator::flagPhaseDecider(std::shared_ptr<platform::UserDefaults> defaults) {
    return [defaults = std::move(defaults)](const api::SessionCredentials& credentials,
                                            const std::shared_ptr<ui::MainCoordinator>& main) {
        const auto key = std::string(kOnboardingCompleteKeyPrefix) + credentials.userId;
        return defaults->boolValue(key) ? AppPhase::sessionActive(main) : AppPhase::sessionPending(main);
    };
}

// Translates a view mode and the background choice into the renderer's launch values. An active
// solid background selects scene index 1, otherwise 0; camera and alpha depend on the mode alone.
sdk::DefaultLaunchConfig WindowCoordinator::defaultLaunchConfig(ViewMode mode, bool solidBackgroundActive) {
    return sdk::DefaultLaunchConfig(cameraIndex(mode), static_cast<float>(backgroundAlpha(mode)),
                                    sdk::BackgroundsConfig::sceneIndex(solidBackgroundActive ? 1 : 0));
}

// The order of this list is the order in which surfaces are attached, started, told of phases and
// stopped. The event monitors are copied because two surfaces share them, while the other parts of
// the kit are moved to their single user.
std::vector<std::shared_ptr<AppSurface>> WindowCoordinator::builtInSurfaces(BuiltInSurfaceKit kit) {
    return {
        std::make_shared<ShortcutRegistrySurface>(std::move(kit.bindings)),
        std::make_shared<ResizeSurface>(std::move(kit.resizeHandles)),
        std::make_shared<ViewModeSurface>(),
        std::make_shared<FullscreenToggleSurface>(kit.eventMonitors, std::move(kit.fullscreenOverlay)),
        std::make_shared<StatusItemSurface>(std::move(kit.statusItem)),
        std::make_shared<CharacterLoadingSurface>(std::move(kit.loadingOverlay)),
        std::make_shared<CharacterInputSurface>(kit.eventMonitors),
        // Null outside the App Store channel; the coordinator drops it.
        StoreReviewSurface::makeIfAvailable(core::AppConfig::current(), {.makeHost = std::move(kit.storeReviewHost)}),
    };
}

// Attaching happens here and not in the constructor, because attach takes a shared_ptr to the
// coordinator and none exists until make_shared has returned.
std::shared_ptr<WindowCoordinator> WindowCoordinator::make(Parameters parameters) {
    auto coordinator = std::make_shared<WindowCoordinator>(Private{}, std::move(parameters));
    for (const auto& surface : coordinator->surfaces_) surface->attach(coordinator);
    return coordinator;
}

// Must run on the main thread. Members taken from the parameters in the initializer list are moved
// from by the time the body runs, which is why the body passes renderingEngine_ on and not the
// parameter.
WindowCoordinator::WindowCoordinator(Private, Parameters parameters)
    : renderingEngine_(std::move(parameters.renderingEngine)), characterWindow_(std::move(parameters.characterWindow)),
      eventMonitors_(std::move(parameters.eventMonitors)) {
    concurrencykit::assertMainThread();
    const auto provider = analytics::AnalyticsConfiguration::provider();
    appCoordinator_ = ui::AppCoordinator::make(core::AppConfig::current(), std::move(parameters.builtInCharacterIds),
                                               renderingEngine_, provider, std::move(parameters.app));
    rootViewModel_ = core::RootViewModel::make(
        appCoordinator_->appLifecycleMonitor(),
        std::make_shared<core::CredentialStore>(appCoordinator_->services().defaults, appCoordinator_->services().secureStore));
    cameraCaptureViewModel_ = ui::CameraViewModel::make(
        appCoordinator_->cameraService(), std::make_shared<core::CameraAnalyticsProvider>(analytics::Analytics(provider)));
    cameraDevicesViewModel_ = ui::CameraDevicesViewModel::make(appCoordinator_->cameraService());
    phaseDecider_ = std::move(parameters.phaseDecider);
    surfaces_ = std::move(parameters.surfaces);
    // Optional surfaces may come in as null. They are dropped once here, so the loops over
    // surfaces_ can call each entry without a check.
    std::erase(surfaces_, nullptr);
    previewCharacterSceneId_ = std::move(parameters.previewCharacterSceneId);
    hotkeyRecorder_ = hotkeys::HotkeyChangeRecorder::make(hotkeys::HotkeyBindings::shared(),
                                                          core::SettingsAnalyticsProvider(analytics::Analytics(provider)));
}

WindowCoordinator::~WindowCoordinator() {
    // The store and the task belong to the main thread: a release elsewhere
    // leaves their teardown to it.
    auto teardown = [followed = followedMain_, token = characterFollowToken_, binding = conversationBindingTask_] {
        if (auto main = followed.lock(); main && token) main->characterStore()->removeObserver(*token);
        if (binding) binding->cancel();
    };
    const auto main = ck::mainExecutor();
    if (main->isCurrent()) {
        teardown();
    } else {
        main->enqueue(std::move(teardown));
    }
}

// Gives spawned tasks a name and the clock from the app's services, so that their timing follows
// the same clock as the rest of the app.
ck::SpawnOptions WindowCoordinator::taskOptions(std::string name) const {
    return {.name = std::move(name), .clock = appCoordinator_->services().clock};
}

// MARK: Lifecycle

void WindowCoordinator::start() {
    // The callbacks registered below live in objects that the coordinator owns. They hold it
    // weakly, since a strong reference would form a cycle and the destructor would never run.
    std::weak_ptr<WindowCoordinator> weak = weak_from_this();
    appCoordinator_->setLaunchConfigProvider([weak]() -> std::optional<sdk::DefaultLaunchConfig> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return self->currentLaunchConfig();
    });
    cameraCaptureViewModel_->startObserving();
    cameraDevicesViewModel_->startObserving();
    // Surfaces start before the view mode is applied: the view-mode surface reads its stored mode
    // and sizes in start, and applyMode would otherwise show the default mode.
    for (const auto& surface : surfaces_) surface->start();
    hotkeyRecorder_->startObserving();
    if (characterWindow_) {
        if (const auto viewMode = surface<ViewModeSurface>()) {
            viewMode->applyMode(*characterWindow_);
            viewMode->observeWindow(characterWindow_);
            viewMode->installHotkeys();
        }
        if (const auto toggle = surface<FullscreenToggleSurface>()) toggle->install(characterWindow_);
    }
    // The session can change without a request of ours (a stored session the
    // keyring gives late); each change is looked at once the change is done.
    rootToken_ = rootViewModel_->addObserver([weak] {
        ck::spawn(
            ck::mainExecutor(),
            [weak]() -> ck::Task<void> {
                // An empty rootToken_ means that shutdown has run. A check still queued at that
                // moment is dropped here, so it cannot replace the idle phase.
                if (auto self = weak.lock(); self && self->rootToken_) self->evaluatePhase();
                co_return;
            },
            {.name = "WindowCoordinator.sessionChanged"});
    });
    ck::spawn(
        ck::mainExecutor(),
        [weak, root = rootViewModel_]() -> ck::Task<void> {
            // The observer is already in place at this point, so a change made while the root view
            // model starts is not missed. The explicit evaluation afterwards covers a start that
            // ends without reporting a change.
            co_await root->start();
            if (auto self = weak.lock()) self->evaluatePhase();
        },
        taskOptions("WindowCoordinator.start"));
}

// Takes down in a fixed order: first the sources that could bring a new phase or launch
// configuration, then the conversation, then the surfaces. The surfaces hear unbind before stop,
// and the idle phase is stored last.
void WindowCoordinator::shutdown() {
    if (rootToken_) rootViewModel_->removeObserver(*std::exchange(rootToken_, std::nullopt));
    appCoordinator_->setLaunchConfigProvider(std::nullopt);
    hotkeyRecorder_->stopObserving();
    unbindConversation();
    for (const auto& surface : surfaces_) surface->stop();
    bottomOverlayStack_.removeAll();
    setSessionSuspended(false);
    // The selected character is no longer followed.
    ++characterFollowGeneration_;
    if (auto main = followedMain_.lock(); main && characterFollowToken_) {
        main->characterStore()->removeObserver(*characterFollowToken_);
    }
    characterFollowToken_.reset();
    // Stored and observable, but applied to nothing.
    storePhase(AppPhase::idle());
}

// MARK: Phase

void WindowCoordinator::storePhase(AppPhase phase) {
    phase_ = std::move(phase);
    observers_.notify();
}

void WindowCoordinator::setPhase(AppPhase phase) {
    storePhase(std::move(phase));
    applyPhase();
}

// May be called at any time and any number of times: it acts only when the root state calls for
// another kind of phase. It creates sessions and login screens but never moves a running session
// from pending to active.
void WindowCoordinator::evaluatePhase() {
    const auto& state = rootViewModel_->state();
    using RootKind = core::RootViewModel::State::Kind;
    switch (state.kind) {
    case RootKind::launching:
        // Nothing is known about the session yet, so the present phase stays until a later
        // evaluation finds one of the other two states.
        return;
    case RootKind::loggedOut: {
        // Keeps the login view model that is on screen. Without this return, each further change
        // reported while logged out would replace it and lose what the user has entered.
        if (phase_.kind() == Kind::loggedOut) return;
        std::weak_ptr<WindowCoordinator> weak = weak_from_this();
        auto login = appCoordinator_->makeLoginViewModel([weak](api::SessionCredentials credentials) {
            auto self = weak.lock();
            if (!self) return;
            // The credentials go to the surface that handles logins, and the phase does not change
            // here. It moves once the root view model is signed in and evaluatePhase runs again,
            // as completeLogin arranges.
            if (auto handler = self->surface<LoginCompletionHandler>()) handler->handleLoginCompletion(credentials);
        });
        storePhase(AppPhase::loggedOut(std::move(login)));
        applyPhase();
        return;
    }
    case RootKind::loggedIn: {
        // A session in either of its phases keeps its main coordinator, so repeated evaluations
        // cannot build a second one. Logged in without credentials changes nothing.
        if (phase_.isSession() || !state.credentials) return;
        const api::SessionCredentials credentials = *state.credentials;
        std::weak_ptr<WindowCoordinator> weak = weak_from_this();
        auto sessionEnded = [weak] {
            auto self = weak.lock();
            if (!self) return;
            ck::spawn(
                ck::mainExecutor(),
                [weak, root = self->rootViewModel_]() -> ck::Task<void> {
                    co_await root->logOut();
                    if (auto self = weak.lock()) self->evaluatePhase();
                },
                self->taskOptions("WindowCoordinator.sessionEnded"));
        };
        auto emailChanged = [weak](std::optional<std::string> email) {
            auto self = weak.lock();
            if (!self) return;
            // The root view model and the log are captured directly, so the new address is still
            // stored if the coordinator goes away in the meantime. A failure is only logged and
            // the session continues.
            ck::spawn(
                ck::mainExecutor(),
                [root = self->rootViewModel_, email = std::move(email), log = self->log_]() -> ck::Task<void> {
                    try {
                        co_await root->updateEmail(email);
                    } catch (const std::exception&) {
                        log.warning([] { return "the changed e-mail could not be stored"; });
                    }
                },
                self->taskOptions("WindowCoordinator.emailChanged"));
        };
        auto main = appCoordinator_->makeMainCoordinator(credentials, std::move(sessionEnded), std::move(emailChanged));
        // Without a decider a session starts out active. The phase must be stored before the
        // character is followed: a follow round returns at once unless the phase already holds
        // this main coordinator.
        storePhase(phaseDecider_ ? phaseDecider_(credentials, main) : AppPhase::sessionActive(main));
        followSelectedCharacter(main);
        applyPhase();
        return;
    }
    }
}

// Carries the stored phase out. The order matters: suspension and old bindings go first, then
// window and preview, then the surfaces hear the phase, and only after that is the conversation
// bound, so a surface knows its phase before it gets a composition.
void WindowCoordinator::applyPhase() {
    const Kind kind = phase_.kind();
    // Suspension exists only within an active session. Left set, it would make canBind and
    // bindSurfaces refuse the next session.
    if (kind != Kind::sessionActive) setSessionSuspended(false);

    switch (kind) {
    case Kind::idle:
    case Kind::loggedOut:
        unbindConversation();
        break;
    case Kind::sessionPending:
        // The fetched composition is kept in this phase; only surfaces that must wait for the
        // active phase let go of it. They get it back from the cache when the session becomes
        // active with the same main coordinator.
        for (const auto& surface : adopters<ConversationBindingSurface>()) {
            if (!surface->bindsWhileSessionPending()) surface->unbind();
        }
        break;
    case Kind::sessionActive:
        break;
    }

    if (characterWindow_) {
        if (phase_.isSession()) {
            // Only a hidden window is ordered in, so the step from pending to active does not
            // change the stacking of a window already on screen. The idle phase leaves the window
            // as it is.
            if (!characterWindow_->isVisible()) characterWindow_->orderInBelowOthers();
        } else if (kind == Kind::loggedOut) {
            characterWindow_->orderOut();
        }
    }

    // The preview character stands in while no session is active: it is set when logged out or
    // pending and taken away when the session becomes active.
    if (previewCharacterSceneId_ && renderingEngine_) {
        if (kind == Kind::loggedOut || kind == Kind::sessionPending) {
            renderingEngine_->setPreviewCharacter(previewCharacterSceneId_);
        } else if (kind == Kind::sessionActive) {
            renderingEngine_->setPreviewCharacter(std::nullopt);
        }
    }

    for (const auto& surface : surfaces_) surface->phaseDidChange(phase_);

    if (phase_.isSession()) bindConversation(phase_.main());
    if (kind == Kind::sessionActive) trackConversationScreen();
}

// Keeps the open character in step with the store's selection for one main coordinator. The
// previous follower is removed first, and the generation is raised so that its queued rounds end:
// with the counter going from 3 to 4, a round still carrying 3 returns at its first line.
void WindowCoordinator::followSelectedCharacter(const std::shared_ptr<ui::MainCoordinator>& main) {
    if (auto previous = followedMain_.lock(); previous && characterFollowToken_) {
        previous->characterStore()->removeObserver(*characterFollowToken_);
    }
    characterFollowToken_.reset();
    followedMain_ = main;
    const std::uint64_t generation = ++characterFollowGeneration_;

    // One round: open or close the character, then wait for the selection to change.
    struct Follow {
        // Opens the selection as it is now, then waits for it to differ. Going from A to B and
        // quickly on to C may queue one round, which then reads C and never opens B.
        static void round(const std::shared_ptr<WindowCoordinator>& self, std::uint64_t generation) {
            if (generation != self->characterFollowGeneration_) return;
            auto main = self->followedMain_.lock();
            if (!main || !self->phase_.isSession() || self->phase_.main() != main) return;
            const auto& store = main->characterStore();
            const auto selected = store->selectedCharacter();
            if (selected) {
                self->appCoordinator_->openCharacter(main->userId(), selected->id);
            } else {
                self->appCoordinator_->closeCharacter();
            }
            std::weak_ptr<WindowCoordinator> weak = self;
            std::weak_ptr<core::CharacterStore> weakStore = store;
            // The observer belongs to the store, so it holds both the store and the coordinator
            // weakly to avoid a cycle. The selection is captured by value as the point of
            // comparison.
            self->characterFollowToken_ = store->addObserver([weak, weakStore, generation, selected] {
                auto self = weak.lock();
                auto store = weakStore.lock();
                // The store reports other changes too, such as loading progress. Those leave the
                // selection equal to the captured one and the observer stays in place.
                if (!self || !store || store->selectedCharacter() == selected) return;
                // The observer serves for one change only. It is removed before the next round is
                // spawned, since that round adds its own; otherwise several would react to the
                // same change and open the character repeatedly.
                if (self->characterFollowToken_) store->removeObserver(*self->characterFollowToken_);
                self->characterFollowToken_.reset();
                ck::spawn(
                    ck::mainExecutor(),
                    [weak, generation]() -> ck::Task<void> {
                        if (auto self = weak.lock()) round(self, generation);
                        co_return;
                    },
                    self->taskOptions("WindowCoordinator.followCharacter"));
            });
        }
    };
    Follow::round(shared_from_this(), generation);
}

// Signs in through the root view model and then evaluates the phase explicitly, so the session
// begins even when storing the credentials has failed.
void WindowCoordinator::completeLogin(api::SessionCredentials credentials) {
    std::weak_ptr<WindowCoordinator> weak = weak_from_this();
    ck::spawn(
        ck::mainExecutor(),
        [weak, root = rootViewModel_, credentials = std::move(credentials), log = log_]() -> ck::Task<void> {
            try {
                co_await root->signIn(credentials);
            } catch (const core::CredentialStoreError&) {
                // Signed in all the same; only the next launch will not find the session.
                log.warning([] { return "completeLogin: the session could not be stored"; });
            }
            if (auto self = weak.lock()) self->evaluatePhase();
        },
        taskOptions("WindowCoordinator.completeLogin"));
}

// Inside a session the surfaces are told first, while the user id and the phase are still valid,
// and the main coordinator then signs out. Without a session there is nobody to tell, so the root
// view model is logged out directly.
void WindowCoordinator::signOut(SignOutReason reason) {
    std::weak_ptr<WindowCoordinator> weak = weak_from_this();
    if (phase_.isSession()) {
        const auto main = phase_.main();
        const std::string userID = main->userId();
        for (const auto& surface : surfaces_) surface->sessionWillEnd(userID, SessionEndReason::loggedOut);
        ck::spawn(
            ck::mainExecutor(),
            [weakMain = std::weak_ptr<ui::MainCoordinator>(main), reason]() -> ck::Task<void> {
                if (auto main = weakMain.lock()) main->signOut(reason);
                co_return;
            },
            taskOptions("WindowCoordinator.signOut"));
        return;
    }
    ck::spawn(
        ck::mainExecutor(),
        [weak, root = rootViewModel_]() -> ck::Task<void> {
            co_await root->logOut();
            if (auto self = weak.lock()) self->evaluatePhase();
        },
        taskOptions("WindowCoordinator.signOut"));
}

// Works only in the active phase and is a silent no-op in the others. The main coordinator is held
// strongly throughout, while the window coordinator may be released during the request and is
// looked up again afterwards.
ck::Task<void> WindowCoordinator::deleteAccount() {
    co_await ck::on(ck::mainExecutor());
    if (phase_.kind() != Kind::sessionActive) co_return;
    std::weak_ptr<WindowCoordinator> weak = weak_from_this();
    const auto main = phase_.main();
    const std::string userID = main->userId();
    // A failure leaves every surface untold: the session goes on.
    co_await main->deleteAccount();
    auto self = weak.lock();
    if (!self) co_return;
    // The request may take long enough for the session to end or be replaced. The main
    // coordinator's identity is compared, not the phase kind, so surfaces are not told that a
    // newer session was deleted.
    if (self->phase_.main() != main) {
        self->log_.warning([] { return "deleteAccount: the session ended before the surfaces were told"; });
        co_return;
    }
    for (const auto& surface : self->surfaces_) surface->sessionWillEnd(userID, SessionEndReason::accountDeleted);
}

// MARK: Observable flags

void WindowCoordinator::setSessionSuspended(bool value) {
    if (isSessionSuspended_ == value) return;
    isSessionSuspended_ = value;
    observers_.notify();
}

void WindowCoordinator::setReloading(bool value) {
    if (isReloadingCharacter_ == value) return;
    isReloadingCharacter_ = value;
    observers_.notify();
}

void WindowCoordinator::setReloadingCharacter(std::optional<core::AnimationCharacter> character) {
    if (reloadingCharacter_ == character) return;
    reloadingCharacter_ = std::move(character);
    observers_.notify();
}

void WindowCoordinator::setResumeRequestedDuringReload(bool value) {
    if (resumeRequestedDuringReload_ == value) return;
    resumeRequestedDuringReload_ = value;
    observers_.notify();
}

// MARK: Conversation binding

bool WindowCoordinator::canBind(const std::shared_ptr<ui::MainCoordinator>& main) const {
    return !isSessionSuspended_ && main && phase_.isSession() && phase_.main() == main;
}

// Stricter than canBind: the pending phase does not count. The character reload relies on it after
// its waits to learn whether its session still runs.
bool WindowCoordinator::isSessionActive(const std::shared_ptr<ui::MainCoordinator>& main) const {
    return !isSessionSuspended_ && main && phase_.kind() == Kind::sessionActive && phase_.main() == main;
}

// Raising the generation matters as much as cancelling: a fetch that completes despite the
// cancellation finds another number and leaves the new state alone. Calling this with nothing
// bound is harmless and does not reach the surfaces.
void WindowCoordinator::unbindConversation() {
    // Has to be read before the fields are cleared, since afterwards nothing would tell whether
    // there was a binding to take back.
    const bool existed = !conversationMain_.expired() || conversationComposition_ || conversationBindingTask_;
    ++conversationBindingGeneration_;
    if (conversationBindingTask_) conversationBindingTask_->cancel();
    conversationBindingTask_.reset();
    conversationComposition_.reset();
    conversationMain_.reset();
    if (!existed) return;
    for (const auto& surface : adopters<ConversationBindingSurface>()) surface->unbind();
}

// For the same main coordinator a composition that is still current is handed out again without a
// fetch, and a fetch under way is left to finish. If neither applies, for instance after a failed
// fetch or a change of character, a new fetch starts. Surfaces can therefore be bound repeatedly
// with the same composition.
void WindowCoordinator::bindConversation(const std::shared_ptr<ui::MainCoordinator>& main) {
    if (!main) return;
    if (conversationMain_.lock() == main) {
        if (conversationComposition_ && main->isCurrentCharacter(*conversationComposition_)) {
            bindSurfaces(*conversationComposition_, main);
            return;
        }
        if (conversationBindingTask_) return;
    } else {
        unbindConversation();
    }
    conversationMain_ = main;
    const std::uint64_t generation = ++conversationBindingGeneration_;
    conversationBindingTask_ = ck::spawn(ck::mainExecutor(), fetchComposition(weak_from_this(), main, generation),
                                         taskOptions("WindowCoordinator.bindConversation"));
}

// A static coroutine that takes weak references, so a slow fetch keeps neither the coordinator nor
// the session alive through it. The strong references taken for the first check are released at
// the end of their block, before the wait.
ck::Task<void> WindowCoordinator::fetchComposition(std::weak_ptr<WindowCoordinator> weak,
                                                   std::weak_ptr<ui::MainCoordinator> weakMain,
                                                   std::uint64_t generation) {
    std::optional<ui::ConversationComposition> composition;
    {
        auto self = weak.lock();
        auto main = weakMain.lock();
        if (!self || !main) co_return;
    }
    bool failed = false;
    try {
        auto fetch = weakMain.lock()->conversationComposition();
        composition = co_await std::move(fetch);
    } catch (...) {
        failed = true;
    }
    auto self = weak.lock();
    // The generation is compared before anything is written. Example: fetch 5 is overtaken by
    // fetch 6; when 5 completes it must not reset the task handle, which by then belongs to 6.
    if (!self || self->conversationBindingGeneration_ != generation) co_return;
    self->conversationBindingTask_.reset();
    auto main = weakMain.lock();
    // The selection or the phase may have moved on during the fetch. A composition that is no
    // longer current is discarded, and with the task handle already reset a later bindConversation
    // can try again.
    if (failed || ck::isCancelled() || !self->canBind(main) || !composition || !main->isCurrentCharacter(*composition)) {
        co_return;
    }
    self->conversationComposition_ = composition;
    self->bindSurfaces(*composition, main);
}

// Hands the composition out according to the phase: an active session binds each adopter, a
// pending one only those that ask for it. The phase is checked again here because both the cache
// and a finished fetch lead to this point.
void WindowCoordinator::bindSurfaces(const ui::ConversationComposition& composition,
                                     const std::shared_ptr<ui::MainCoordinator>& main) {
    if (isSessionSuspended_ || !main || phase_.main() != main) return;
    const Kind kind = phase_.kind();
    if (kind != Kind::sessionPending && kind != Kind::sessionActive) return;
    for (const auto& surface : adopters<ConversationBindingSurface>()) {
        if (kind == Kind::sessionActive || surface->bindsWhileSessionPending()) surface->bind(composition, main);
    }
}

// MARK: Suspension

ck::Task<void> WindowCoordinator::suspendSession() {
    co_await ck::on(ck::mainExecutor());
    if (phase_.kind() != Kind::sessionActive || isSessionSuspended_) co_return;
    setSessionSuspended(true);
    unbindConversation();
    std::weak_ptr<WindowCoordinator> weak = weak_from_this();
    for (const auto& surface : adopters<SuspendableSurface>()) {
        co_await surface->suspend();
        if (weak.expired()) co_return;
    }
}

ck::Task<void> WindowCoordinator::resumeSession() {
    co_await ck::on(ck::mainExecutor());
    if (!isSessionSuspended_) co_return;
    // A reload is rebuilding the binding at this moment, so the request is only noted and the
    // session stays suspended. finishReload picks the note up and calls this method again.
    if (isReloadingCharacter_) {
        setResumeRequestedDuringReload(true);
        co_return;
    }
    // Must come before bindConversation: while the flag is set, canBind and bindSurfaces turn the
    // composition away.
    setSessionSuspended(false);
    if (phase_.kind() != Kind::sessionActive) co_return;
    std::weak_ptr<WindowCoordinator> weak = weak_from_this();
    bindConversation(phase_.main());
    if (conversationBindingTask_) {
        // The handle is copied because fetchComposition resets the member when it completes.
        // Waiting for it lets the surfaces be bound before they are asked to resume.
        const auto binding = *conversationBindingTask_;
        try {
            co_await binding.value();
        } catch (...) {
            // An overtaken binding ends as cancelled; the resume goes on.
        }
        if (weak.expired()) co_return;
    }
    for (const auto& surface : adopters<SuspendableSurface>()) {
        co_await surface->resume();
        if (weak.expired()) co_return;
    }
}

// MARK: Character reload

ck::Task<void> WindowCoordinator::reloadCharacter(core::AnimationCharacter target,
                                                  analytics::AnalyticsInteractionSource source) {
    co_await ck::on(ck::mainExecutor());
    if (phase_.kind() != Kind::sessionActive) co_return;
    const auto main = phase_.main();
    if (isReloadingCharacter_ || isSessionSuspended_) co_return;
    const std::optional<core::AnimationCharacter> previous = main->characterStore()->selectedCharacter();
    if (previous && previous->id == target.id) co_return;

    std::weak_ptr<WindowCoordinator> weak = weak_from_this();
    // The character is set before the flag, and finishReload clears them the other way round. An
    // observer that sees a reload in progress therefore always finds its character.
    setReloadingCharacter(target);
    setReloading(true);
    const auto reloading = adopters<CharacterReloadingSurface>();
    unbindConversation();
    for (const auto& surface : reloading) surface->characterWillReload();
    co_await main->shutdown();
    if (weak.expired()) co_return;

    const bool ok = co_await switchCharacter(weak, target, main, reloading);
    bool confirmed = false;
    // A bound composition is not yet success: the store must also confirm the selection. For
    // example, a switch that binds but is then rejected gives ok true and confirmed false, and the
    // previous character is restored.
    if (ok) confirmed = co_await awaitSelectionOutcome(weak, target, main);
    auto self = weak.lock();
    if (!self) co_return;

    // If the session ended or was suspended during the reload, nothing is tracked or restored. A
    // suspended session gets its binding back through resumeSession.
    if (self->isSessionActive(main)) {
        if (ok && confirmed) {
            core::SettingsAnalyticsProvider().trackCharacterSwitch(
                target.id, previous ? std::optional(previous->id) : std::nullopt, source);
        } else if (previous) {
            // The previous character is looked up again by id, so the restore uses the store's
            // present entry. If it has left the roster, no restore is attempted.
            const auto& roster = main->characterStore()->characters();
            const auto entry = std::find_if(roster.begin(), roster.end(),
                                            [&](const core::AnimationCharacter& each) { return each.id == previous->id; });
            if (entry != roster.end()) {
                const core::AnimationCharacter restore = *entry;
                self->log_.error([&] {
                    return "reloadCharacter: switch to " + target.id + " aborted; restoring " + restore.id;
                });
                self->setReloadingCharacter(restore);
                self->unbindConversation();
                for (const auto& surface : reloading) surface->characterWillReload();
                // Lets go of the strong reference before the wait, so the restore does not keep
                // the coordinator alive; it is taken again afterwards.
                self.reset();
                co_await main->shutdown();
                if (weak.expired()) co_return;
                co_await switchCharacter(weak, restore, main, reloading);
                self = weak.lock();
                if (!self) co_return;
            }
        }
    }
    self->finishReload();
}

// One attempt to select and bind a character, used both for the switch and for the restore. True
// means that the surfaces hold the new composition; a failed fetch, a stale composition or an
// ended session gives false and is not thrown.
ck::Task<bool> WindowCoordinator::switchCharacter(std::weak_ptr<WindowCoordinator> weak, core::AnimationCharacter character,
                                                  std::shared_ptr<ui::MainCoordinator> main, ReloadingSurfaces surfaces) {
    {
        auto self = weak.lock();
        if (!self) co_return false;
        if (!self->isSessionActive(main)) {
            self->log_.error(
                [&] { return "reloadCharacter: session ended/suspended before binding " + character.id; });
            co_return false;
        }
    }
    // Selects without storing the choice, since it is not known yet whether the character can be
    // bound.
    main->characterStore()->selectWithoutPersisting(character);
    std::optional<ui::ConversationComposition> composition;
    try {
        composition = co_await main->conversationComposition();
    } catch (...) {
        if (auto owner = weak.lock()) {
            owner->log_.warning([] { return "reloadCharacter: composition failed: " + fernhollowlogger::describeCurrentException(); });
        }
        composition.reset();
    }
    auto self = weak.lock();
    if (!self) co_return false;
    if (self->isSessionActive(main) && composition && main->isCurrentCharacter(*composition)) {
        // Fills the same cache that fetchComposition fills, so a later bindConversation for this
        // session reuses the composition. Binding comes before characterDidReload, which lets a
        // surface rely on its binding when it hears of the reload.
        self->conversationMain_ = main;
        self->conversationComposition_ = composition;
        self->bindSurfaces(*composition, main);
        for (const auto& surface : surfaces) surface->characterDidReload(main, *composition);
        trackConversationScreen();
        co_return true;
    }
    self->log_.error([&] { return "reloadCharacter: nil/stale composition for " + character.id; });
    co_return false;
}

// Waits until the store confirms or rejects this character. An outcome that names another
// character is ignored, and when no loading phase is left there is nothing to wait for, which
// counts as failure. With no outcome and a loading phase it sleeps, and a later confirmed outcome
// for the same id ends it with true.
ck::Task<bool> WindowCoordinator::awaitSelectionOutcome(std::weak_ptr<WindowCoordinator> weak,
                                                        core::AnimationCharacter character,
                                                        std::shared_ptr<ui::MainCoordinator> main) {
    co_await ck::on(ck::mainExecutor());
    const auto store = main->characterStore();
    while (true) {
        if (ck::isCancelled() || weak.expired()) co_return false;
        using Outcome = core::SelectionOutcome::Kind;
        const auto& outcome = store->selectionOutcome();
        if (outcome && outcome->characterId == character.id && outcome->kind == Outcome::confirmed) co_return true;
        if (outcome && outcome->characterId == character.id && outcome->kind == Outcome::rejected) co_return false;
        if (!store->characterLoadingPhase()) co_return false;
        co_await nextChange(store);
    }
}

// Ends a reload on success and failure alike. Reloading must be cleared before the resume is
// spawned, because resumeSession would otherwise only note the request again.
void WindowCoordinator::finishReload() {
    setReloading(false);
    setReloadingCharacter(std::nullopt);
    if (!resumeRequestedDuringReload_) return;
    // Cleared before the task starts, so one request leads to one resume and does not carry over
    // to the next reload.
    setResumeRequestedDuringReload(false);
    std::weak_ptr<WindowCoordinator> weak = weak_from_this();
    ck::spawn(
        ck::mainExecutor(),
        [weak]() -> ck::Task<void> {
            if (auto self = weak.lock()) co_await self->resumeSession();
        },
        taskOptions("WindowCoordinator.resumeAfterReload"));
}

// MARK: Forwarders

void WindowCoordinator::appendSpeechAudio(const std::string& id, const std::vector<float>& samples) {
    renderingEngine_->appendInferenceSpeech(id, samples);
}

void WindowCoordinator::completeSpeech(const std::string& id) { renderingEngine_->completeInferenceSpeech(id); }

void WindowCoordinator::interruptInference() { renderingEngine_->interruptInference(); }

ck::AsyncStream<renderingcontracts::RenderingEvent> WindowCoordinator::renderingEvents() {
    return renderingEngine_->events();
}

ck::Task<void> WindowCoordinator::waitForFeatureFlags() {
    co_await ck::on(ck::mainExecutor());
    co_await appCoordinator_->waitForFeatureFlags();
}

const std::shared_ptr<core::BackgroundSettings>& WindowCoordinator::backgroundSettings() const {
    return appCoordinator_->backgroundSettings();
}

const std::shared_ptr<core::ThemeSettings>& WindowCoordinator::themeSettings() const {
    return appCoordinator_->themeSettings();
}

const std::shared_ptr<ui::CharacterMusicSettingsModel>& WindowCoordinator::characterMusicSettings() const {
    return appCoordinator_->characterMusicSettings();
}

const std::shared_ptr<core::CameraService>& WindowCoordinator::cameraService() const {
    return appCoordinator_->cameraService();
}

// Empty when there is no session or no selected character, so callers need no separate check for
// either.
std::string WindowCoordinator::activeCharacterTitle() const {
    if (!phase_.isSession() || !phase_.main()) return {};
    const auto& selected = phase_.main()->characterStore()->selectedCharacter();
    return selected ? selected->title : std::string();
}

void WindowCoordinator::quitApplication() {
    if (const auto& quit = appCoordinator_->services().quit) quit();
}

// Replaces an existing link, so at most one window carries the character at a time. Without a
// character window only the old link is removed, and observers hear about it only if there was
// one.
void WindowCoordinator::linkCharacterWindow(const std::shared_ptr<windowsystem::ManagedWindow>& other,
                                            const windowsystem::Rect& frame) {
    const bool wasLinked = characterLink_ != nullptr;
    if (characterLink_) characterLink_->unlink();
    characterLink_.reset();
    if (!characterWindow_) {
        if (wasLinked) observers_.notify();
        return;
    }
    // The character window takes its locked frame before the drag link is set up, so the link
    // begins with both windows in their joint position.
    if (const auto viewMode = surface<ViewModeSurface>()) viewMode->lockCharacterWindow(*characterWindow_, frame);
    characterLink_ = std::make_unique<WindowDragLink>(eventMonitors_, other, characterWindow_);
    characterLink_->link();
    observers_.notify();
}

void WindowCoordinator::unlinkCharacterWindow() {
    if (!characterLink_) return;
    // The link is moved out first, so observers already see the character window as unlinked, and
    // a nested call returns at the check above. The local keeps the link alive until its window
    // has been unlocked.
    const auto link = std::move(characterLink_);
    observers_.notify();
    link->unlink();
    if (const auto viewMode = surface<ViewModeSurface>()) viewMode->unlockCharacterWindow(*link->secondary());
}

sdk::DefaultLaunchConfig WindowCoordinator::currentLaunchConfig() const {
    // The view-mode surface owns the mode; without one the stored one (or the
    // first launch's) is what the window shows.
    ViewMode mode = WindowState{}.currentMode;
    if (const auto viewMode = surface<ViewModeSurface>()) {
        mode = viewMode->currentMode();
    } else if (const auto& defaults = appCoordinator_->services().defaults) {
        if (auto stored = WindowStateStore(defaults).load()) mode = stored->currentMode;
    }
    return defaultLaunchConfig(mode, appCoordinator_->backgroundSettings()->isSolidBackgroundActive());
}

// Ends the process with a readable type name when a required surface is not registered. The
// mangled name serves if demangling fails, and the buffer, which __cxa_demangle allocates with
// malloc, is released with free, which also accepts null.
void WindowCoordinator::missingSurface(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    core::fatalError("WindowCoordinator: no surface of type " + name + " is registered");
}

}  // namespace lumora::windowmanagement
