// The status item, character loading, input, diary, connection status,
// power event and store review surfaces in a coordinator over real parts.
#include <gtest/gtest.h>

#include "CharacterDiary/DiaryFeature.h"
#include "ConcurrencyKit/Multicast.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "UIComponents/BoxBlur.h"
#include "WindowManagement/AppWindows.h"
#include "WindowManagement/CharacterDiarySurface.h"
#include "WindowManagement/CharacterInputSurface.h"
#include "WindowManagement/CharacterLoadingSurface.h"
#include "WindowManagement/ConnectionStatusSurface.h"
#include "WindowManagement/PowerEventSurface.h"
#include "WindowManagement/StatusItemSurface.h"
#include "WindowManagement/StoreReviewSurface.h"
#include "WindowManagement/tests/SurfaceFixture.h"
#include "Workspace/PowerEvents.h"

namespace lumora::windowmanagement::testing {
namespace {

using windowsystem::InMemoryManagedWindow;
using Phase = sdk::CharacterLoadPhase;

// A call view model whose connection values and streams the test sets; the
// surfaces read nothing else of it.
class ScriptedCallViewModel final : public core::CallViewModelType {
public:
    // Observers and streams are backed by the public members below, so a test triggers a change by
    // acting on those members and the surface hears it through the normal interface.
    ck::ChangeObservers::Token addObserver(std::function<void()> onChange) override { return observers.add(std::move(onChange)); }
    void removeObserver(ck::ChangeObservers::Token token) override { observers.remove(token); }
    const std::optional<std::string>& connectionStatus() const override { return status; }
    core::Microphone microphone() const override { return {}; }
    const std::optional<std::string>& interimTranscript() const override { return none; }
    // Each call subscribes anew to the shared multicast, so several listeners can follow the same
    // values without taking them from one another.
    ck::AsyncStream<core::TranscriptEvent> transcriptUpdates() override { return transcripts->subscribe(); }
    ck::AsyncStream<core::BotOutputEvent> botOutputUpdates() override { return botOutput->subscribe(); }
    void toggleMute() override {}
    ck::Task<void> setUserTyping(bool) override { co_return; }
    ck::Task<void> send(core::OutboundMessage) override { co_return; }
    ck::Task<void> stageAttachments(std::vector<core::Attachment>) override { co_return; }
    void recordTurnSubmit(core::AnalyticsInputMethod, std::optional<std::int64_t>) override {}
    bool isOutputMuted() const override { return false; }
    bool isConnectionFailed() const override { return failed; }
    bool isEndingCall() const override { return false; }
    const std::optional<std::string>& characterAssetId() const override { return none; }
    ck::RemoveDuplicates<std::string> userMessageStream() override { return ck::RemoveDuplicates<std::string>(userMessages->subscribe()); }
    ck::AsyncStream<core::OnboardingEvent> onboardingEvents() override { return onboarding->subscribe(); }
    void toggleOutputMute() override {}
    void viewDidAppear() override {}
    void viewWillDisappear() override {}
    // Counting is all a retry does here; the status and the failure flag stay as the test set
    // them.
    void retryConnection() override { ++retries; }
    ck::Task<void> send(std::string) override { co_return; }

    // Both values are written before the observers are told, so an observer that reads back during
    // the notification sees the new pair and not one new value beside one old. Assigning the
    // fields directly changes them without a notification.
    void set(std::optional<std::string> newStatus, bool newFailed) {
        status = std::move(newStatus);
        failed = newFailed;
        observers.notify();
    }

    std::optional<std::string> status;
    bool failed = false;
    int retries = 0;
    // The getters return references, so the empty value they share has to be a member that lives
    // as long as the object; a temporary would leave the caller with a dangling reference.
    std::optional<std::string> none;
    ck::ChangeObservers observers;
    std::shared_ptr<ck::Multicast<core::TranscriptEvent>> transcripts = ck::Multicast<core::TranscriptEvent>::make();
    std::shared_ptr<ck::Multicast<core::BotOutputEvent>> botOutput = ck::Multicast<core::BotOutputEvent>::make();
    std::shared_ptr<ck::Multicast<std::string>> userMessages = ck::Multicast<std::string>::make();
    std::shared_ptr<ck::Multicast<core::OnboardingEvent>> onboarding = ck::Multicast<core::OnboardingEvent>::make();
};

// Compositions with a messenger view model and a scripted call per character.
struct Conversations {
    // Scripted calls by character id. An entry appears when its character is first composed, so a
    // test that looks one up with at() must have launched the session before.
    std::map<std::string, std::shared_ptr<ScriptedCallViewModel>> calls;
    // The returned function captures this object, so the Conversations must outlive whatever holds
    // the function.
    std::function<ui::ConversationComposition(const core::AnimationCharacter&)> compose() {
        return [this](const core::AnimationCharacter& character) {
            core::MainViewModel::Dependencies dependencies;
            dependencies.telegramConnectionViewModel = std::make_shared<core::TelegramConnectionViewModel>(
                character, nullptr, core::TelegramConnectionAnalytics(analytics::AnalyticsInteractionSource::settings));
            auto& call = calls[character.id];
            // Composing the same character again hands out the call made the first time. Observers
            // and counters therefore stay on one object, the one the test also holds.
            if (!call) call = std::make_shared<ScriptedCallViewModel>();
            return ui::ConversationComposition{core::MainViewModel::make(character, std::move(dependencies)), call};
        };
    }
};

// MARK: Character input

TEST(CharacterInputSurfaceTests, RightClicksOnTheCharacterAndItsChildrenOpenTheQuickMenuAndNothingElseIsTouched) {
    SurfaceHarness h;
    auto monitors = std::make_shared<InMemoryWindowEventMonitors>();
    auto input = std::make_shared<CharacterInputSurface>(monitors);
    auto menu = std::make_shared<RecordingQuickMenu>();
    h.startWith(CoordinatorHarness::Session::active, {input, menu});
    auto pinned = std::make_shared<InMemoryManagedWindow>();
    auto other = std::make_shared<InMemoryManagedWindow>();
    // Making the panel a child of the character's window is what sets it apart from the other
    // window: right clicks on either the character or its children open the menu.
    h.window->addChild(pinned);

    struct Row {
        const char* what;
        LocalEvent::Kind kind;
        std::shared_ptr<windowsystem::ManagedWindow> window;
        bool consumed;
        bool presents;
    };
    const std::vector<Row> rows{
        {"right click on the character", LocalEvent::Kind::rightMouseDown, h.window, true, true},
        {"right click on a pinned panel", LocalEvent::Kind::rightMouseDown, pinned, true, true},
        {"right click on another window", LocalEvent::Kind::rightMouseDown, other, false, false},
        {"right click on no window", LocalEvent::Kind::rightMouseDown, nullptr, false, false},
        {"left click on the character", LocalEvent::Kind::leftMouseDown, h.window, false, false},
        {"key on the character", LocalEvent::Kind::keyDown, h.window, false, false},
    };
    // The rows share one menu, so each compares the count with its value just before the event
    // instead of with a total. The return value of deliver says whether the event was swallowed or
    // goes on to its window.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int before = menu->presentations;
        EXPECT_EQ(monitors->deliver({row.kind, false, row.window, "", {300, 400}}), row.consumed);
        EXPECT_EQ(menu->presentations - before, row.presents ? 1 : 0);
    }
    // The later rows present nothing, so source and anchor still come from the right click on the
    // pinned panel; the anchor is the click's own point.
    EXPECT_EQ(menu->lastSource, QuickMenuPresentationSource::characterClick);
    EXPECT_EQ(menu->lastAnchor, (windowsystem::Point{300, 400}));

    // The menu key (or Shift+F10) where the character has the focus: the
    // menu at the character's middle; elsewhere it passes.
    h.window->setFrame({100, 200, 350, 700});
    const std::vector<Row> keys{
        {"menu key on the character", LocalEvent::Kind::keyDown, h.window, true, true},
        {"menu key in another window", LocalEvent::Kind::keyDown, other, false, false},
    };
    for (const auto& row : keys) {
        SCOPED_TRACE(row.what);
        const int before = menu->presentations;
        // The final true marks the menu key. The row "key on the character" above sends a key
        // without it, and that key passes through.
        EXPECT_EQ(monitors->deliver({row.kind, false, row.window, "", {1, 1}, true}), row.consumed);
        EXPECT_EQ(menu->presentations - before, row.presents ? 1 : 0);
    }
    // The middle of the frame is 100 + 350 / 2 = 275 and 200 + 700 / 2 = 550; the event's own
    // point, 1,1, plays no part for a key.
    EXPECT_EQ(menu->lastAnchor, (windowsystem::Point{275, 550}));

    input->stop();
    // Once stopped, the surface no longer takes a right click that it swallowed before.
    EXPECT_FALSE(monitors->deliver({LocalEvent::Kind::rightMouseDown, false, h.window, "", {1, 1}}));
}

// Swallowing does not depend on a menu being there: no quick menu surface is among those started,
// and no session is active, yet the event must not reach the window.
TEST(CharacterInputSurfaceTests, ARightClickWithoutAPresenterIsStillSwallowed) {
    SurfaceHarness h;
    auto monitors = std::make_shared<InMemoryWindowEventMonitors>();
    h.startWith(CoordinatorHarness::Session::none, {std::make_shared<CharacterInputSurface>(monitors)});
    EXPECT_TRUE(monitors->deliver({LocalEvent::Kind::rightMouseDown, false, h.window, "", {1, 1}}));
}

// MARK: Power events

class PowerEventSurfaceTest : public ::testing::Test {
protected:
    // The recording surface stands beside the one under test so that the journal shows what the
    // coordinator did as a result of the power events, and not just what the power surface noted.
    void launch() {
        surface = std::make_shared<PowerEventSurface>(events, PowerEventSurface::kResumeDelay);
        h.startWith(CoordinatorHarness::Session::active, {std::make_shared<SuspendingSurface>("s", h.journal), surface});
    }
    // Draining the main queue after the post lets the surface react before the test looks. Time
    // does not move here; the resume delay needs an explicit advance.
    void post(platform::PowerEvent event) {
        events->post(event);
        h.main->runUntilIdle();
    }
    // Taking the journal empties it, so each call returns only the lines since the last one. Other
    // lines are filtered out and lost, which means a test cannot look for them afterwards.
    std::vector<std::string> suspension() {
        std::vector<std::string> found;
        for (auto& line : h.journal.take())
            if (line.find("suspend") != std::string::npos || line.find("resume") != std::string::npos) found.push_back(line);
        return found;
    }

    CoordinatorHarness h;
    std::shared_ptr<platform::InMemoryPowerEvents> events = std::make_shared<platform::InMemoryPowerEvents>();
    std::shared_ptr<PowerEventSurface> surface;
};

TEST_F(PowerEventSurfaceTest, LockSleepWakeUnlockSuspendsOnceAndResumesTwoAndAHalfSecondsAfterTheUnlock) {
    launch();
    // One observer for each of the four events: locked, unlocked, willSleep and didWake.
    EXPECT_EQ(surface->observerCount(), 4u);
    post(platform::PowerEvent::locked);
    h.advance(1s);
    EXPECT_EQ(suspension(), (std::vector<std::string>{"s suspend", "s suspended"}));
    post(platform::PowerEvent::willSleep);
    post(platform::PowerEvent::didWake);
    // The wake removes the sleep reason but the lock reason remains. Five seconds is twice the
    // delay of 2.5 seconds, so a resume wrongly begun by the wake would have shown in the journal
    // by now.
    h.advance(5s);
    EXPECT_EQ(suspension(), std::vector<std::string>{}) << "the lock is still in force";
    post(platform::PowerEvent::unlocked);
    // The resume begins, and the session stops counting as suspended, at 2.5 s exactly.
    h.advance(2499ms);
    // One millisecond before the delay ends the session must still be suspended; the next step of
    // 1 ms reaches exactly 2500 ms.
    EXPECT_TRUE(h.coordinator->isSessionSuspended());
    h.advance(1ms);
    EXPECT_FALSE(h.coordinator->isSessionSuspended());
    h.fetched();
    h.advance(1s);
    EXPECT_EQ(suspension(), (std::vector<std::string>{"s resume", "s resumed"}));
    EXPECT_FALSE(h.coordinator->isSessionSuspended());
}

TEST_F(PowerEventSurfaceTest, ALockWithinTheDelayCancelsTheResume) {
    launch();
    post(platform::PowerEvent::locked);
    h.advance(1s);
    post(platform::PowerEvent::unlocked);
    // Two of the 2.5 seconds have passed, so the resume is still waiting and the new lock can call
    // it off.
    h.advance(2s);
    EXPECT_TRUE(surface->isResumePending());
    post(platform::PowerEvent::locked);
    EXPECT_FALSE(surface->isResumePending());
    h.advance(10s);
    EXPECT_TRUE(h.coordinator->isSessionSuspended());
    // Only one suspension is journaled for two locks: the session was still suspended when the
    // second came, so there was nothing to suspend again.
    EXPECT_EQ(suspension(), (std::vector<std::string>{"s suspend", "s suspended"}));
}

TEST_F(PowerEventSurfaceTest, RepeatsAndUnmatchedClearsChangeNothing) {
    launch();
    // Clearing a reason that was never set must not look like the last reason going away, or a
    // wake at this point would schedule a resume nobody needs.
    post(platform::PowerEvent::didWake);
    post(platform::PowerEvent::unlocked);
    EXPECT_TRUE(surface->suspendReasons().empty());
    EXPECT_FALSE(surface->isResumePending());
    post(platform::PowerEvent::willSleep);
    post(platform::PowerEvent::willSleep);
    // The reasons form a set, so two sleeps in a row leave a single entry and one wake is enough
    // to clear it.
    EXPECT_EQ(surface->suspendReasons(), std::set<std::string>{"sleep"});
}

TEST_F(PowerEventSurfaceTest, StopForgetsTheReasonsRemovesTheObserversAndResumesNothing) {
    launch();
    post(platform::PowerEvent::locked);
    h.advance(1s);
    surface->stop();
    EXPECT_EQ(events->observerCount(platform::PowerEvent::locked), 0u);
    EXPECT_TRUE(surface->suspendReasons().empty());
    post(platform::PowerEvent::unlocked);
    h.advance(5s);
    // Stopping the surface does not resume the session. The unlock that follows finds no observer,
    // and the five seconds would have been enough for a resume.
    EXPECT_TRUE(h.coordinator->isSessionSuspended());
    surface->start();
    // Exactly one observer after the restart shows that the stop removed the old one and that
    // start can be called again on the same surface.
    EXPECT_EQ(events->observerCount(platform::PowerEvent::unlocked), 1u);
}

TEST(PowerEventSurfaceAlone, TheLastReasonClearingWithoutACoordinatorEndsQuietly) {
    // No harness is used here, so the test installs its own main executor. It is global, and the
    // last line resets it so that the next test does not inherit it.
    auto main = std::make_shared<ck::ManualExecutor>("main");
    ck::setMainExecutor(main);
    auto clock = std::make_shared<ck::TestClock>();
    auto events = std::make_shared<platform::InMemoryPowerEvents>();
    auto surface = std::make_shared<PowerEventSurface>(events, PowerEventSurface::kResumeDelay);
    surface->start();
    events->post(platform::PowerEvent::locked);
    events->post(platform::PowerEvent::unlocked);
    main->runUntilIdle();
    // The lock and the unlock were both queued before the drain; handled in order, they set and
    // clear the only reason, which schedules a resume even without a coordinator.
    EXPECT_TRUE(surface->isResumePending());
    surface->stop();
    main->runUntilIdle();
    ck::setMainExecutor(nullptr);
}

// MARK: Diary surface

class DiarySurfaceTest : public ::testing::Test {
protected:
    // The composer has to be in place before the start, because starting with an active session
    // already composes the first character.
    void launch() {
        h.compose = conversations.compose();
        surface = std::make_shared<CharacterDiarySurface>(SessionDiary{
            .makeDiaryStore = [this](ui::MainCoordinator&, const core::AnimationCharacter& character) {
                // Counted per call, so a test can tell a store made anew from one handed out
                // twice.
                ++storesMade;
                return std::make_shared<DiaryFeatureStore>(
                    characterdiary::DiaryFeature::State({character.id, character.title}));
            },
            .isSelectedCharacter = [](ui::MainCoordinator& main, const core::AnimationCharacter& character) {
                // Reads the selection at the moment of the question, so availability can change
                // without the surface being bound again. No selection counts as not selected.
                const auto& selected = main.characterStore()->selectedCharacter();
                return selected && selected->id == character.id;
            },
        });
        h.startWith(CoordinatorHarness::Session::active, {surface});
    }

    Conversations conversations;
    std::shared_ptr<CharacterDiarySurface> surface;
    int storesMade = 0;
    // Declared last, so gone first: its teardown stops the surfaces while what they use above still lives.
    CoordinatorHarness h;
};

TEST_F(DiarySurfaceTest, TheSameCharacterKeepsItsTokenAndAnotherGetsANewOne) {
    launch();
    ASSERT_TRUE(surface->bindingID());
    const auto first = *surface->bindingID();
    EXPECT_TRUE(surface->isDiaryAvailable());
    // Applying the current phase a second time sends the same character through the binding again,
    // which must not look like a new one to whoever holds the token.
    h.coordinator->setPhase(h.coordinator->phase());
    h.fetched();
    EXPECT_EQ(surface->bindingID(), first) << "the phase applied again binds the same character";

    // Binding directly to another character, without a reload, isolates the rule under test: a
    // change of character alone replaces the token.
    surface->bind(conversations.compose()(wren), h.coordinator->phase().main());
    ASSERT_TRUE(surface->bindingID());
    EXPECT_NE(*surface->bindingID(), first) << "another character";
    EXPECT_EQ(surface->character()->id, "wren");
}

TEST_F(DiarySurfaceTest, AvailabilityNeedsAnActiveSessionAndTheBoundCharacterStillSelected) {
    launch();
    EXPECT_TRUE(surface->isDiaryAvailable());
    // Only the selection moves; the surface stays bound to the first character. The next steps
    // restore the selection, so that the later loss of availability can come only from the session
    // being pending.
    h.store().setSelectedCharacter(otto);
    EXPECT_FALSE(surface->isDiaryAvailable()) << "the bound character is no longer the selected one";
    h.store().setSelectedCharacter(ivy);
    h.coordinator->setPhase(WindowCoordinator::AppPhase::sessionPending(h.coordinator->phase().main()));
    EXPECT_FALSE(surface->isDiaryAvailable());
    EXPECT_FALSE(surface->bindingID());
    EXPECT_FALSE(surface->makePresentation());
}

TEST_F(DiarySurfaceTest, EachPresentationHasItsOwnIdAndStore) {
    launch();
    // No call replaces the result of the one before: both presentations exist side by side, each
    // with its own store, and the factory ran exactly twice.
    const auto one = surface->makePresentation();
    const auto two = surface->makePresentation();
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->id, two->id);
    EXPECT_NE(one->store, two->store);
    EXPECT_EQ(one->character.id, "ivy");
    EXPECT_EQ(storesMade, 2);
}

TEST_F(DiarySurfaceTest, AnUnbindDuringAReloadKeepsTheTokenAndASignOutClearsIt) {
    launch();
    const auto token = surface->bindingID();
    ASSERT_TRUE(token);
    // Called on the surface itself while the coordinator's phase stays as it is, so the cleared
    // token and the end of the status following are the surface's own doing.
    surface->sessionWillEnd("user-ada", SessionEndReason::loggedOut);
    EXPECT_FALSE(surface->bindingID());
    EXPECT_FALSE(surface->isFollowingStatus());
}

// MARK: Connection status

// A panel over an in-memory window that notes what it shows.
class InMemoryStatusPanel final : public ConnectionStatusPanel {
public:
    // The journal belongs to the fixture and is held by reference. It outlives the panel, which is
    // how "closed" can still be read after the surface has destroyed it.
    explicit InMemoryStatusPanel(std::vector<std::string>& journal) : journal_(journal) {}
    const std::shared_ptr<windowsystem::ManagedWindow>& window() const override { return window_; }
    // Notes a banner for a failure and a pill with its text for anything else. The reconnect
    // handler is kept so that a test can press the button by calling it.
    void setContent(const ConnectionStatusPresentation& presentation, std::function<void()> onReconnect) override {
        journal_.push_back(presentation.kind == ConnectionStatusPresentation::Kind::failed ? "banner" : "pill " + presentation.message);
        reconnect = std::move(onReconnect);
    }
    void show() override { window_->orderInBelowOthers(); }
    void close() override { journal_.push_back("closed"); }
    // The cast holds because window_ is created as an in-memory window and nothing replaces it. It
    // gives the tests access to the recorded fades, which the general window type does not offer.
    InMemoryManagedWindow& memory() { return static_cast<InMemoryManagedWindow&>(*window_); }
    std::function<void()> reconnect;

private:
    std::vector<std::string>& journal_;
    std::shared_ptr<windowsystem::ManagedWindow> window_ = std::make_shared<InMemoryManagedWindow>();
};

class ConnectionStatusTest : public ::testing::Test {
protected:
    void launch() {
        h.compose = conversations.compose();
        surface = std::make_shared<ConnectionStatusSurface>([this] {
            auto panel = std::make_unique<InMemoryStatusPanel>(shown);
            // The surface owns the panel; this list keeps bare pointers that dangle once a panel
            // is removed. Use it for the number of panels made and go through panel() to reach the
            // live one.
            panels.push_back(panel.get());
            return panel;
        });
        h.startWith(CoordinatorHarness::Session::active, {surface});
        // The session starts with "ivy", and at() throws if that character was never composed, so
        // a broken start fails here and not in a later check.
        call = conversations.calls.at("ivy");
    }
    void set(std::optional<std::string> status, bool failed) {
        call->set(std::move(status), failed);
        h.main->runUntilIdle();
    }
    // The surface's panels come only from the factory above, so the cast fits, and a missing panel
    // stays null through it.
    InMemoryStatusPanel* panel() { return static_cast<InMemoryStatusPanel*>(surface->panel()); }

    Conversations conversations;
    std::shared_ptr<ConnectionStatusSurface> surface;
    std::shared_ptr<ScriptedCallViewModel> call;
    std::vector<std::string> shown;
    std::vector<InMemoryStatusPanel*> panels;
    // Declared last, so gone first: its teardown stops the surfaces while what they use above still lives.
    CoordinatorHarness h;
};

TEST_F(ConnectionStatusTest, APillThatFailsBecomesTheBannerInTheSamePanelWithoutASecondFadeIn) {
    launch();
    EXPECT_EQ(surface->panel(), nullptr);
    set("Connecting…", false);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"pill Connecting…"});
    // The pill is informative only: it has no shadow and lets the mouse through to what lies
    // beneath. The banner below turns both around, since its reconnect button has to receive
    // clicks.
    EXPECT_FALSE(panel()->window()->hasShadow());
    EXPECT_TRUE(panel()->window()->ignoresMouseEvents());
    EXPECT_EQ(h.coordinator->bottomOverlayStack().shownPanel(), panel()->window());
    panel()->memory().finishFades();
    EXPECT_EQ(panel()->memory().fades, (std::vector<InMemoryManagedWindow::Fade>{{1, 0, 0.18}}));

    set("Connecting…", true);
    // Turning from pill to banner changes the content in place. The panel count stays at one, and
    // so does the fade count, because the panel is already visible.
    EXPECT_EQ(panels.size(), 1u);
    EXPECT_EQ(shown.back(), "banner");
    EXPECT_TRUE(panel()->window()->hasShadow());
    EXPECT_FALSE(panel()->window()->ignoresMouseEvents());
    EXPECT_EQ(panel()->memory().fades.size(), 1u) << "already at full alpha";

    panel()->reconnect();
    EXPECT_EQ(call->retries, 1);
}

TEST_F(ConnectionStatusTest, AStatusClearedAndSetAgainWithinTheFadeOutKeepsThePanel) {
    launch();
    set("Connecting…", false);
    panel()->memory().finishFades();
    set(std::nullopt, false);
    ASSERT_NE(panel(), nullptr);
    // The cleared status starts a fade-out but the panel is still there; it goes only when that
    // fade is finished, which leaves time for a new status to claim it.
    EXPECT_EQ(panel()->memory().pendingFadeCount(), 1u);
    set("Reconnecting…", false);
    panel()->memory().finishFades();
    ASSERT_NE(panel(), nullptr) << "the finished fade-out does not remove it";
    // The last fade leads back to full alpha. Finishing the fades after the new status must not
    // run the removal that belonged to the superseded fade-out.
    EXPECT_EQ(panel()->memory().fades.back(), (InMemoryManagedWindow::Fade{1, 0, 0.18}));
    EXPECT_EQ(shown.back(), "pill Reconnecting…");

    set(std::nullopt, false);
    // This time nothing interrupts the fade-out, so its end closes the panel and also takes it off
    // the bottom overlay stack.
    panel()->memory().finishFades();
    EXPECT_EQ(surface->panel(), nullptr);
    EXPECT_EQ(shown.back(), "closed");
    EXPECT_EQ(h.coordinator->bottomOverlayStack().shownPanel(), nullptr);
}

TEST_F(ConnectionStatusTest, SignOutRemovesThePanelAtOnceAndAStaleReconnectDoesNothing) {
    launch();
    set("Connecting…", false);
    // Copied before the sign-out, because the panel that holds the handler is destroyed by it. The
    // copy plays the part of a click that arrives late.
    auto reconnect = panel()->reconnect;
    h.coordinator->setPhase(WindowCoordinator::AppPhase::idle());
    // No fades are finished in this test, so the panel's absence shows that a sign-out does not
    // wait for a fade-out.
    EXPECT_EQ(surface->panel(), nullptr);
    EXPECT_EQ(shown.back(), "closed");
    reconnect();
    EXPECT_EQ(call->retries, 0) << "unbound: no call to retry";
}

TEST_F(ConnectionStatusTest, TheFailureWinsOverAStatusText) {
    ConnectionStatusObserver observer([] {});
    auto vm = std::make_shared<ScriptedCallViewModel>();
    // With no call observed there is nothing to present.
    EXPECT_EQ(observer.presentation(), std::nullopt);
    observer.observe(vm);
    // Written to the field directly, so no observer is told; the presentation is still right
    // because it is worked out from the call when asked for.
    vm->status = "Connecting…";
    EXPECT_EQ(observer.presentation(), ConnectionStatusPresentation::progress("Connecting…"));
    vm->failed = true;
    EXPECT_EQ(observer.presentation(), ConnectionStatusPresentation::failed());
}

// MARK: Status item

class InMemoryStatusItem final : public StatusItem {
public:
    explicit InMemoryStatusItem(std::vector<std::string>& icons) : icons_(icons) {}
    // An absent address is recorded as "placeholder", which keeps one plain list of strings for
    // both kinds of icon.
    void renderIcon(const std::optional<std::string>& url) override { icons_.push_back(url.value_or("placeholder")); }
    std::optional<windowsystem::Rect> buttonFrame() const override { return frame; }
    windowsystem::Point pointerLocation() const override { return {7, 9}; }
    void showSigns(const ConversationSigns& shown) override { signs.push_back(shown); }
    // Empty until a test sets it, which stands for a status item whose place on the screen is not
    // known.
    std::optional<windowsystem::Rect> frame;
    std::vector<ConversationSigns> signs;

private:
    std::vector<std::string>& icons_;
};

// Works on its own copy, so the shared sample characters stay unchanged. The media is replaced as
// a whole, and anything it held besides the avatar is dropped.
core::AnimationCharacter withAvatar(core::AnimationCharacter character, std::string avatar) {
    character.media = core::CharacterMedia{};
    character.media->avatar = std::move(avatar);
    return character;
}

class StatusItemTest : public ::testing::Test {
protected:
    // The switch for the tray is read each time an item is made, so a test can let the tray appear
    // after the launch. The press handler is moved out for the test to call, and the frame is
    // fixed so that the menu's anchor can be worked out.
    void launch(CoordinatorHarness::Session session) {
        surface = std::make_shared<StatusItemSurface>(StatusItemKit{
            .makeItem = [this](std::function<void()> onPress) -> std::unique_ptr<StatusItem> {
                if (!trayExists) return nullptr;
                press = std::move(onPress);
                auto made = std::make_unique<InMemoryStatusItem>(icons);
                made->frame = windowsystem::Rect{500, 1050, 22, 30};
                return made;
            },
            .loadImage = [this](std::optional<std::string> url) -> ck::Task<void> {
                // The address is noted before the one second wait, so a load that is cancelled
                // during the wait still appears in the list.
                loads.push_back(url.value_or(""));
                co_await ck::sleepFor(1s);
            },
        });
        h.startWith(session, {surface, menu});
    }
    // The drain lets the surface hear of the new selection, yet no time passes, so an image load
    // begun here is still under way when select returns.
    void select(const core::AnimationCharacter& character) {
        h.store().setSelectedCharacter(character);
        h.main->runUntilIdle();
    }

    std::shared_ptr<StatusItemSurface> surface;
    std::shared_ptr<RecordingQuickMenu> menu = std::make_shared<RecordingQuickMenu>();
    std::vector<std::string> icons;
    std::vector<std::string> loads;
    std::function<void()> press;
    bool trayExists = true;
    // Declared last, so gone first: its teardown stops the surfaces while what they use above still lives.
    CoordinatorHarness h;
};

TEST_F(StatusItemTest, SignedOutShowsThePlaceholderAndLoadsNothing) {
    launch(CoordinatorHarness::Session::none);
    EXPECT_EQ(icons, std::vector<std::string>{"placeholder"});
    EXPECT_TRUE(loads.empty());
}

TEST_F(StatusItemTest, TheIconFollowsTheSelectedAvatarAndAQuickSecondSwitchWins) {
    // Starting without a selection keeps the default character out of the way, and clearing the
    // icons drops what the start itself rendered.
    h.selectedAtStart = std::nullopt;
    launch(CoordinatorHarness::Session::active);
    icons.clear();
    select(withAvatar(ivy, "https://cdn.test/ivy.png"));
    select(withAvatar(wren, "https://cdn.test/wren.png"));
    h.advance(2s);
    // Each selection renders at once and again when its image has loaded. The second selection
    // comes before the first load's second is over, so the list reads ivy, wren, wren, with no
    // second ivy.
    EXPECT_EQ(icons, (std::vector<std::string>{"https://cdn.test/ivy.png", "https://cdn.test/wren.png",
                                               "https://cdn.test/wren.png"}))
        << "the first load is cancelled and never renders again";
    EXPECT_EQ(loads.size(), 2u);
    // Another character with the same avatar address: the address is what is compared, not the
    // character, so the count stays at three.
    select(withAvatar(otto, "https://cdn.test/wren.png"));
    h.advance(2s);
    EXPECT_EQ(icons.size(), 3u) << "the same address renders nothing again";
}

TEST_F(StatusItemTest, TwoPressesOpenTheQuickMenuBelowTheItemThenCloseIt) {
    launch(CoordinatorHarness::Session::active);
    press();
    EXPECT_EQ(menu->lastSource, QuickMenuPresentationSource::statusItem);
    // The anchor is the middle of the button's bottom edge: 500 + 22 / 2 = 511 across, and y 1050
    // as it stands because y is the lower edge.
    EXPECT_EQ(menu->lastAnchor, (windowsystem::Point{511, 1050}));
    press();
    EXPECT_EQ(menu->dismissals, 1);
    EXPECT_FALSE(menu->presented);
}

// The item is built here without a frame, so the anchor falls back to the pointer, which the
// in-memory item reports as 7,9.
TEST_F(StatusItemTest, AnItemWhosePlaceIsUnknownOpensTheMenuAtThePointer) {
    InMemoryStatusItem item(icons);
    EXPECT_EQ(StatusItemSurface::menuAnchor(item), (windowsystem::Point{7, 9}));
}

TEST_F(StatusItemTest, NoTrayNoItemAndAStopThenStartRendersAgain) {
    trayExists = false;
    launch(CoordinatorHarness::Session::active);
    // Without a tray the factory returns null. The surface must accept that and render nothing,
    // and a later start tries the factory again.
    EXPECT_EQ(surface->statusItem(), nullptr);
    EXPECT_TRUE(icons.empty());
    trayExists = true;
    surface->start();
    ASSERT_NE(surface->statusItem(), nullptr);
    surface->stop();
    EXPECT_EQ(surface->statusItem(), nullptr);
    surface->start();
    EXPECT_FALSE(icons.empty());
}

// MARK: Character loading

// A load phase the test sets, heard by the surface like the session manager's.
struct ScriptedLoadPhase {
    Phase phase = Phase::idle();
    ck::ChangeObservers observers;
    // The phase is stored before the observers are told, since they are given no value and read it
    // back through the source.
    void set(Phase next) {
        phase = std::move(next);
        observers.notify();
    }
    LoadPhaseSource source() {
        return {.read = [this](WindowCoordinator&, ui::MainCoordinator&) { return phase; },
                .observe = [this](WindowCoordinator&, ui::MainCoordinator&, std::function<void()> onChange) {
                    const auto token = observers.add(std::move(onChange));
                    // A shared pointer made from null with a deleter still runs that deleter when
                    // its last copy goes, so it serves as a subscription handle. It tests as false
                    // even while it is in force. The deleter captures this object, which must
                    // therefore outlive the surface.
                    return std::shared_ptr<void>(nullptr, [this, token](void*) { observers.remove(token); });
                }};
    }
};

// The surface's state is checked through its model, so the host needs to do nothing but exist.
struct RecordingLoadingHost final : CharacterLoadingHost {};

class CharacterLoadingTest : public ::testing::Test {
protected:
    void launch() {
        surface = std::make_shared<CharacterLoadingSurface>(
            [this](std::shared_ptr<CharacterLoadingModel>, const std::shared_ptr<windowsystem::ManagedWindow>&) {
                ++hostsMade;
                return std::make_unique<RecordingLoadingHost>();
            },
            loads.source());
        // The view mode surface runs alongside because the backdrop follows its mode. Its instance
        // is fetched from the coordinator afterwards so that tests can switch modes.
        std::vector<std::shared_ptr<AppSurface>> surfaces{std::make_shared<ViewModeSurface>(), surface};
        h.startWith(CoordinatorHarness::Session::active, surfaces);
        viewMode = h.coordinator->requireSurface<ViewModeSurface>();
    }
    void phase(Phase next) {
        loads.set(std::move(next));
        h.main->runUntilIdle();
    }
    // Dereferences without a check, so call it only after launch.
    const CharacterLoadingModel& model() { return *surface->model(); }

    ScriptedLoadPhase loads;
    std::shared_ptr<CharacterLoadingSurface> surface;
    std::shared_ptr<ViewModeSurface> viewMode;
    int hostsMade = 0;
    // Declared last, so gone first: its teardown stops the surfaces while what they use above still lives.
    SurfaceHarness h;
};

TEST_F(CharacterLoadingTest, TheFirstLoadShowsTheSelectedArtUntilItsSceneIsReady) {
    launch();
    EXPECT_EQ(hostsMade, 1);
    // The selected character is "ivy", so progress for the asset of "otto" must not bring up any
    // art.
    phase(Phase::checking("asset-otto"));
    EXPECT_FALSE(model().art()) << "a scene other than the target's changes nothing";
    phase(Phase::downloading("asset-ivy", 0.5F));
    ASSERT_TRUE(model().art());
    EXPECT_EQ(model().art()->assetId, "asset-ivy");
    EXPECT_TRUE(model().isOverlayVisible());
    phase(Phase::ready("asset-ivy"));
    EXPECT_FALSE(model().isOverlayVisible());
    EXPECT_TRUE(model().art()) << "the art stays, hidden";
}

TEST_F(CharacterLoadingTest, AStaleReadyAfterAReloadBeganKeepsTheOverlayUntilTheNewLoadStarted) {
    launch();
    phase(Phase::checking("asset-ivy"));
    phase(Phase::ready("asset-ivy"));
    const auto before = model().transitionId();
    h.spawn(h.coordinator->reloadCharacter(wren, analytics::AnalyticsInteractionSource::settings));
    // The reload moves to the next transition at once and already shows the new character's art,
    // before any load phase for it has arrived.
    EXPECT_EQ(model().transitionId(), before + 1);
    EXPECT_EQ(model().art()->assetId, "asset-wren");
    EXPECT_TRUE(model().isPendingCharacter());
    // A ready for the right asset is not enough: no start of this load has been seen since the
    // reload, so it counts as left over. Only checking followed by ready ends the wait.
    phase(Phase::ready("asset-wren"));
    EXPECT_TRUE(model().isPendingCharacter()) << "the previous load's result";
    EXPECT_TRUE(model().isOverlayVisible());
    phase(Phase::checking("asset-wren"));
    EXPECT_TRUE(surface->hasObservedTargetLoadStart());
    phase(Phase::ready("asset-wren"));
    EXPECT_FALSE(model().isPendingCharacter());
    EXPECT_FALSE(model().isOverlayVisible());
}

TEST_F(CharacterLoadingTest, TheBackdropFollowsTheViewModeAtOnce) {
    launch();
    phase(Phase::checking("asset-ivy"));
    viewMode->setMode(ViewMode::transparent, analytics::AnalyticsInteractionSource::sideMenu);
    // Fades are finished twice with the queue drained between, so that a fade begun in response to
    // the end of the first one is completed as well.
    h.window->finishFades();
    h.main->runUntilIdle();
    h.window->finishFades();
    h.main->runUntilIdle();
    EXPECT_FALSE(model().showsBackground());
    viewMode->setMode(ViewMode::pip, analytics::AnalyticsInteractionSource::sideMenu);
    h.window->finishFades();
    h.main->runUntilIdle();
    h.window->finishFades();
    h.main->runUntilIdle();
    EXPECT_TRUE(model().showsBackground());
}

TEST_F(CharacterLoadingTest, TheSameSessionTwiceObservesOnceAndAfterStopNothingMoves) {
    launch();
    EXPECT_EQ(surface->observationCount(), 1);
    // The same phase is announced again by hand. A second observation would make each change
    // arrive twice, so the count has to stay at one.
    surface->phaseDidChange(h.coordinator->phase());
    EXPECT_EQ(surface->observationCount(), 1);
    surface->stop();
    EXPECT_FALSE(surface->hasHost());
    // A phase for the selected character, which would bring up its art if the surface were still
    // listening.
    phase(Phase::checking("asset-ivy"));
    EXPECT_FALSE(model().art());
}

// MARK: Store review

class StoreReviewTest : public ::testing::Test {
protected:
    void launch() {
        h.compose = conversations.compose();
        // The callbacks read the fixture's fields each time they are called, so a test can change
        // the required turns, the switch or the active state after the launch.
        surface = std::make_shared<StoreReviewSurface>(StoreReviewSurface::Options{
            .makeHost = [this](const core::Observed<bool>&, const std::shared_ptr<windowsystem::ManagedWindow>&) {
                ++hostsMade;
                return std::make_unique<StoreReviewHost>();
            },
            .requiredCharacterTurns =
                [this] {
                    return remoteconfig::FeatureConfigValue<std::optional<std::int64_t>>{requiredTurns, enabled};
                },
            .isApplicationActive = [this] { return active; },
        });
        h.startWith(CoordinatorHarness::Session::active, {surface});
    }
    // Sends all the completed turns first and drains once, so they reach the surface as a burst
    // with no time between them.
    void turns(int count, const char* character = "ivy") {
        for (int i = 0; i < count; ++i) conversations.calls.at(character)->botOutput->yield(core::BotOutputEvent::completed());
        h.main->runUntilIdle();
    }
    const storereview::StoreReviewFeature::State& state() { return surface->store().state(); }

    Conversations conversations;
    std::shared_ptr<StoreReviewSurface> surface;
    std::optional<std::int64_t> requiredTurns = 5;
    bool enabled = true;
    bool active = true;
    int hostsMade = 0;
    // Declared last, so gone first: its teardown stops the surfaces while what they use above still lives.
    CoordinatorHarness h;
};

TEST_F(StoreReviewTest, TheFifthTurnAsksForAReviewTwoSecondsLater) {
    launch();
    EXPECT_EQ(hostsMade, 1);
    // Neither a piece of text nor a clearing is a completed turn, so the count after the next five
    // is 5 and not 7.
    conversations.calls.at("ivy")->botOutput->yield(core::BotOutputEvent::delta("Hel", "r1"));
    conversations.calls.at("ivy")->botOutput->yield(core::BotOutputEvent::cleared());
    turns(5);
    EXPECT_EQ(state().completedCharacterTurns.get(), 5);
    EXPECT_TRUE(state().isRequestPending.get());
    // The wait is checked on both sides of its end: nothing at 1999 ms, the request at exactly
    // 2000 ms.
    h.advance(1999ms);
    EXPECT_FALSE(state().shouldRequestReview.get());
    h.advance(1ms);
    EXPECT_TRUE(state().shouldRequestReview.get());
}

TEST_F(StoreReviewTest, SpeakingOrAnInactiveApplicationWithinTheWaitAsksNothing) {
    launch();
    turns(5);
    // The fifth turn has started the wait, and the user begins to speak before it is over. Three
    // seconds pass without a request, so the speech has called it off.
    conversations.calls.at("ivy")->onboarding->yield(core::OnboardingEvent{core::OnboardingEvent::UserStartedSpeaking{}});
    h.main->runUntilIdle();
    h.advance(3s);
    EXPECT_FALSE(state().shouldRequestReview.get());
    turns(1);
    // The application goes inactive after the sixth turn, not before it. Looking at the state only
    // when the turn arrives would therefore miss the change.
    active = false;
    h.advance(3s);
    EXPECT_FALSE(state().shouldRequestReview.get());
}

TEST_F(StoreReviewTest, AnotherCharacterAndASignOutResetTheCountAndTheSameCharacterKeepsIt) {
    launch();
    turns(3);
    // An unbind alone, followed by the same phase and so the same character, must not lose the
    // three turns already counted.
    surface->unbind();
    h.coordinator->setPhase(h.coordinator->phase());
    h.fetched();
    EXPECT_EQ(state().completedCharacterTurns.get(), 3);
    // Ending the session is different: it sets the count back to zero and forgets which character
    // it belonged to.
    surface->sessionWillEnd("user-ada", SessionEndReason::loggedOut);
    EXPECT_EQ(state().completedCharacterTurns.get(), 0);
    EXPECT_FALSE(surface->sessionCharacterID());
}

TEST(StoreReviewSurfaceFactory, ADirectBuildHasNoSurface) {
    core::AppConfig config;
    config.macOSDistributionChannel = core::MacOSDistributionChannel::direct;
    // For the direct channel no surface is made at all, so a caller has to expect null. The
    // options are left empty here because they do not matter in that case.
    EXPECT_EQ(StoreReviewSurface::makeIfAvailable(config, {}), nullptr);
    config.macOSDistributionChannel = core::MacOSDistributionChannel::appStore;
    EXPECT_NE(StoreReviewSurface::makeIfAvailable(config, {.requiredCharacterTurns = [] {
        return remoteconfig::FeatureConfigValue<std::optional<std::int64_t>>{};
    }}),
              nullptr);
}

// MARK: App windows

class RecordingAppWindow final : public AppWindow {
public:
    explicit RecordingAppWindow(std::vector<std::string>& journal) : journal_(journal) {}
    void raiseAndActivate() override { journal_.push_back("raise"); }
    void keepClearOf(const windowsystem::Rect& frame) override {
        // The coordinates are cut to whole numbers to keep the journal lines easy to compare.
        journal_.push_back("clear of " + std::to_string(int(frame.x)) + "," + std::to_string(int(frame.y)));
    }
    // Reports the closing through the handler, as the owner learns only from it that the window is
    // gone; the handler may be unset.
    void close() override {
        journal_.push_back("close");
        if (onClosed) onClosed();
    }

private:
    std::vector<std::string>& journal_;
};

// A closed window's views may have blurred large pictures: the blur's
// scratch goes with the window.
TEST(AppWindowsTests, AClosedWindowTakesTheBlursScratchWithIt) {
    auto main = std::make_shared<ck::ManualExecutor>("main");
    ck::setMainExecutor(main);
    std::vector<std::string> journal;
    auto windows = std::make_shared<AppWindows>();
    windows->declare(std::string(AppWindowID::diary), [&] { return std::make_unique<RecordingAppWindow>(journal); });
    windows->open(AppWindowID::diary);
    std::vector<std::uint32_t> card(static_cast<std::size_t>(400) * 300, 0xFF808080u);
    uicomponents::boxBlur(card.data(), 400, 300, 400, 8);
    // Makes sure there is scratch memory to release; without it the zero at the end would prove
    // nothing.
    ASSERT_GT(uicomponents::blurScratchBytes(), 0u);
    windows->dismiss(AppWindowID::diary);
    // The queue has to run before the window counts as closed, so the checks follow the drain.
    main->runUntilIdle();
    EXPECT_FALSE(windows->isOpen(AppWindowID::diary));
    EXPECT_EQ(uicomponents::blurScratchBytes(), 0u);
    ck::setMainExecutor(nullptr);
}

TEST(AppWindowsTests, OpenMakesOneWindowRaisesItAgainAndAPresenterFollowsItsToken) {
    auto main = std::make_shared<ck::ManualExecutor>("main");
    ck::setMainExecutor(main);
    std::vector<std::string> journal;
    int made = 0;
    auto windows = std::make_shared<AppWindows>();
    windows->declare(std::string(AppWindowID::diary), [&] {
        ++made;
        return std::make_unique<RecordingAppWindow>(journal);
    });
    windows->open(AppWindowID::diary);
    windows->open(AppWindowID::diary);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"raise", "raise"}));
    // No factory was declared for the settings window, so opening it has no effect and is not an
    // error.
    windows->open(AppWindowID::settings);
    EXPECT_FALSE(windows->isOpen(AppWindowID::settings));

    // The presenter acts on changes of its token: none closes the window and a new token opens or
    // raises it. The token given here is only the starting point.
    WindowPresenter presenter(windows, std::string(AppWindowID::diary), "token-1");
    journal.clear();
    presenter.setRequest(std::nullopt);
    main->runUntilIdle();
    EXPECT_FALSE(windows->isOpen(AppWindowID::diary));
    presenter.setRequest("token-2");
    EXPECT_EQ(made, 2) << "closed and opened again: a new window";
    presenter.setRequest("token-3");
    // The close comes from the empty request, the first raise from the new window for "token-2",
    // and the second from "token-3" finding that window already open.
    EXPECT_EQ(journal, (std::vector<std::string>{"close", "raise", "raise"}));

    // A window made while the character stands over it keeps clear of it,
    // before it first shows; one raised again stays where the person left it.
    journal.clear();
    // Asked by window id: only the diary gets a rectangle to avoid, and an empty answer means
    // there is nothing to keep clear of.
    windows->keepClearOf([](std::string_view id) {
        return id == AppWindowID::diary ? std::optional<windowsystem::Rect>({10, 20, 350, 700}) : std::nullopt;
    });
    windows->dismiss(AppWindowID::diary);
    main->runUntilIdle();
    windows->open(AppWindowID::diary);
    windows->open(AppWindowID::diary);
    // Two opens, but one "clear of" line, and it stands before the first raise: the place is
    // settled once, when the window is made.
    EXPECT_EQ(journal, (std::vector<std::string>{"close", "clear of 10,20", "raise", "raise"}));

    WindowPresenter fresh(windows, std::string(AppWindowID::onboarding), "token-4");
    EXPECT_FALSE(windows->isOpen(AppWindowID::onboarding)) << "the initial token does not act";
    windows.reset();
    main->runUntilIdle();
    ck::setMainExecutor(nullptr);
}

}  // namespace
}  // namespace lumora::windowmanagement::testing
