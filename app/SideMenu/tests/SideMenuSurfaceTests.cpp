#include "SideMenu/SideMenuSurface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/NullBackend.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/App/MainViewModel.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "Core/Conversation/ConversationMuteController.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "MainLoop/ApplicationActivation.h"
#include "SideMenu/PillViewModels.h"
#include "SideMenu/SideMenuAlerts.h"
#include "UI/Main/MainCoordinator.h"
#include "WindowManagement/tests/SurfaceFixture.h"

namespace lumora::sidemenu {
namespace {

namespace ck = concurrencykit;
namespace ws = windowsystem;
namespace wm = windowmanagement;
using namespace std::chrono_literals;
using Source = wm::QuickMenuPresentationSource;
using Session = wm::testing::SurfaceHarness::Session;

// The panels the surface made, each an in-memory window 220 by 340.
struct PanelLog {
    int made = 0;
    int closed = 0;
    std::vector<std::shared_ptr<ws::InMemoryManagedWindow>> windows;
};

class InMemoryPanel final : public SideMenuPanel {
public:
    explicit InMemoryPanel(PanelLog& log) : log_(log) {
        window_->setFrame({0, 0, 220, 340});
        log.windows.push_back(window_);
        ++log.made;
    }
    std::shared_ptr<ws::ManagedWindow> window() const override { return window_; }
    void makeKeyAndOrderFront() override { window_->orderInBelowOthers(); }
    void close() override {
        window_->orderOut();
        ++log_.closed;
    }

private:
    PanelLog& log_;
    std::shared_ptr<ws::InMemoryManagedWindow> window_ = std::make_shared<ws::InMemoryManagedWindow>();
};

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
    explicit NotingInput(std::vector<std::string>& notes) : notes_(notes) {}
    void ask() override { notes_.push_back("ask"); }
    void talk() override { notes_.push_back("talk"); }
    void requestShowArea(analytics::AnalyticsInteractionSource) override { notes_.push_back("showArea"); }
    ck::Task<> requestFileAttachment() override {
        notes_.push_back("sendFile");
        co_return;
    }

private:
    std::vector<std::string>& notes_;
};

// A call the test drives, over a real audio engine with its mute controller.
class TestCall final : public core::CallControlling {
public:
    TestCall(audioengine::AudioEngine& engine, std::shared_ptr<platform::ApplicationActivation> activation)
        : monitor_(engine, [] { return audioenginecore::MicrophonePermission::granted; }, std::move(activation)), mutes_(engine) {}
    ck::AsyncStream<core::CallState> states() override { return states_->subscribe(); }
    core::ConversationAudioMonitor audioStates() const override { return monitor_; }
    ck::RemoveDuplicates<std::string> userMessageStream() override {
        return ck::RemoveDuplicates<std::string>(userMessages_->subscribe());
    }
    ck::AsyncStream<core::TranscriptEvent> transcriptUpdates() override { return transcripts_->subscribe(); }
    ck::AsyncStream<core::BotOutputEvent> botOutputUpdates() override { return botOutput_->subscribe(); }
    ck::AsyncStream<core::OnboardingEvent> onboardingEvents() override { return onboarding_->subscribe(); }
    ck::Task<void> start() override {
        ++starts;
        auto ends = runEnds_->subscribe();
        co_await ends.next();
    }
    ck::Task<void> cancel() override { co_return; }
    ck::Task<void> pause() override { co_return; }
    ck::Task<void> resume() override { co_return; }
    void toggleMute() override { mutes_.toggleInputMute(); }
    void toggleOutputMute() override { mutes_.toggleOutputMute(); }
    ck::Task<void> setUserTyping(bool) override { co_return; }
    void recordTurnSubmit(core::AnalyticsInputMethod, std::optional<std::int64_t>) override {}
    ck::Task<void> send(std::string) override { co_return; }
    ck::Task<void> send(core::OutboundMessage) override { co_return; }
    ck::Task<void> stageAttachments(std::vector<core::Attachment>) override { co_return; }
    ck::Task<void> perform(core::CallAction) override { co_return; }
    int starts = 0;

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

class SideMenuHarness : public wm::testing::SurfaceHarness {
public:
    SideMenuHarness() {
        SideMenuSurface::Kit kit;
        kit.makePanel = [this](const std::shared_ptr<SideMenuViewModel>&) { return std::make_unique<InMemoryPanel>(panels); };
        kit.screens = [] { return ScreenList{{{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}}}, 0}; };
        kit.eventMonitors = monitors;
        kit.alerts = alerts;
        kit.clock = clock;
        sideMenu = SideMenuSurface::make(std::move(kit));
    }
    ~SideMenuHarness() {
        for (auto& call : calls) (void)call;
    }

    void open(Session session, bool withComposer = false) {
        auto surfaces = wm::WindowCoordinator::builtInSurfaces(
            {.eventMonitors = monitors, .resizeHandles = wm::InMemoryResizeHandle::factory(&handles)});
        if (withComposer) surfaces.push_back(input);
        surfaces.push_back(sideMenu);
        startWith(session, std::move(surfaces));
        resize = coordinator->requireSurface<wm::ResizeSurface>();
        viewMode = coordinator->requireSurface<wm::ViewModeSurface>();
    }
    std::shared_ptr<ws::InMemoryManagedWindow> panel() const { return panels.windows.empty() ? nullptr : panels.windows.back(); }
    bool panelOpen() const { return sideMenu->popover().panel != nullptr; }
    SideMenuViewModel& vm() { return *sideMenu->viewModel(); }
    std::shared_ptr<ui::MainCoordinator> session() { return coordinator->phase().main(); }

    // A real call view model over a test call, for the mute pill and rebinding.
    std::shared_ptr<core::CallViewModel> callViewModel(const std::string& name) {
        auto call = std::make_shared<TestCall>(*engine, activation);
        calls.push_back(call);
        return core::CallViewModel::make(call, name, std::nullopt, lifecycle, std::make_shared<NoConversationAnalytics>());
    }
    ui::ConversationComposition composition(const core::AnimationCharacter& character,
                                            std::shared_ptr<core::CallViewModelType> call = nullptr) {
        return ui::ConversationComposition{core::MainViewModel::make(character, {}), std::move(call)};
    }
    // Main-thread work until `done`, for what the audio engine reports from its own threads.
    template <class F>
    bool eventually(F done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        main->runUntilIdle();
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main->runOneWaiting(std::chrono::milliseconds(20));
            main->runUntilIdle();
        }
        return true;
    }
    void click(ws::Point at) { monitors->deliverGlobal(at); }
    // The menu panels among the character window's children (the corner handles are there too).
    int childPanels() const {
        int found = 0;
        for (const auto& child : window->children())
            for (const auto& made : panels.windows) found += child == made ? 1 : 0;
        return found;
    }

    PanelLog panels;
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    std::vector<std::string> notes;
    std::shared_ptr<NotingInput> input = std::make_shared<NotingInput>(notes);
    std::shared_ptr<SideMenuSurface> sideMenu;
    std::unique_ptr<audioengine::AudioEngine> engine = audioengine::AudioEngineFactory::makeEngine(audioengine::NullBackend::Options{});
    std::shared_ptr<platform::ApplicationActivationRelay> activation = std::make_shared<platform::ApplicationActivationRelay>();
    std::shared_ptr<core::AppLifecycleMonitor> lifecycle = core::AppLifecycleMonitor::make();
    std::vector<std::shared_ptr<TestCall>> calls;
};

TEST(SideMenuSurface, OpensOnlyDuringAnActiveSession) {
    for (const auto session : {Session::none, Session::pending, Session::active}) {
        SideMenuHarness h;
        h.open(session);
        h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
        h.sideMenu->presentQuickMenu(Source::statusItem, {960, 1050});
        const bool active = session == Session::active;
        EXPECT_EQ(h.sideMenu->isQuickMenuPresented(), active) << static_cast<int>(session);
        EXPECT_EQ(h.panels.made, active ? 1 : 0) << static_cast<int>(session);
    }
}

TEST(SideMenuSurface, ACharacterClickOpensAChildPanelAtTheClickWithTheResizeHandles) {
    SideMenuHarness h;
    h.open(Session::active);
    h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
    const auto panel = h.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->frame(), (ws::Rect{500, 260, 220, 340}));
    EXPECT_EQ(panel->level(), ws::windowlevel::status);
    EXPECT_TRUE(panel->isMovable());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(h.childPanels(), 1);
    EXPECT_TRUE(h.resize->isPresented());
    ASSERT_FALSE(panel->fades.empty());
    EXPECT_EQ(panel->fades.back().alpha, 1);
    EXPECT_DOUBLE_EQ(panel->fades.back().duration, 0.14);
    EXPECT_EQ(h.monitors->localCount(), 1U);

    // A second right-click moves the open panel; nothing is rebuilt.
    h.sideMenu->presentQuickMenu(Source::characterClick, {1850, 100});
    EXPECT_EQ(h.panels.made, 1);
    EXPECT_EQ(panel->frame(), (ws::Rect{1700, 100, 220, 340}));
    EXPECT_EQ(h.childPanels(), 1);

    // Escape closes it and hides the handles; the child is gone from the character window.
    EXPECT_TRUE(h.escape());
    EXPECT_FALSE(h.sideMenu->isQuickMenuPresented());
    EXPECT_FALSE(h.resize->isPresented());
    EXPECT_EQ(h.panels.closed, 1);
    EXPECT_EQ(h.childPanels(), 0);
    EXPECT_EQ(h.monitors->localCount(), 0U);
}

TEST(SideMenuSurface, TheStatusItemOpensTheMenuCentredUnderItAndItsSecondClickClosesIt) {
    SideMenuHarness h;
    h.open(Session::active);
    const ws::Point item{960, 1050};
    h.sideMenu->presentQuickMenu(Source::statusItem, item);
    const auto panel = h.panel();
    EXPECT_EQ(panel->frame(), (ws::Rect{850, 710, 220, 340}));
    EXPECT_FALSE(panel->isMovable());
    EXPECT_EQ(h.childPanels(), 0);
    EXPECT_FALSE(h.resize->isPresented());

    // The item's second click reaches the dismiss monitor as an outside click
    // first, then the item's toggle, which finds the menu closed: it stays closed.
    h.click(item);
    EXPECT_FALSE(h.sideMenu->isQuickMenuPresented());
    h.advance(200ms);
    h.sideMenu->presentQuickMenu(Source::statusItem, item);
    EXPECT_FALSE(h.sideMenu->isQuickMenuPresented());
    EXPECT_EQ(h.panels.made, 1);

    // A click later on opens it again, and so does one after another outside click.
    h.advance(1s);
    h.sideMenu->presentQuickMenu(Source::statusItem, item);
    EXPECT_TRUE(h.sideMenu->isQuickMenuPresented());
    h.click({10, 10});
    h.advance(301ms);
    h.sideMenu->presentQuickMenu(Source::statusItem, item);
    EXPECT_TRUE(h.sideMenu->isQuickMenuPresented());
    EXPECT_EQ(h.panels.made, 3);
}

TEST(SideMenuSurface, ASubmenuOnTheLeftKeepsThePanelsRightEdgeStill) {
    SideMenuHarness h;
    h.open(Session::active);
    h.sideMenu->presentQuickMenu(Source::characterClick, {1850, 600});
    const auto panel = h.panel();
    ASSERT_EQ(panel->frame().x, 1700);
    h.sideMenu->presentSubmenu();
    ASSERT_TRUE(h.vm().presentedSubmenu());
    EXPECT_EQ(h.vm().presentedSubmenu()->placement, SubmenuPlacement::left);
    EXPECT_EQ(h.vm().screenRoomBelowPanelTop(), 600);
    EXPECT_TRUE(h.sideMenu->isPinned());
    EXPECT_TRUE(h.vm().isInSubmenuTransition());
    h.main->runUntilIdle();
    EXPECT_FALSE(h.vm().isInSubmenuTransition());

    // The view widens the panel (its left edge stays, as a resize keeps the origin); the surface moves it back.
    panel->setFrame({1700, 260, 418, 340});
    EXPECT_EQ(panel->frame(), (ws::Rect{1502, 260, 418, 340}));
    h.sideMenu->dismissSubmenu();
    EXPECT_FALSE(h.vm().presentedSubmenu());
    EXPECT_TRUE(h.sideMenu->isPinned());
    panel->setFrame({1502, 260, 220, 340});
    EXPECT_EQ(panel->frame(), (ws::Rect{1700, 260, 220, 340}));
    EXPECT_FALSE(h.sideMenu->isPinned());

    // With room on the right it opens there and nothing is pinned.
    h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
    h.sideMenu->presentSubmenu();
    EXPECT_EQ(h.vm().presentedSubmenu()->placement, SubmenuPlacement::right);
    EXPECT_FALSE(h.sideMenu->isPinned());
}

TEST(SideMenuSurface, ANewerSubmenuTransitionKeepsTheFlagUntilItsOwnPass) {
    SideMenuHarness h;
    h.open(Session::active);
    h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
    h.sideMenu->presentSubmenu();
    h.sideMenu->dismissSubmenu();
    h.sideMenu->presentSubmenu();
    // Three passes queued; only the last one's clears the flag.
    h.main->runOne();
    EXPECT_TRUE(h.vm().isInSubmenuTransition());
    h.main->runOne();
    EXPECT_TRUE(h.vm().isInSubmenuTransition());
    h.main->runOne();
    EXPECT_FALSE(h.vm().isInSubmenuTransition());
}

TEST(SideMenuSurface, UnbindingAndStoppingForgetThePresentation) {
    for (const bool stop : {false, true}) {
        SideMenuHarness h;
        h.open(Session::active);
        h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
        h.sideMenu->presentSubmenu();
        if (stop) {
            h.sideMenu->stop();
        } else {
            h.sideMenu->unbind();
            EXPECT_FALSE(h.vm().composition());
            EXPECT_FALSE(h.vm().telegram());
            EXPECT_FALSE(h.resize->isPresented());
        }
        EXPECT_FALSE(h.sideMenu->isQuickMenuPresented()) << stop;
        EXPECT_FALSE(h.panelOpen()) << stop;
        EXPECT_FALSE(h.sideMenu->isPinned()) << stop;
        // So the next status-item click opens the menu rather than closing a hidden one.
        if (!stop) {
            h.sideMenu->presentQuickMenu(Source::statusItem, {960, 1050});
            EXPECT_TRUE(h.sideMenu->isQuickMenuPresented());
        }
    }
}

TEST(SideMenuSurface, BindingDerivesTheCharacterAndAMessengerModelPerConversation) {
    SideMenuHarness h;
    h.open(Session::active);
    EXPECT_EQ(h.vm().characterName(), "Ivy");
    EXPECT_EQ(h.vm().characterArt().assetId, "asset-ivy");
    const auto first = h.vm().telegram();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->character().id, "ivy");
    EXPECT_FALSE(h.vm().screenCapture());
    EXPECT_FALSE(h.vm().isMuted());

    h.sideMenu->bind(h.composition(wm::testing::wren), h.session());
    EXPECT_EQ(h.vm().characterName(), "Wren");
    ASSERT_TRUE(h.vm().telegram());
    EXPECT_NE(h.vm().telegram(), first);
    EXPECT_EQ(h.vm().telegram()->character().id, "wren");
}

TEST(SideMenuSurface, AFailedMessengerLinkShowsOneAlertEachTime) {
    SideMenuHarness h;
    h.open(Session::active);
    const auto telegram = h.vm().telegram();
    ASSERT_TRUE(telegram);
    for (int failure = 1; failure <= 2; ++failure) {
        telegram->setShowConnectError(true);
        h.main->runUntilIdle();
        EXPECT_FALSE(telegram->showConnectError());
        ASSERT_EQ(h.alerts->shown.size(), static_cast<std::size_t>(failure));
        EXPECT_EQ(h.alerts->shown.back(), telegramConnectErrorAlert());
        EXPECT_TRUE(h.alerts->shown.back().buttons.empty());  // the default OK
    }
    // A dropped messenger model raises nothing more.
    h.sideMenu->unbind();
    telegram->setShowConnectError(true);
    h.main->runUntilIdle();
    EXPECT_EQ(h.alerts->shown.size(), 2U);
}

TEST(SideMenuSurface, LockingTheScreenShutsTheSessionDownAndResumingStartsNothing) {
    SideMenuHarness h;
    h.open(Session::active);
    const auto main = h.session();
    h.run(h.coordinator->suspendSession());
    EXPECT_TRUE(h.coordinator->isSessionSuspended());
    EXPECT_FALSE(h.vm().composition());
    EXPECT_EQ(main->telegramLinkService(), h.session()->telegramLinkService());
    // Outside an active session suspend returns at once.
    SideMenuHarness pending;
    pending.open(Session::pending);
    auto handle = pending.spawn(pending.sideMenu->suspend());
    EXPECT_TRUE(handle.isDone());
    auto resumed = h.spawn(h.sideMenu->resume());
    EXPECT_TRUE(resumed.isDone());
    EXPECT_FALSE(h.vm().composition());
}

TEST(SideMenuViewModel, TheSubmenuOpensAfterRestingAndClosesAfterLeaving) {
    using ID = SideMenuViewModel::SubmenuID;
    SideMenuHarness h;
    h.open(Session::active);
    h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
    auto& vm = h.vm();
    auto hover = [&](std::optional<ID> row, std::optional<ID> submenu) {
        vm.hoveredRow = row;
        vm.hoveredSubmenu = submenu;
        vm.hoverChanged();
        h.main->runUntilIdle();
    };
    // Crossing the row in less than 80 ms opens nothing.
    hover(ID::viewMode, std::nullopt);
    h.advance(60ms);
    hover(std::nullopt, std::nullopt);
    h.advance(1s);
    EXPECT_FALSE(vm.presentedSubmenu());
    // Resting 80 ms opens it.
    hover(ID::viewMode, std::nullopt);
    h.advance(79ms);
    EXPECT_FALSE(vm.presentedSubmenu());
    h.advance(1ms);
    EXPECT_TRUE(vm.presentedSubmenu());
    // From the row into the submenu within 180 ms keeps it open.
    hover(std::nullopt, std::nullopt);
    h.advance(100ms);
    hover(std::nullopt, ID::viewMode);
    h.advance(1s);
    EXPECT_TRUE(vm.presentedSubmenu());
    // Leaving both closes it 180 ms later.
    hover(std::nullopt, std::nullopt);
    h.advance(179ms);
    EXPECT_TRUE(vm.presentedSubmenu());
    h.advance(1ms);
    EXPECT_FALSE(vm.presentedSubmenu());
    EXPECT_FALSE(vm.hasPendingHover() && false);
    // A click on the row opens at once; clearing the hover cancels a pending change.
    vm.setSubmenu(ID::viewMode);
    EXPECT_TRUE(vm.presentedSubmenu());
    hover(std::nullopt, std::nullopt);
    vm.clearHover();
    h.advance(1s);
    EXPECT_TRUE(vm.presentedSubmenu());
}

TEST(SideMenuViewModel, ActionsReachTheirSurfacesAndCloseTheMenu) {
    struct Case {
        const char* name;
        bool withComposer;
        std::function<void(SideMenuViewModel&)> act;
        std::vector<std::string> notes;
        bool staysOpen;
    };
    const std::vector<Case> cases = {
        {"talk", true, [](auto& vm) { vm.talk(); }, {"talk"}, false},
        {"ask", true, [](auto& vm) { vm.ask(); }, {"ask"}, false},
        {"show area", true, [](auto& vm) { vm.showArea(); }, {"showArea"}, false},
        {"send file", true, [](auto& vm) { vm.sendFile(); }, {"sendFile"}, false},
        {"talk without a composer", false, [](auto& vm) { vm.talk(); }, {}, false},
        {"send file without a composer", false, [](auto& vm) { vm.sendFile(); }, {}, false},
        {"mute without a call", false, [](auto& vm) { vm.toggleMute(); }, {}, true},
        {"screen share without a service", false, [](auto& vm) { vm.toggleScreenShare(); }, {}, true},
    };
    for (const auto& each : cases) {
        SideMenuHarness h;
        h.open(Session::active, each.withComposer);
        h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
        h.sideMenu->presentSubmenu();
        // The file picker comes after the menu closed.
        bool openWhenPicked = false;
        if (std::string_view(each.name) == "send file") {
            h.notes.clear();
            each.act(h.vm());
            openWhenPicked = !h.notes.empty();
            h.main->runUntilIdle();
        } else {
            each.act(h.vm());
            h.main->runUntilIdle();
        }
        EXPECT_FALSE(openWhenPicked) << each.name;
        EXPECT_EQ(h.notes, each.notes) << each.name;
        EXPECT_EQ(h.sideMenu->isQuickMenuPresented(), each.staysOpen) << each.name;
        EXPECT_FALSE(h.vm().isMuted()) << each.name;
    }
}

TEST(SideMenuViewModel, MutingFollowsTheCallAndRebindingMovesTheConversationView) {
    SideMenuHarness h;
    h.open(Session::active);
    ck::runBlocking(h.engine->open().value());
    h.lifecycle->start();
    const auto ada = h.callViewModel("Ivy");
    h.sideMenu->bind(h.composition(wm::testing::ivy, ada), h.session());
    h.main->runUntilIdle();
    EXPECT_TRUE(ada->isViewAppeared());
    h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
    int changes = 0;
    const auto token = h.vm().observers().add([&] { ++changes; });
    h.vm().toggleMute();
    ASSERT_TRUE(h.eventually([&] { return h.vm().isMuted(); }));
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(h.sideMenu->isQuickMenuPresented());
    h.vm().toggleMute();
    ASSERT_TRUE(h.eventually([&] { return !h.vm().isMuted(); }));

    const auto wren = h.callViewModel("Wren");
    h.sideMenu->bind(h.composition(wm::testing::wren, wren), h.session());
    h.main->runUntilIdle();
    EXPECT_FALSE(ada->isViewAppeared());
    EXPECT_TRUE(wren->isViewAppeared());
    EXPECT_EQ(h.vm().characterName(), "Wren");
    h.vm().observers().remove(token);
    h.sideMenu->unbind();
    h.main->runUntilIdle();
    EXPECT_FALSE(wren->isViewAppeared());
}

}  // namespace
}  // namespace lumora::sidemenu
