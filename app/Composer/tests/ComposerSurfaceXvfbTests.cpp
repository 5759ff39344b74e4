// The composer surface with its real panel on the private X server, in a
// window coordinator over real parts (test clock, in-memory character
// window and event monitors), beside the real screen-area capture surface
// over a scripted selection: the talk key, the side menu's intents, voice
// turns and the microphone, the panel's ways of closing, the selection's
// moves and the typed turn through real keys. The pictures are kept for a
// look ($COMPOSER_OUTPUT).

#include <QApplication>
#include <fstream>
#include <iterator>
#include <QFileDialog>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include "ComposerTestSupport.h"
#include "Composer/widgets/AttachmentListView.h"
#include "Composer/widgets/AttachmentsViewModel.h"
#include "Composer/widgets/ComposerSurface.h"
#include "Composer/widgets/ComposerView.h"
#include "Composer/widgets/ScreenCaptureSurface.h"
#include "ConcurrencyKit/Continuation.h"
#include "Core/Main/MainViewModel.h"
#include "Core/Messages/MessageDraftStore.h"
#include "Hotkeys/tests/HotkeysTestSupport.h"
#include "MainLoop/QtMainExecutor.h"
#include "ScreenCapture/ScreenCapturePermissions.h"
#include "ScreenCaptureTestSupport.h"
#include "TypingSupport.h"
#include "SideMenu/SideMenuSurface.h"
#include "SideMenu/SideMenuViewModel.h"
#include "SideMenu/widgets/QtSideMenuPanel.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/ComposerChip.h"
#include "UIComponents/BoxBlur.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "WindowManagement/tests/SurfaceFixture.h"
#include "WindowManagement/widgets/Panels.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::composer {
namespace {

namespace ck = concurrencykit;
namespace wm = windowmanagement;
namespace ws = windowsystem;
using namespace std::chrono_literals;
using namespace testsupport;
using Cycle = ComposerPressCycle;
using Source = analytics::AnalyticsInteractionSource;
using hotkeys::testing::xkey::controlR;

// The conversation's call view model as the composer sees it: what it is
// asked is noted; the microphone flips at once; attachments of a spoken
// turn can be held at a gate.
class NotingCallViewModel final : public core::CallViewModelType {
public:
    // toggleMute is the sole caller of notify on these observers. setMicrophone and changes to
    // interim go unannounced, so a test sets them before the step that reads them.
    ck::ChangeObservers::Token addObserver(std::function<void()> onChange) override { return observers_.add(std::move(onChange)); }
    void removeObserver(ck::ChangeObservers::Token token) override { observers_.remove(token); }
    // status_ is never assigned, so this and characterAssetId, which returns the same member, both
    // answer an empty optional throughout.
    const std::optional<std::string>& connectionStatus() const override { return status_; }
    core::Microphone microphone() const override { return microphone_; }
    const std::optional<std::string>& interimTranscript() const override { return interim; }
    ck::AsyncStream<core::TranscriptEvent> transcriptUpdates() override { return transcripts->subscribe(); }
    ck::AsyncStream<core::BotOutputEvent> botOutputUpdates() override { return botOutput_->subscribe(); }
    // Any state other than muted turns to muted, denied included. The noted word names the new
    // state, so a spoken turn from a muted start reads "unmute" and later "mute".
    void toggleMute() override {
        microphone_ = microphone_ == core::Microphone::muted ? core::Microphone::active : core::Microphone::muted;
        calls.push_back(microphone_ == core::Microphone::active ? "unmute" : "mute");
        observers_.notify();
    }
    ck::Task<void> setUserTyping(bool typing) override {
        calls.push_back(typing ? "typing.start" : "typing.stop");
        co_return;
    }
    // The note is built before the message is moved into sent, since its text and attachment count
    // are read from it. A message "hi" with two attachments is noted as "send hi +2".
    ck::Task<void> send(core::OutboundMessage message) override {
        calls.push_back("send " + message.text + " +" + std::to_string(message.attachments.size()));
        sent.push_back(std::move(message));
        co_return;
    }
    // The note is written after the gate, so "stage +1" in calls marks a staging that has
    // finished, not one that has begun. A held staging shows up as an entry in stagingGate
    // instead.
    ck::Task<void> stageAttachments(std::vector<core::Attachment> attachments) override {
        if (holdStaging) {
            // Parks the coroutine until openStagingGate resumes it. The flag is read once, so
            // clearing holdStaging alone does not free a staging that already waits here.
            co_await ck::withContinuation<void>([this](ck::Continuation<void> c) { stagingGate.push_back(std::move(c)); });
        }
        calls.push_back("stage +" + std::to_string(attachments.size()));
    }
    // A missing length is noted as "-", which is how spoken turns appear ("turn voiceTap -"). A
    // typed turn carries its count, as in "turn text 12".
    void recordTurnSubmit(core::AnalyticsInputMethod method, std::optional<std::int64_t> length) override {
        const char* name = method == core::AnalyticsInputMethod::text       ? "text"
                           : method == core::AnalyticsInputMethod::voiceTap ? "voiceTap"
                                                                            : "voiceHold";
        calls.push_back(std::string("turn ") + name + " " + (length ? std::to_string(*length) : std::string("-")));
    }
    bool isOutputMuted() const override { return false; }
    bool isConnectionFailed() const override { return false; }
    bool isEndingCall() const override { return false; }
    const std::optional<std::string>& characterAssetId() const override { return status_; }
    ck::RemoveDuplicates<std::string> userMessageStream() override { return ck::RemoveDuplicates<std::string>(userMessages_->subscribe()); }
    ck::AsyncStream<core::OnboardingEvent> onboardingEvents() override { return onboarding_->subscribe(); }
    void toggleOutputMute() override {}
    void viewDidAppear() override {}
    void viewWillDisappear() override {}
    void retryConnection() override {}
    ck::Task<void> send(std::string text) override {
        calls.push_back("send text " + text);
        co_return;
    }

    // Sets the state without a note or a notification, so a test can choose the starting
    // microphone and still compare calls exactly afterwards.
    void setMicrophone(core::Microphone microphone) { microphone_ = microphone; }
    // The flag is cleared first so that later stagings pass straight through. The waiting
    // continuations are swapped out of the member before being resumed, so a coroutine that comes
    // back to the gate cannot change the vector under the loop. With nobody waiting this does
    // nothing more.
    void openStagingGate() {
        holdStaging = false;
        for (auto& gate : std::exchange(stagingGate, {})) gate.resume();
    }

    // The words heard so far in a spoken turn. Left empty it stands for silence, and then the
    // composer keeps its attachments back.
    std::optional<std::string> interim;
    std::vector<std::string> calls;
    std::vector<core::OutboundMessage> sent;
    // Must be set before the turn is committed, because stageAttachments looks at it when it
    // starts.
    bool holdStaging = false;
    std::vector<ck::Continuation<void>> stagingGate;
    std::shared_ptr<ck::Multicast<core::TranscriptEvent>> transcripts = ck::Multicast<core::TranscriptEvent>::make();

private:
    ck::ChangeObservers observers_;
    std::optional<std::string> status_;
    // Muted at the start, so the first spoken turn of a test has to open the microphone itself and
    // the notes begin with "unmute".
    core::Microphone microphone_ = core::Microphone::muted;
    std::shared_ptr<ck::Multicast<core::BotOutputEvent>> botOutput_ = ck::Multicast<core::BotOutputEvent>::make();
    std::shared_ptr<ck::Multicast<std::string>> userMessages_ = ck::Multicast<std::string>::make();
    std::shared_ptr<ck::Multicast<core::OnboardingEvent>> onboarding_ = ck::Multicast<core::OnboardingEvent>::make();
};

// Wires the real composer and capture surfaces to the harness, with a noting call view model and
// scripted selections in place of the outer parts. The constructor builds the surfaces, but
// nothing is bound until a test calls open(), which leaves room to add a side menu or to replace
// h.compose first.
class ComposerSurfaceTest : public ::testing::Test {
protected:
    // Both permission checks answer true, so a selection is not held up by a missing screen
    // recording permission.
    ComposerSurfaceTest() {
        auto permissions = std::make_shared<screencapture::ScreenCapturePermissions>(
            platform::makeInMemoryUserDefaults(), [] { return true; }, [] { return true; });
        capture = std::make_shared<ScreenCaptureSurface>(sessions, ui::ScreenRecordingAccess{permissions, screenAnalytics, alerts},
                                                         screenAnalytics);
        // The composer takes the harness's event monitors and clock. That is why h.monitor->press
        // reaches its talk key and h.advance decides when a press counts as held.
        composer = ComposerSurface::make({.eventMonitors = h.monitors, .clock = h.clock});
        // Each composition gets a new main view model but the same call object, so the notes in
        // call carry on across rebinding. It has to be in place before startWith runs.
        h.compose = [this](const core::AnimationCharacter& character) {
            return ui::ConversationComposition{core::MainViewModel::make(character, {}), call};
        };
    }
    // The body runs before the members are destroyed, so the surfaces, the harness and the X
    // connection are all still there while outstanding work is drained.
    ~ComposerSurfaceTest() override {
        // Zero means open() did not get as far as creating the window.
        if (backdrop) desktop.destroyWindow(backdrop);
        // No conversion or thumbnail may still run on the pool when the process ends.
        EXPECT_TRUE(pumpUntil([&] { return composerSettled(*composer); }));
        // A test that stopped early may have left a staging parked at the gate. It is resumed here
        // and pumped for a moment, so that its coroutine ends while the objects it uses still
        // exist.
        call->openStagingGate();
        pump(50ms);
        // Replaces the main executor while h is still alive, since h goes when the members are
        // destroyed after this body.
        ck::setMainExecutor(platform::QtMainExecutor::make());
    }

    // Composer before the capture surface, as the composition root lists them.
    void open(wm::testing::SurfaceHarness::Session session = wm::testing::SurfaceHarness::Session::active,
              std::shared_ptr<wm::AppSurface> sideMenu = nullptr) {
        // Builds the surface list, starts the harness with it and paints the desktop. The side
        // menu is optional and goes between composer and capture, which keeps those two in their
        // required order.
        auto surfaces = wm::WindowCoordinator::builtInSurfaces(
            {.eventMonitors = h.monitors, .resizeHandles = wm::InMemoryResizeHandle::factory(&h.handles)});
        surfaces.push_back(composer);
        if (sideMenu) surfaces.push_back(std::move(sideMenu));
        surfaces.push_back(capture);
        h.startWith(session, std::move(surfaces));
        // A coloured desktop behind the panel, so its clear parts show.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        backdrop = desktop.createWindow(0, 0, screen.width(), screen.height(), std::string("backdrop"));
        // Needs the window made just above. The plain colour shows through wherever the panel is
        // transparent in the grabbed pictures.
        desktop.fillWindow(backdrop, 0x46506A);
    }
    // Qt's events and the harness's main executor, both on this thread.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
        // The bound is real time, apart from the harness's test clock, so waiting here does not
        // turn a pressed key into a held one.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (true) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            // Both queues are served in each round, because a Qt event may post work to the main
            // executor and that work may post Qt events in turn. Serving one alone could wait for
            // ever on the other.
            h.main->runUntilIdle();
            // Asked before the deadline, so a condition that comes true in the last round still
            // counts, and it is checked at least once however small the bound.
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
    }
    // Lets real time pass while both queues run. The bound lies one second beyond the wanted time,
    // so the loop normally ends by its condition and the result can be ignored.
    void pump(std::chrono::milliseconds time = 100ms) {
        const auto until = std::chrono::steady_clock::now() + time;
        pumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, time + 1s);
    }
    // The test clock stands still between press and release, so this counts as a tap even on a
    // slow machine. The closing 30 ms are real time for the window work that follows.
    void tapTalkKey() {
        h.monitor->press(controlR);
        h.main->runUntilIdle();
        h.monitor->release(controlR);
        h.main->runUntilIdle();
        pump(30ms);
    }
    int eventsNamed(const std::string& name) const { return int(h.callsNamed(name).size()); }
    // Reads the widget, not the view model, so a match also shows that the text reached the view.
    // It needs a panel whose view exists.
    std::string fieldText() const { return composer->view()->chip()->field()->toPlainText().toStdString(); }
    // Waits until no entry is still converting, because a turn or a tile check that follows needs
    // the finished image. The assertion leaves this helper alone, and the calling test goes on
    // after a failure.
    void addScreenshot(int width, int height) {
        composer->attachmentsCoordinator()->addImage(screenshot(width, height).image);
        ASSERT_TRUE(pumpUntil([&] {
            const auto& entries = composer->attachmentsCoordinator()->entries();
            return std::none_of(entries.begin(), entries.end(), [](auto& e) { return e.isConverting(); });
        }));
    }
    // The short pump lets pending painting reach the X server before the grab.
    void shoot(const QString& name) {
        pump(80ms);
        // The desktop around the panel, as a person sees it.
        const QRect around = composer->panel()->frameGeometry().adjusted(-24, -24, 24, 24);
        // Window 0 stands for the whole screen, so the picture holds the backdrop around and
        // behind the panel and not just the panel's own pixels.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
        ui::testsupport::saveShotIn("COMPOSER_OUTPUT", shot, name);
    }

    // Declared first and therefore destroyed last, so the desktop connection outlives the harness
    // and the surfaces.
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    wm::testing::SurfaceHarness h;
    std::shared_ptr<ScriptedSessions> sessions = std::make_shared<ScriptedSessions>();
    std::shared_ptr<RecordingScreenAnalytics> screenAnalytics = std::make_shared<RecordingScreenAnalytics>();
    std::shared_ptr<NoAlerts> alerts = std::make_shared<NoAlerts>();
    std::shared_ptr<ScreenCaptureSurface> capture;
    std::shared_ptr<NotingCallViewModel> call = std::make_shared<NotingCallViewModel>();
    std::shared_ptr<ComposerSurface> composer;
    std::uint32_t backdrop = 0;
};

// The pointer is tested against a screen's full frame, while the panel is placed from its visible
// frame: centred across, with its lower edge 138 above the visible bottom. For the first screen
// and a 400 wide panel that is x = 0 + 960 - 200 = 760 and y = 40 + 138 = 178.
TEST(ComposerPanelOrigin, TheScreenUnderThePointerElseTheMainOneElseNone) {
    // Each entry gives the full frame and then the visible one. The first screen's visible frame
    // starts at y = 40, so using the wrong frame would give 138 instead of 178.
    const std::vector<uicomponents::ScreenArea> screens{
        {{0, 0, 1920, 1080}, {0, 40, 1920, 1010}},
        {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1000}},
    };
    struct Row {
        const char* what;
        ws::Point pointer;
        std::optional<std::size_t> mainIndex;
        std::optional<ws::Point> origin;
    };
    // In the first three rows the main screen is the one without the pointer, so falling back too
    // early would give the wrong origin. The point (2500, 1050) is within the second screen's
    // width but above its height of 1024, so it lies on no screen.
    const Row rows[] = {
        {"on the first screen, above its dock", {100, 500}, 1, ws::Point{960 - 200, 40 + 138}},
        {"on the second screen", {2000, 10}, 0, ws::Point{1920 + 640 - 200, 0 + 138}},
        {"a screen's right edge belongs to the next one", {1920, 500}, 0, ws::Point{1920 + 640 - 200, 138}},
        {"between screens: the main one", {2500, 1050}, 0, ws::Point{760, 178}},
        {"between screens, no main one", {2500, 1050}, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        // The height of 64 does not enter any expected origin, since y is measured to the panel's
        // lower edge.
        EXPECT_EQ(composerPanelOrigin(row.pointer, screens, row.mainIndex, {400, 64}), row.origin) << row.what;
    }
    EXPECT_EQ(composerPanelOrigin({0, 0}, {}, 0, {400, 64}), std::nullopt) << "no screen at all";
}

// A tap toggles the panel for typing and does not start a voice turn. The text is set on the view
// model and read back from the field after a close and reopen, so it must survive the closing.
TEST_F(ComposerSurfaceTest, TheTalkKeyOpensAndClosesThePanelAndTheTypedTextStays) {
    open();
    ASSERT_TRUE(composer->isBound());
    EXPECT_TRUE(composer->isHotkeyRegistered());
    tapTalkKey();
    ASSERT_TRUE(composer->isPanelShown());
    // Shown in the composer's state is not yet on the screen. The geometry and the picture below
    // need a window the X server has exposed.
    ASSERT_TRUE(pumpUntil([&] { return composer->panel()->isVisible() && composer->panel()->windowHandle()->isExposed(); }));
    // At the bottom of the screen's visible frame + 138, centred, one level below the side menu.
    const auto& window = *composer->panel()->managedWindow();
    const auto visible = *window.visibleScreenFrame();
    EXPECT_EQ(window.level(), windowsystem::windowlevel::panel);
    // A tolerance of one unit allows for rounding when the frame is turned into whole pixels.
    EXPECT_NEAR(window.frame().y, visible.y + 138, 1);
    EXPECT_NEAR(window.frame().x + window.frame().width / 2, visible.x + visible.width / 2, 1);
    EXPECT_TRUE(pumpUntil([&] { return composer->view()->chip()->field()->hasFocus(); }));
    // A tap must not count as push to talk. The held presses of the next test do raise this event.
    EXPECT_EQ(eventsNamed("ptt_start"), 0);
    shoot("surface-empty.png");

    composer->viewModel()->setText("draft for later");
    tapTalkKey();
    EXPECT_FALSE(composer->isPanelShown());
    tapTalkKey();
    ASSERT_TRUE(composer->isPanelShown());
    EXPECT_EQ(fieldText(), "draft for later");
    shoot("surface-text.png");
    EXPECT_TRUE(call->calls.empty()) << "no voice turn, no microphone change";
    EXPECT_EQ(std::get_if<Cycle::Idle>(&composer->pressState()) != nullptr, true);
}

// The turn opens the microphone if it was muted and then puts it back. One that is already active
// stays as it is, and a denied one is not toggled, since a toggle would add a note and change the
// state compared at the end.
TEST_F(ComposerSurfaceTest, AHeldTalkKeyOpensTheMicrophoneForTheTurnOnly) {
    struct Row {
        core::Microphone before;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {core::Microphone::muted, {"unmute", "turn voiceHold -", "mute"}},
        {core::Microphone::active, {"turn voiceHold -"}},
        {core::Microphone::denied, {"turn voiceHold -"}},
    };
    open();
    for (const auto& row : rows) {
        call->calls.clear();
        call->setMicrophone(row.before);
        h.monitor->press(controlR);
        h.main->runUntilIdle();
        // Moves the test clock by exactly the hold duration while the key is still down, so the
        // boundary itself already counts as held.
        h.advance(ComposerSurface::holdDuration);
        ASSERT_TRUE(composer->isPanelShown());
        EXPECT_EQ(composer->viewModel()->mode(), ComposerMode::listening);
        EXPECT_EQ(composer->viewModel()->listeningKind(), ListeningKind::held);
        h.monitor->release(controlR);
        // The release commits the turn. With no words and no attachments nothing has to be staged,
        // so the microphone is closed by the time the executor is idle.
        h.main->runUntilIdle();
        EXPECT_FALSE(composer->isPanelShown());
        EXPECT_EQ(call->calls, row.calls);
        EXPECT_EQ(call->microphone(), row.before);
    }
    // Counted over the whole loop: one start and one stop for each of the three rows, whatever
    // state the microphone was in.
    EXPECT_EQ(eventsNamed("ptt_start"), 3);
    EXPECT_EQ(eventsNamed("ptt_stop"), 3);
}

// Runs two toggled turns over one image. The first has no transcript and leaves the image in
// place, the second has one and sends it. The first must come out empty-handed, or the second
// would have nothing to stage.
TEST_F(ComposerSurfaceTest, ASpokenTurnSendsItsAttachmentsOnlyWithATranscript) {
    open();
    composer->ask();
    ASSERT_TRUE(composer->isPanelShown());
    addScreenshot(120, 80);

    // No words heard: nothing goes out, the image stays for the next message.
    composer->talk();
    EXPECT_EQ(composer->viewModel()->listeningKind(), ListeningKind::toggled);
    // The second talk commits what the first one began, which makes it a "voiceTap" turn and not a
    // "voiceHold" one.
    composer->talk();
    // Gives a staging that must not happen time to show itself before the notes are compared.
    pump(30ms);
    EXPECT_EQ(call->calls, (std::vector<std::string>{"unmute", "turn voiceTap -", "mute"}));
    EXPECT_EQ(composer->attachmentsCoordinator()->entries().size(), 1u);
    EXPECT_FALSE(composer->isPanelShown());

    // Words and an image: the image follows the closed panel, then the microphone closes.
    call->calls.clear();
    call->interim = "what is this";
    // Holding the staging makes the stretch between the closed panel and the closed microphone
    // visible. Without it both could be over before the first check.
    call->holdStaging = true;
    composer->talk();
    composer->talk();
    EXPECT_FALSE(composer->isPanelShown());
    // The staging starts from a task after the panel has closed, so its arrival at the gate has to
    // be waited for.
    ASSERT_TRUE(pumpUntil([&] { return !call->stagingGate.empty(); }));
    EXPECT_EQ(call->calls, (std::vector<std::string>{"unmute", "turn voiceTap -"})) << "still open while the image goes";
    call->openStagingGate();
    // The commit task ends after the microphone has been closed, so waiting for the staging note
    // alone could miss the final "mute".
    ASSERT_TRUE(pumpUntil([&] { return !composer->hasCommitTask(); }));
    EXPECT_EQ(call->calls, (std::vector<std::string>{"unmute", "turn voiceTap -", "stage +1", "mute"}));
    EXPECT_TRUE(composer->attachmentsCoordinator()->entries().empty());
}

// Unbinds while the commit task waits at the gate. The teardown must close the microphone itself,
// because the cancelled task will not do it.
TEST_F(ComposerSurfaceTest, ATeardownDuringACommittedTurnClosesTheMicrophone) {
    open();
    composer->ask();
    addScreenshot(64, 64);
    call->interim = "look";
    call->holdStaging = true;
    composer->talk();
    composer->talk();
    ASSERT_TRUE(pumpUntil([&] { return !call->stagingGate.empty(); }));
    ASSERT_EQ(call->microphone(), core::Microphone::active);
    composer->unbind();
    EXPECT_EQ(call->microphone(), core::Microphone::muted) << "not left open for the rest of the session";
    EXPECT_EQ(call->calls, (std::vector<std::string>{"unmute", "turn voiceTap -", "mute"}));
    // Lets the cancelled task run on to its end. Had it muted again, the toggle would have opened
    // the microphone and added a note after "stage +1".
    call->openStagingGate();
    pump(30ms);
    EXPECT_EQ(call->calls.back(), "stage +1") << "the cancelled task does not touch the microphone again";
    EXPECT_EQ(call->microphone(), core::Microphone::muted);
}

// Two kinds of closing: Escape hides the panel and keeps its contents, while a close request for
// the window discards them together with the view model.
TEST_F(ComposerSurfaceTest, ClosedByItsWindowTheTextAndTilesGoWhileEscapeKeepsThem) {
    open();
    composer->ask();
    composer->viewModel()->setText("kept?");
    addScreenshot(200, 100);
    // A finished entry is not yet a tile. The view builds it in a later round, and the picture
    // needs it drawn.
    ASSERT_TRUE(pumpUntil([&] { return composer->view()->attachmentList()->tiles().size() == 1; }));
    shoot("surface-attachments.png");

    // Escape: the panel goes, the text and the image stay.
    EXPECT_TRUE(h.escape());
    EXPECT_FALSE(composer->isPanelShown());
    composer->ask();
    EXPECT_EQ(fieldText(), "kept?");
    EXPECT_EQ(composer->attachmentsCoordinator()->entries().size(), 1u);

    // Escape during toggled listening drops the turn.
    composer->talk();
    EXPECT_TRUE(h.escape());
    // No "turn" entry stands between the two: the microphone was opened and closed again without a
    // turn being submitted.
    EXPECT_EQ(call->calls, (std::vector<std::string>{"unmute", "mute"}));
    EXPECT_NE(std::get_if<Cycle::Idle>(&composer->pressState()), nullptr);

    // The window manager closes the window: text and images are gone, also from the next message.
    composer->ask();
    // The request goes through the X server as a window manager would send it, so its effect
    // arrives as an event and must be waited for.
    desktop.requestClose(composer->panel()->managedWindow()->nativeId());
    ASSERT_TRUE(pumpUntil([&] { return !composer->isPanelShown(); }));
    // This way of closing drops the view model as well, so the next ask has to build a new one,
    // which starts with empty text and no tiles.
    EXPECT_EQ(composer->viewModel(), nullptr);
    EXPECT_TRUE(composer->attachmentsCoordinator()->entries().empty());
    composer->ask();
    EXPECT_EQ(fieldText(), "");
    EXPECT_TRUE(composer->view()->attachmentList()->tiles().empty());
}

// What the panel's drawing kept goes back once it closes, by Escape or by its window.
TEST_F(ComposerSurfaceTest, AClosedPanelGivesBackTheBlursScratch) {
    // One panel is closed twice over, first by Escape and then by its window, as the two paths run
    // different code.
    open();
    for (const bool byItsWindow : {false, true}) {
        composer->ask();
        ASSERT_TRUE(pumpUntil([&] { return composer->isPanelShown() && composer->panel()->isVisible(); }));
        std::vector<std::uint32_t> card(static_cast<std::size_t>(400) * 300, 0xFF808080u);
        // Blurs a grey card directly so that the scratch is sure to be filled, whatever the panel
        // itself has drawn by then.
        uicomponents::boxBlur(card.data(), 400, 300, 400, 8);
        // Without bytes held beforehand, the zero awaited below would prove nothing.
        ASSERT_GT(uicomponents::blurScratchBytes(), 0u);
        if (byItsWindow) {
            desktop.requestClose(composer->panel()->managedWindow()->nativeId());
        } else {
            EXPECT_TRUE(h.escape());
        }
        EXPECT_TRUE(pumpUntil([&] { return !composer->isPanelShown() && uicomponents::blurScratchBytes() == 0; }))
            << (byItsWindow ? "closed by its window" : "closed by Escape");
    }
}

// The typed text is the character's draft: written when the panel closes,
// and there again in the next run's panel, over the same drafts folder.
TEST_F(ComposerSurfaceTest, TheTypedTextIsKeptAsTheCharactersDraftForTheNextRun) {
    // Both stores work in this folder, and it is the one thing they share. Text found in the
    // second run must therefore have come from the file.
    lumora::testsupport::TemporaryFolder folder("lumora-composer-drafts");
    auto firstRun = std::make_shared<core::MessageDraftStore>(folder.path(), core::MessageDraftStore::FileProtection::complete);
    // Replaced before open(), because the composition for the first run is made when the session
    // starts. The lambda holds the store, so it lives as long as h.compose does.
    h.compose = [this, firstRun](const core::AnimationCharacter& character) {
        return ui::ConversationComposition{core::MainViewModel::make(character, {.drafts = firstRun}), call};
    };
    open();
    composer->ask();
    // Real key presses go to whatever has the focus, so typing before this could lose the first
    // letters.
    ASSERT_TRUE(pumpUntil([&] { return composer->view()->chip()->field()->hasFocus(); }));
    typeText(desktop, "see you tomorrow");
    ASSERT_TRUE(pumpUntil([&] { return fieldText() == "see you tomorrow"; }));
    // Escape closes the panel and keeps the text: it is written.
    EXPECT_TRUE(h.escape());
    const auto file = folder / "drafts.json";
    const auto written = [&] {
        // The file is opened afresh at each call. One that does not exist yet reads as an empty
        // string, so the polling below simply goes on.
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(pumpUntil([&] { return written().find("see you tomorrow") != std::string::npos; })) << written();

    // The next run: a new store over the folder, read by a new main view model.
    const auto main = h.coordinator->phase().main();
    composer->unbind();
    auto drafts = std::make_shared<core::MessageDraftStore>(folder.path(), core::MessageDraftStore::FileProtection::complete);
    composer->bind(ui::ConversationComposition{core::MainViewModel::make(wm::testing::ivy, {.drafts = drafts}), call}, main);
    composer->ask();
    EXPECT_EQ(fieldText(), "see you tomorrow");

    // Sent, the draft is gone from the file too.
    ASSERT_TRUE(pumpUntil([&] { return composer->view()->chip()->field()->hasFocus(); }));
    desktop.pressKey(kReturnKey);
    desktop.releaseKey(kReturnKey);
    // Return sends the message and closes the panel, and both the field and the file must then be
    // free of the draft.
    ASSERT_TRUE(pumpUntil([&] { return !composer->isPanelShown(); }));
    composer->ask();
    EXPECT_EQ(fieldText(), "");
    EXPECT_TRUE(h.escape());
    EXPECT_TRUE(pumpUntil([&] { return written().find("see you tomorrow") == std::string::npos; })) << written();
}

// A click outside normally closes the panel, but picking a word in an input method's window is
// part of typing. The composer tells the two apart by the window under the pointer.
TEST_F(ComposerSurfaceTest, AClickOnTheInputMethodKeepsThePanelAndOneElsewhereClosesIt) {
    open();
    composer->ask();
    // The input method's candidate window at the desktop's top left.
    const auto candidates = desktop.createWindow(0, 0, 300, 200, std::string("candidates"));
    // WM_CLASS holds two strings, each ended by a zero byte: 7 + 7 = 14 bytes. The length is given
    // because the string would otherwise end at the first zero.
    const std::string windowClass("fcitx5\0Fcitx5\0", 14);
    desktop.setProperty(candidates, "WM_CLASS", "STRING", 8, std::vector<std::uint8_t>(windowClass.begin(), windowClass.end()));
    // The property must have reached the server before the click, or the window could not yet be
    // recognised.
    desktop.sync();
    // Clicks are given with y counted upwards, while the X window was placed from the top. At top
    // - 100 the click is inside the 200 high window, at top - 400 it is below it.
    const double top = uicomponents::desktopHeight();
    h.monitors->deliverGlobal({150, top - 100});
    EXPECT_TRUE(composer->isPanelShown());
    h.monitors->deliverGlobal({150, top - 400});
    EXPECT_FALSE(composer->isPanelShown());
    desktop.destroyWindow(candidates);
}

// Follows the hand-over in both directions: opening the composer ends a selection, a drag puts the
// panel away, and a finished capture brings it back.
TEST_F(ComposerSurfaceTest, TheSelectionAndThePanelKeepOutOfEachOthersWay) {
    open();
    // Opening the composer ends a running selection.
    composer->requestShowArea(Source::sideMenu);
    // The request starts the selection asynchronously, so the session does not exist until this
    // has come true.
    ASSERT_TRUE(pumpUntil([&] { return capture->isSelecting(); }));
    composer->ask();
    EXPECT_FALSE(capture->isSelecting());
    ASSERT_TRUE(composer->isPanelShown());

    // A drag closes the panel; the capture brings it back with its tile, key.
    composer->requestShowArea(Source::hotkey);
    ASSERT_TRUE(pumpUntil([&] { return capture->isSelecting(); }));
    auto session = sessions->made.back();
    session->onCapturing();
    EXPECT_FALSE(composer->isPanelShown());
    // The signal may come more than once in a drag. A repeat, with the panel already closed, must
    // not make the composer forget to bring it back.
    session->onCapturing();
    session->finish(screenshot(200, 100));
    ASSERT_TRUE(composer->isPanelShown());
    EXPECT_EQ(composer->attachmentsCoordinator()->entries().size(), 1u);
    // The selection that ask() ended earlier left no event. One finished capture gives one event.
    EXPECT_EQ(screenAnalytics->events.size(), 1u);

    // Escape on the overlay after the drag closed the panel leaves it closed.
    composer->requestShowArea(Source::hotkey);
    ASSERT_TRUE(pumpUntil([&] { return capture->isSelecting(); }));
    sessions->made.back()->onCapturing();
    // Cancelling brings no image, so nothing calls the panel back after the drag has put it away.
    sessions->made.back()->cancel();
    EXPECT_FALSE(composer->isPanelShown());
}

// Covers three states in turn: unbound, idle, and active again with a new binding. Each entry
// point must do nothing without a conversation, and the talk key must come back once there is one.
TEST_F(ComposerSurfaceTest, WithoutAConversationNothingOpensAndSigningOutUnhooksTheTalkKey) {
    open();
    const auto main = h.coordinator->phase().main();
    composer->unbind();
    composer->ask();
    composer->talk();
    composer->requestShowArea(Source::sideMenu);
    // The task has to end by itself here, without a picker and without a conversation to attach
    // to.
    h.run(composer->requestFileAttachment());
    pump(30ms);
    EXPECT_FALSE(composer->isPanelShown());
    EXPECT_FALSE(capture->isSelecting());
    EXPECT_TRUE(call->calls.empty());

    // Bound again; after an idle phase the talk key no longer reaches it, after the next active one it does.
    composer->bind(ui::ConversationComposition{core::MainViewModel::make(wm::testing::ivy, {}), call}, main);
    // The idle phase drops both the hotkey and the conversation, so a caller has to bind anew
    // after the next active phase.
    composer->phaseDidChange(wm::AppPhase::idle());
    EXPECT_FALSE(composer->isHotkeyRegistered());
    EXPECT_FALSE(composer->isBound());
    tapTalkKey();
    EXPECT_FALSE(composer->isPanelShown()) << "the talk key no longer reaches it";
    composer->phaseDidChange(wm::AppPhase::sessionActive(main));
    composer->bind(ui::ConversationComposition{core::MainViewModel::make(wm::testing::ivy, {}), call}, main);
    EXPECT_TRUE(composer->isHotkeyRegistered());
    tapTalkKey();
    EXPECT_TRUE(composer->isPanelShown());

    // Binding the same character again leaves the open panel as it is.
    const auto* panel = composer->panel();
    composer->bind(ui::ConversationComposition{core::MainViewModel::make(wm::testing::ivy, {}), call}, main);
    // Compares the address: a rebuilt panel would differ here even if it showed the same text.
    EXPECT_EQ(composer->panel(), panel);
}

// The whole typed path with real keys, from focus through the noted typing state to the sent
// message and the emptied field.
TEST_F(ComposerSurfaceTest, TypedTextAndReturnSendTheMessageAndCloseThePanel) {
    open();
    composer->ask();
    ASSERT_TRUE(pumpUntil([&] { return composer->panel()->isActiveWindow() && composer->view()->chip()->field()->hasFocus(); }));
    typeText(desktop, "Hello Lumora");
    ASSERT_TRUE(pumpUntil([&] { return fieldText() == "Hello Lumora"; })) << fieldText();
    pressReturn(desktop);
    // Sending and closing are awaited together, so the test does not depend on which comes first.
    ASSERT_TRUE(pumpUntil([&] { return !call->sent.empty() && !composer->isPanelShown(); }));
    EXPECT_EQ(call->sent[0].text, "Hello Lumora");
    EXPECT_TRUE(call->sent[0].attachments.empty());
    EXPECT_NE(std::find(call->calls.begin(), call->calls.end(), "typing.start"), call->calls.end());
    // The length counts the characters sent: "Hello Lumora" is 5 + 1 + 6 = 12.
    EXPECT_NE(std::find(call->calls.begin(), call->calls.end(), "turn text 12"), call->calls.end());
    // The view model survives a panel closed by sending, unlike one closed by its window, so its
    // text must have been cleared.
    EXPECT_EQ(composer->viewModel()->text(), "");
}

TEST_F(ComposerSurfaceTest, TheSideMenusRowsReachTheComposer) {
    // The menu gets the same monitors and clock as the composer, so both see the same events and
    // the same time.
    sidemenu::SideMenuSurface::Kit kit;
    kit.makePanel = sidemenu::qtSideMenuPanels({});
    kit.screens = sidemenu::qtScreens;
    kit.eventMonitors = h.monitors;
    kit.clock = h.clock;
    const auto menu = sidemenu::SideMenuSurface::make(std::move(kit));
    // The menu has to be among the surfaces when the coordinator starts, as its rows reach the
    // composer through that coordinator.
    open(wm::testing::SurfaceHarness::Session::active, menu);
    auto& rows = *menu->viewModel();
    // Called before each row, because choosing one closes the menu. Its assertion ends this lambda
    // and not the test.
    const auto showMenu = [&] {
        menu->presentQuickMenu(wm::QuickMenuPresentationSource::characterClick, {400, 600});
        ASSERT_TRUE(menu->isQuickMenuPresented());
    };

    // Ask opens the composer for typing and closes the menu; again closes it.
    showMenu();
    rows.ask();
    EXPECT_FALSE(menu->isQuickMenuPresented());
    ASSERT_TRUE(composer->isPanelShown());
    EXPECT_EQ(composer->viewModel()->mode(), ComposerMode::input);
    showMenu();
    // The rows toggle: with the panel open for typing, ask closes it, just as a second tap of the
    // talk key does.
    rows.ask();
    EXPECT_FALSE(composer->isPanelShown());

    // Talk starts toggled listening; talk again commits the turn.
    showMenu();
    rows.talk();
    ASSERT_TRUE(composer->isPanelShown());
    EXPECT_EQ(composer->viewModel()->listeningKind(), ListeningKind::toggled);
    showMenu();
    rows.talk();
    EXPECT_FALSE(composer->isPanelShown());
    EXPECT_EQ(call->calls, (std::vector<std::string>{"unmute", "turn voiceTap -", "mute"}));

    // Show area starts a selection from the side menu.
    showMenu();
    rows.showArea();
    EXPECT_FALSE(menu->isQuickMenuPresented());
    ASSERT_TRUE(pumpUntil([&] { return capture->isSelecting(); }));
    // The panel was closed before this selection began, and the finished capture still opens it,
    // with the image attached.
    sessions->made.back()->finish(screenshot(200, 100));
    ASSERT_TRUE(composer->isPanelShown());
    EXPECT_EQ(screenAnalytics->events.at(0),
              (screencapture::ScreenCaptureAnalytics{screencapture::ScreenCaptureAnalytics::ScreenCaptureRegionSelected{Source::sideMenu}}));

    // Send file: the menu is gone before the picker shows, and the panel makes way for it.
    showMenu();
    rows.sendFile();
    EXPECT_FALSE(menu->isQuickMenuPresented());
    // The pointer turns null when the dialog is deleted, so it can be checked later even though
    // the picker owns the dialog.
    QPointer<QFileDialog> dialog;
    ASSERT_TRUE(pumpUntil([&] {
        // The picker makes its dialog itself and hands out no reference, so it is looked for among
        // the application's top-level widgets.
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible()) dialog = found;
        return dialog != nullptr;
    }));
    EXPECT_FALSE(composer->isPanelShown());
    // Rejecting is the same answer as pressing Cancel, so no path comes back.
    dialog->reject();
    // The picker lets its dialog go once it has answered.
    ASSERT_TRUE(pumpUntil([&] { return !dialog || !dialog->isVisible(); }));
    pump(50ms);
    // The one entry is the screenshot taken through the show area row above.
    EXPECT_EQ(composer->attachmentsCoordinator()->entries().size(), 1u) << "nothing picked, nothing added";
}

}  // namespace
}  // namespace lumora::composer
