#pragma once

// The side-menu surface in a window coordinator over real parts
// (WindowManagement's SurfaceFixture.h): in-memory panels, recorded alerts,
// a composer stand-in that notes its intents, and real call view models over
// a test call on a real audio engine.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/NullBackend.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Main/MainViewModel.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "Core/Conversation/ConversationMuteController.h"
#include "MainLoop/ApplicationActivation.h"
#include "SideMenu/SideMenuAlerts.h"
#include "SideMenu/SideMenuSurface.h"
#include "SideMenu/tests/RunMainUntil.h"
#include "MainSession/MainCoordinator.h"
#include "WindowManagement/tests/SurfaceFixture.h"

namespace lumora::sidemenu::testing {

namespace ck = concurrencykit;
namespace ws = windowsystem;
namespace wm = windowmanagement;
using namespace std::chrono_literals;

// The panels the surface made, each an in-memory window 220 by 340.
struct PanelLog {
    // Both counts only grow, so made minus closed is the number still open: 3 made and 2 closed
    // leaves one. Closed panels keep their entry in `windows`, where their last state can still be
    // read.
    int made = 0;
    int closed = 0;
    std::vector<std::shared_ptr<ws::InMemoryManagedWindow>> windows;
};

// Writes to the log by reference, so the PanelLog must outlive the panel. The window is shared
// with the log and therefore survives the panel itself.
class InMemoryPanel final : public SideMenuPanel {
public:
    explicit InMemoryPanel(PanelLog& log) : log_(log) {
        // The window already exists here although it is declared after log_: its member
        // initializer runs before the constructor body.
        window_->setFrame({0, 0, 220, 340});
        log.windows.push_back(window_);
        ++log.made;
    }
    std::shared_ptr<ws::ManagedWindow> window() const override { return window_; }
    void makeKeyAndOrderFront() override { window_->orderInBelowOthers(); }
    void close() override {
        window_->orderOut();
        // Counts every call without checking for an earlier one, so closing the same panel twice
        // shows up as two.
        ++log_.closed;
    }

private:
    PanelLog& log_;
    std::shared_ptr<ws::InMemoryManagedWindow> window_ = std::make_shared<ws::InMemoryManagedWindow>();
};

// Activations and alerts go to separate lists, so each keeps its own order but their order
// relative to one another is not recorded. runModal returns 0 at once and never waits for a user.
class RecordingAlerts final : public SideMenuAlertPresenting {
public:
    void activateApplication() override { lines.push_back("activate"); }
    int runModal(const SideMenuAlert& alert) override {
        shown.push_back(alert);
        return 0;
    }
    std::vector<std::string> lines;
    std::vector<SideMenuAlert> shown;
};

// A composer stand-in that notes the intents it receives.
class NotingInput final : public wm::CharacterInputIntent, public wm::AttachmentInputIntent {
public:
    // Every intent adds to the one list, so the order across kinds can be checked: ask and then
    // talk leaves {"ask", "talk"}. The list is held by reference and must outlive this object.
    explicit NotingInput(std::vector<std::string>& notes) : notes_(notes) {}
    void ask() override { notes_.push_back("ask"); }
    void talk() override { notes_.push_back("talk"); }
    void requestShowArea(analytics::AnalyticsInteractionSource) override { notes_.push_back("showArea"); }
    ck::Task<> requestFileAttachment() override {
        // Written by the coroutine's body, so the note marks that the request was run.
        notes_.push_back("sendFile");
        co_return;
    }

private:
    std::vector<std::string>& notes_;
};

// A call the test drives, over a real audio engine with its mute controller.
class TestCall final : public core::CallControlling {
public:
    // The monitor and the mute controller work on the same engine, so a mute toggled through this
    // call is reported by its own audioStates. The engine is held by reference and must outlive
    // the call. Microphone permission is always granted, so no prompt comes in the way.
    TestCall(audioengine::AudioEngine& engine, std::shared_ptr<platform::ApplicationActivation> activation)
        : monitor_(engine, [] { return audioenginecore::MicrophonePermission::granted; }, std::move(activation)), mutes_(engine) {}
    // Each stream method hands out a new subscription to a multicast, so several listeners can
    // follow one call. Of these multicasts only the onboarding one is ever given a value, through
    // sendOnboarding; the others stay silent.
    ck::AsyncStream<core::CallState> states() override { return states_->subscribe(); }
    core::ConversationAudioMonitor audioStates() const override { return monitor_; }
    ck::RemoveDuplicates<std::string> userMessageStream() override {
        return ck::RemoveDuplicates<std::string>(userMessages_->subscribe());
    }
    ck::AsyncStream<core::TranscriptEvent> transcriptUpdates() override { return transcripts_->subscribe(); }
    ck::AsyncStream<core::BotOutputEvent> botOutputUpdates() override { return botOutput_->subscribe(); }
    ck::AsyncStream<core::OnboardingEvent> onboardingEvents() override { return onboarding_->subscribe(); }
    ck::Task<void> start() override {
        // Counted before the wait, so a test can see that the call was started while the run is
        // still going on.
        ++starts;
        auto ends = runEnds_->subscribe();
        // Nothing in this class yields to runEnds_, so the run stays pending like a live call
        // instead of returning at once, which the caller could take for the call's end.
        co_await ends.next();
    }
    // This and the other empty tasks below finish at once and publish no call state, so a test
    // should not wait for a state change after them.
    ck::Task<void> cancel() override { co_return; }
    ck::Task<void> pause() override { co_return; }
    ck::Task<void> resume() override { co_return; }
    // The mutes are the exception among the controls: they act on the real engine, whose report
    // may come from another thread, so check the result through the harness's eventually.
    void toggleMute() override { mutes_.toggleInputMute(); }
    void toggleOutputMute() override { mutes_.toggleOutputMute(); }
    ck::Task<void> setUserTyping(bool) override { co_return; }
    void recordTurnSubmit(core::AnalyticsInputMethod, std::optional<std::int64_t>) override {}
    ck::Task<void> send(std::string) override { co_return; }
    ck::Task<void> send(core::OutboundMessage) override { co_return; }
    ck::Task<void> stageAttachments(std::vector<core::Attachment>) override { co_return; }
    ck::Task<void> perform(core::CallAction action) override {
        // Kept in the order performed. Messages, attachments and typing changes are dropped, so
        // only actions can be checked afterwards.
        performed.push_back(std::move(action));
        co_return;
    }
    // An onboarding event as the call's stream yields it.
    void sendOnboarding(const core::OnboardingEvent& event) { onboarding_->yield(event); }
    int starts = 0;
    std::vector<core::CallAction> performed;

private:
    core::ConversationAudioMonitor monitor_;
    core::ConversationMuteController mutes_;
    std::shared_ptr<ck::Multicast<core::CallState>> states_ = ck::Multicast<core::CallState>::make();
    std::shared_ptr<ck::Multicast<std::string>> userMessages_ = ck::Multicast<std::string>::make();
    std::shared_ptr<ck::Multicast<core::TranscriptEvent>> transcripts_ = ck::Multicast<core::TranscriptEvent>::make();
    std::shared_ptr<ck::Multicast<core::BotOutputEvent>> botOutput_ = ck::Multicast<core::BotOutputEvent>::make();
    std::shared_ptr<ck::Multicast<core::OnboardingEvent>> onboarding_ = ck::Multicast<core::OnboardingEvent>::make();
    std::shared_ptr<ck::Multicast<int>> runEnds_ = ck::Multicast<int>::make();
};

struct NoConversationAnalytics final : core::ConversationAnalyticsProtocol {
    void track(const core::ConversationAnalytics&) override {}
};

// Adds the side menu to the shared surface harness, whose coordinator, main executor, clock, event
// monitors, window and journal it uses. The surface is made in the constructor but has no
// coordinator until open or openStored.
class SideMenuHarness : public wm::testing::SurfaceHarness {
public:
    using Session = wm::testing::SurfaceHarness::Session;

public:
    // `adjust` changes the kit before the surface is made (the widgets' panels, say).
    explicit SideMenuHarness(std::function<void(SideMenuSurface::Kit&)> adjust = {}) {
        SideMenuSurface::Kit kit;
        // Captures the harness, so that each panel the surface asks for is logged in `panels`; the
        // harness must stay in place for as long as the surface can make panels.
        kit.makePanel = [this](const std::shared_ptr<SideMenuViewModel>&) { return std::make_unique<InMemoryPanel>(panels); };
        // A single fixed screen, so placement does not depend on the machine running the tests.
        // Its second rectangle is 30 units shorter than the first: 1050 against 1080.
        kit.screens = [] { return ScreenList{{{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}}}, 0}; };
        kit.eventMonitors = monitors;
        kit.alerts = alerts;
        kit.clock = clock;
        // Runs after the defaults so that it can replace any of them, and before the kit is moved
        // into the surface, after which a change would have no effect. The default argument is an
        // empty function, hence the check.
        if (adjust) adjust(kit);
        sideMenu = SideMenuSurface::make(std::move(kit));
    }

    void open(Session session, bool withComposer = false) {
        // Starts the coordinator first, because found looks the surfaces up in it.
        startWith(session, surfaces(withComposer));
        found();
    }
    // Over the session the test stored itself.
    void openStored() {
        make(surfaces(false));
        start();
        fetched();
        // The result is thrown away: taking the entries clears out what start-up wrote, so the
        // test reads only what it causes itself.
        journal.take();
        found();
    }
    std::vector<std::shared_ptr<wm::AppSurface>> surfaces(bool withComposer) {
        // The built-in surfaces are made anew on each call, while `input` and `sideMenu` are the
        // harness's own instances, so what the test reads from them is what the coordinator is
        // using. The side menu goes last.
        auto list = wm::WindowCoordinator::builtInSurfaces(
            {.eventMonitors = monitors, .resizeHandles = wm::InMemoryResizeHandle::factory(&handles)});
        if (withComposer) list.push_back(input);
        list.push_back(sideMenu);
        return list;
    }
    void found() {
        resize = coordinator->requireSurface<wm::ResizeSurface>();
        viewMode = coordinator->requireSurface<wm::ViewModeSurface>();
    }
    // The newest panel's window, even after that panel has closed, and null before the first one.
    // Ask panelOpen whether the menu is showing.
    std::shared_ptr<ws::InMemoryManagedWindow> panel() const { return panels.windows.empty() ? nullptr : panels.windows.back(); }
    bool panelOpen() const { return sideMenu->popover().panel != nullptr; }
    SideMenuViewModel& vm() { return *sideMenu->viewModel(); }
    std::shared_ptr<ui::MainCoordinator> session() { return coordinator->phase().main(); }

    // A real call view model over a test call, for the mute pill and rebinding.
    std::shared_ptr<core::CallViewModel> callViewModel(const std::string& name) {
        auto call = std::make_shared<TestCall>(*engine, activation);
        // Kept so that the test can drive the call behind the view model: calls[0] belongs to the
        // first callViewModel made, calls[1] to the second.
        calls.push_back(call);
        return core::CallViewModel::make(call, name, std::nullopt, lifecycle, std::make_shared<NoConversationAnalytics>());
    }
    ui::ConversationComposition composition(const core::AnimationCharacter& character,
                                            std::shared_ptr<core::CallViewModelType> call = nullptr) {
        // Without a call the composition holds a null one, which gives a test a character with no
        // call to mute.
        return ui::ConversationComposition{core::MainViewModel::make(character, {}), std::move(call)};
    }
    // Main-thread work until `done`, for what the audio engine reports from its own threads.
    bool eventually(const std::function<bool()>& done) { return runMainUntil(*main, done); }
    void click(ws::Point at) { monitors->deliverGlobal(at); }
    // The menu panels among the character window's children (the corner handles are there too).
    int childPanels() const {
        int found = 0;
        // Compares each child with every panel window ever made, so handles add nothing: one panel
        // and four handles among the children give 1. A closed panel that was left attached would
        // still be counted, which exposes a missing detach.
        for (const auto& child : window->children())
            for (const auto& made : panels.windows) found += child == made ? 1 : 0;
        return found;
    }

    PanelLog panels;
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    std::vector<std::string> notes;
    // Takes a reference to `notes`, which is why `notes` is declared before it.
    std::shared_ptr<NotingInput> input = std::make_shared<NotingInput>(notes);
    std::shared_ptr<SideMenuSurface> sideMenu;
    // One engine on the null backend serves every TestCall, so calls made by the same harness
    // share its mute state. It is declared before `calls`, whose entries refer to it, so that list
    // is released first.
    std::unique_ptr<audioengine::AudioEngine> engine = audioengine::AudioEngineFactory::makeEngine(audioengine::NullBackend::Options{});
    std::shared_ptr<platform::ApplicationActivationRelay> activation = std::make_shared<platform::ApplicationActivationRelay>();
    std::shared_ptr<core::AppLifecycleMonitor> lifecycle = core::AppLifecycleMonitor::make();
    std::vector<std::shared_ptr<TestCall>> calls;
};

}  // namespace lumora::sidemenu::testing
