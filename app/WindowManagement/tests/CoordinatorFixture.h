#pragma once

// A window coordinator over real parts: the root view model on an in-memory
// keyring, the app coordinator's roster store, the rendering engine with its
// commands recorded, an in-memory character window, in-memory defaults and
// hotkey bindings, and surfaces that note every call in one journal. Time is
// a TestClock and the main executor a ManualExecutor: a conversation takes
// `fetchDelay` to build, each suspend and resume one second.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "API/SessionCredentials.h"
#include "Analytics/testing/Recorders.h"
#include "Camera/CameraEngine.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Account/CredentialStore.h"
#include "Core/Main/MainViewModel.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"
#include "EventMonitor/InMemoryEventMonitor.h"
#include "Hotkeys/HotkeyBindings.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "MacOSRendering/RemoteTraceHeaders.h"
#include "SecureStore/SecureStore.h"
#include "MainSession/ConversationComposition.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/AppSurface.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowSystem/ManagedWindow.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::windowmanagement::testing {

namespace ck = concurrencykit;
using namespace std::chrono_literals;

inline std::string kindName(AppPhase::Kind kind) {
    switch (kind) {
    case AppPhase::Kind::loggedOut: return "loggedOut";
    case AppPhase::Kind::sessionPending: return "sessionPending";
    case AppPhase::Kind::sessionActive: return "sessionActive";
    case AppPhase::Kind::idle: return "idle";
    }
    return "?";
}

inline std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct Journal {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

class RecordingSurface : public virtual AppSurface {
public:
    RecordingSurface(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
    void attach(const std::shared_ptr<WindowCoordinator>& coordinator) override {
        AppSurface::attach(coordinator);
        note("attach");
    }
    void start() override { note("start"); }
    void stop() override { note("stop"); }
    void phaseDidChange(const AppPhase& phase) override { note("phase " + kindName(phase.kind())); }
    void sessionWillEnd(const std::string& userID, SessionEndReason reason) override {
        note("sessionWillEnd " + userID + (reason == SessionEndReason::loggedOut ? " loggedOut" : " accountDeleted"));
    }
    std::shared_ptr<WindowCoordinator> held() const { return coordinator(); }

protected:
    void note(const std::string& what) { journal_.add(name_ + " " + what); }

private:
    std::string name_;
    Journal& journal_;
};

class BindingSurface : public RecordingSurface, public ConversationBindingSurface {
public:
    BindingSurface(std::string name, Journal& journal, bool bindsWhilePending = false)
        : RecordingSurface(std::move(name), journal), bindsWhilePending_(bindsWhilePending) {}
    bool bindsWhileSessionPending() const override { return bindsWhilePending_; }
    void bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>&) override {
        note("bind " + composition.mainViewModel->character().id);
        bound = composition;
    }
    void unbind() override {
        note("unbind");
        bound.reset();
    }
    std::optional<ui::ConversationComposition> bound;

private:
    bool bindsWhilePending_;
};

class ReloadingSurface : public RecordingSurface, public CharacterReloadingSurface {
public:
    using RecordingSurface::RecordingSurface;
    void characterWillReload() override { note("willReload"); }
    void characterDidReload(const std::shared_ptr<ui::MainCoordinator>&,
                            const ui::ConversationComposition& composition) override {
        note("didReload " + composition.mainViewModel->character().id);
    }
};

// Each suspend and resume takes a second, so an overlap would show.
class SuspendingSurface : public RecordingSurface, public SuspendableSurface {
public:
    using RecordingSurface::RecordingSurface;
    ck::Task<> suspend() override {
        note("suspend");
        co_await ck::sleepFor(1s);
        note("suspended");
    }
    ck::Task<> resume() override {
        note("resume");
        co_await ck::sleepFor(1s);
        note("resumed");
    }
};

class LoginSurface : public RecordingSurface, public LoginCompletionHandler {
public:
    using RecordingSurface::RecordingSurface;
    void handleLoginCompletion(const api::SessionCredentials& credentials) override { note("login " + credentials.userId); }
};

// A camera with no devices that never runs.
class IdleCameraEngine final : public camera::CameraEngine {
public:
    ck::Task<void> start() override { co_return; }
    ck::Task<void> stop() override { co_return; }
    ck::Task<void> selectDevice(std::string) override { co_return; }
    ck::Task<void> switchCamera() override { co_return; }
    ck::Task<void> addOutput(std::shared_ptr<camera::CameraOutput>) override { co_return; }
    ck::Task<void> removeOutput(std::shared_ptr<camera::CameraOutput>) override { co_return; }
    ck::Task<void> setPreset(camera::CameraPreset) override { co_return; }
    ck::Task<std::optional<std::string>> currentDeviceID() override { co_return std::nullopt; }
    ck::Task<bool> isRunning() override { co_return false; }
    ck::AsyncStream<std::vector<camera::CameraDevice>> devices() override { return devices_->subscribe(); }
    ck::AsyncStream<bool> runningUpdates() override { return running_->subscribe(); }
    std::shared_ptr<camera::CameraPreviewSource> previewSource() override { return nullptr; }

private:
    std::shared_ptr<ck::Multicast<std::vector<camera::CameraDevice>>> devices_ =
        ck::Multicast<std::vector<camera::CameraDevice>>::make();
    std::shared_ptr<ck::Multicast<bool>> running_ = ck::Multicast<bool>::make();
};

inline core::AnimationCharacter character(std::string id, std::string assetId, std::string title) {
    core::AnimationCharacter made;
    made.id = std::move(id);
    made.assetId = std::move(assetId);
    made.title = std::move(title);
    return made;
}

inline const core::AnimationCharacter ivy = character("ivy", "asset-ivy", "Ivy");
inline const core::AnimationCharacter wren = character("wren", "asset-wren", "Wren");
inline const core::AnimationCharacter otto = character("otto", "asset-otto", "Otto");
inline const api::SessionCredentials ada{"token-ada", "user-ada", std::string("ada@example.test")};

// One coordinator's world; tables make a fresh one per row.
class CoordinatorHarness {
public:
    CoordinatorHarness() {
        ck::setMainExecutor(main);
        analytics::AnalyticsConfiguration::bootstrap(provider, provider);
        hotkeys::HotkeyBindings::installShared(hotkeys::HotkeyBindings::make(defaults, monitor));
    }
    ~CoordinatorHarness() {
        if (coordinator) {
            for (const auto token : observers) coordinator->removeObserver(token);
            coordinator->shutdown();
        }
        main->runUntilIdle();
        coordinator.reset();
        main->runUntilIdle();
        hotkeys::HotkeyBindings::installShared(nullptr);
        ck::setMainExecutor(nullptr);
    }

    // Builds the coordinator over `surfaces` with `phaseDecider`, or the interim one when none is set.
    void make(std::vector<std::shared_ptr<AppSurface>> surfaces, std::optional<std::string> previewScene = "preview-scene") {
        WindowCoordinator::Parameters parameters;
        parameters.renderingEngine = engine;
        parameters.builtInCharacterIds = {"ivy"};
        parameters.previewCharacterSceneId = std::move(previewScene);
        parameters.characterWindow = characterWindow ? characterWindow : window;
        parameters.phaseDecider = phaseDecider ? phaseDecider : WindowCoordinator::flagPhaseDecider(defaults);
        parameters.surfaces = std::move(surfaces);
        parameters.app.services = {defaults, secureStore, clock, [this] { ++quits; }};
        parameters.app.cameraEngine = cameraEngine ? cameraEngine : std::make_shared<IdleCameraEngine>();
        parameters.app.apiClient = apiClient;
        parameters.app.audioEngine = audioEngine;
        parameters.app.makeConversation = [this](core::AnimationCharacter character) { return conversation(character); };
        // Sessions keep their messenger links on disk: here, never in the home folder.
        parameters.app.telegramLinksFolder = caches / "TelegramLinks";
        coordinator = WindowCoordinator::make(std::move(parameters));
    }
    // The usual world: a stored session of ada (onboarded or not, or none),
    // started, its first conversation built, the journal emptied.
    enum class Session { none, pending, active };
    void startWith(Session session, std::vector<std::shared_ptr<AppSurface>> surfaces) {
        if (session != Session::none) storeSession(ada, session == Session::active);
        make(std::move(surfaces));
        start();
        fetched();
        journal.take();
    }

    // A stored session of `credentials`, its first-run flow complete or not.
    void storeSession(const api::SessionCredentials& credentials, bool onboarded) {
        core::CredentialStore store(defaults, secureStore);
        run(store.saveCredentials(credentials));
        if (onboarded) defaults->set(std::string(kOnboardingCompleteKeyPrefix) + credentials.userId, true);
    }

    // Starts the coordinator and lets the first evaluation happen (not the fetch).
    void start() {
        auto& store = *coordinator->appCoordinator()->characterStore();
        store.setCharacters({ivy, wren, otto});
        if (selectedAtStart) {
            store.setSelectedCharacter(*selectedAtStart);
        } else {
            store.setSelectedCharacter(std::optional<core::AnimationCharacter>());
        }
        coordinator->start();
        main->runUntilIdle();
    }

    // Follows the coordinator's changes until the harness goes (before its shutdown).
    void observe(std::function<void()> onChange) { observers.push_back(coordinator->addObserver(std::move(onChange))); }

    // Runs `task` on the main executor with the test clock; returns its handle.
    template <class T>
    ck::TaskHandle<T> spawn(ck::Task<T> task) {
        auto handle = ck::spawn(main, std::move(task), {.name = "test", .clock = clock});
        main->runUntilIdle();
        return handle;
    }
    // Runs `task` to its end: a step of it may finish off the main executor
    // (a stored session's keyring read, a shutdown), so the main queue is
    // drained until it is done.
    template <class T>
    T run(ck::Task<T> task) {
        auto handle = spawn(std::move(task));
        EXPECT_TRUE(::lumora::concurrencykit::testing::eventually([&] {
            main->runUntilIdle();
            return handle.isDone();
        }));
        return handle.result();
    }
    void advance(ck::Clock::Duration by) {
        clock->advance(by);
        main->runUntilIdle();
    }
    // Signs out and drains the main queue until the phase is logged out:
    // the old session's shutdown may finish off the main executor.
    template <class Reason>
    void signOut(Reason reason) {
        coordinator->signOut(reason);
        ::lumora::concurrencykit::testing::eventually([&] {
            main->runUntilIdle();
            return coordinator->phase().kind() == AppPhase::Kind::loggedOut;
        });
    }
    // Lets every conversation being built finish.
    void fetched() { advance(fetchDelay); }
    long fetchesOf(const std::string& id) const { return std::count(fetches.begin(), fetches.end(), id); }
    // Whether a conversation of `id` was asked for after the first `before`.
    // An old session's shutdown may finish off the main executor, so a test
    // moves the clock on only once the conversation it waits for asks it.
    bool fetchStarted(const std::string& id, long before = 0) {
        return ::lumora::concurrencykit::testing::eventually([&] {
            main->runUntilIdle();
            return fetchesOf(id) > before;
        });
    }

    core::CharacterStore& store() { return *coordinator->appCoordinator()->characterStore(); }
    std::vector<analytics::testing::ProviderCall> callsNamed(const std::string& name) const {
        std::vector<analytics::testing::ProviderCall> found;
        for (const auto& call : provider->calls()) {
            if (call.name == name) found.push_back(call);
        }
        return found;
    }

    ck::Task<std::optional<ui::ConversationComposition>> conversation(core::AnimationCharacter character) {
        // The harness outlives every task it starts.
        fetches.push_back(character.id);
        co_await ck::sleepFor(fetchDelay);
        if (noConversationFor.contains(character.id)) co_return std::nullopt;
        if (compose) co_return compose(character);
        co_return ui::ConversationComposition{core::MainViewModel::make(character, {}), nullptr};
    }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    testsupport::TemporaryFolder caches{"lumora-window-coordinator"};
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<platform::SecureStore> secureStore = platform::makeInMemorySecureStore();
    std::shared_ptr<eventmonitor::InMemoryEventMonitor> monitor = std::make_shared<eventmonitor::InMemoryEventMonitor>();
    analytics::testing::RestoresAnalyticsSlots restoresAnalytics;
    std::shared_ptr<analytics::testing::RecordingProvider> provider =
        std::make_shared<analytics::testing::RecordingProvider>();
    std::vector<renderingprotocol::RenderingCommand> commands;
    std::shared_ptr<macosrendering::MacOSRenderingEngine> engine = std::make_shared<macosrendering::MacOSRenderingEngine>(
        std::make_shared<macosrendering::RemoteTraceHeaders>(),
        [this](renderingprotocol::RenderingCommand command) { commands.push_back(std::move(command)); });
    std::shared_ptr<windowsystem::InMemoryManagedWindow> window = std::make_shared<windowsystem::InMemoryManagedWindow>();
    Journal journal;
    // The app's one camera; none: an idle one without devices.
    std::shared_ptr<camera::CameraEngine> cameraEngine;
    std::vector<std::string> fetches;
    ck::Clock::Duration fetchDelay = 1s;
    std::set<std::string> noConversationFor;
    // Builds the conversations instead of the bare main view model, when set.
    std::function<ui::ConversationComposition(const core::AnimationCharacter&)> compose;
    // The roster is ivy, wren and otto; this one is selected at start.
    std::optional<std::string> selectedAtStart = "ivy";
    int quits = 0;
    // The sessions' audio engine; none: no engine.
    std::shared_ptr<audioengine::AudioEngine> audioEngine;
    // The phase decider; none: the flag in `defaults`.
    WindowCoordinator::PhaseDecider phaseDecider;
    // The REST client; none: one over the configured address, which these tests never reach.
    std::shared_ptr<core::APIClient> apiClient;
    std::shared_ptr<WindowCoordinator> coordinator;
    std::vector<ck::ChangeObservers::Token> observers;
    // The coordinator's character window; none: `window` (a real one on a test X server, say).
    std::shared_ptr<windowsystem::ManagedWindow> characterWindow;
};

}  // namespace lumora::windowmanagement::testing
