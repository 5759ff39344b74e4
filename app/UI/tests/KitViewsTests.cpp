/*
 * Drives the kit's widgets with real Qt events and checks three things: what reaches the owner,
 * the widget's own state and, for loader and avatars, the painted pixels. Owners are plain
 * variables behind bindings; after a test changes one directly, it tells the widget by hand.
 * Services such as the feedback player and the settings router are set as environment values on a
 * parent widget. Focus, feedback and image loads complete through the event loop, so those tests
 * wait for a condition, while the toast tests step a manual executor and clock. The avatar tests
 * load from a local backend peer and count the requests it received.
 */
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Media/HapticEngine.h"
#include "Core/Messages/MessageDraft.h"
#include "HTTPSession/HTTPSession.h"
#include "ImagePipeline/ImagePipeline.h"
#include "MediaCache/qt/MediaPipeline.h"
#include "UI/KitStrings.h"
#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/KitModifiers.h"
#include "UI/widgets/MessageInput.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/Environment.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
namespace uic = uicomponents;
using testsupport::bounds;
using testsupport::grab;
using testsupport::meanColor;

// Sends the key straight to the given widget, so the modifiers arrive exactly as the case names
// them, whichever widget has focus.
void pressReturn(QWidget* target, Qt::KeyboardModifiers modifiers) {
    QTest::keyPress(target, Qt::Key_Return, modifiers);
    QTest::keyRelease(target, Qt::Key_Return, modifiers);
}

// A message box with its owner's text, height and calls.
struct BoxProbe {
    std::string text;
    double height = 0;
    std::vector<std::string> sent;
    std::vector<bool> typing;
    // Declared last so that it is destroyed first: its bindings and callbacks refer to the members
    // above and to this probe, which for the same reason must stay where it was built.
    std::unique_ptr<MessageInputView> box;

    explicit BoxProbe(std::string initial = {}) : text(std::move(initial)) {
        MessageInputView::Configuration configuration;
        configuration.text = uic::Binding<std::string>::over(text);
        configuration.placeholder = core::LocalizedText{"", nullptr, {std::string("Message")}};
        configuration.height = uic::Binding<double>::over(height);
        // Records the owner's text as it stands at the moment of the call. For Shift+Return on "
        // word\n" this yields "word", which shows that the trimmed text is written to the binding
        // before the action runs and emptied only after it.
        configuration.sendAction = [this] { sent.push_back(text); };
        configuration.userTypingToggled = [this](bool on) { typing.push_back(on); };
        box = std::make_unique<MessageInputView>(std::move(configuration));
        box->resize(360, box->heightForWidth(360));
        box->show();
    }
    // The box stands in no layout, so nothing resizes it when its wanted height changes; the test
    // does that after a change of text.
    void relayout() { box->resize(360, box->heightForWidth(360)); }
};

TEST(MessageInputViewTest, ReturnAndShiftReturn) {
    struct Case {
        const char* name;
        std::string initial;
        Qt::KeyboardModifiers modifiers;
        std::string textAfter;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"Return appends at the end wherever the caret is", "ab", Qt::NoModifier, "ab\n", {}},
        {"Shift+Return sends the trimmed text, then empties", "  word\n", Qt::ShiftModifier, "", {"word"}},
        {"Shift+Return on white space does nothing", "  \n ", Qt::ShiftModifier, "  \n ", {}},
        {"Other modifiers with Shift still send", "hi", Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, "", {"hi"}},
    };
    for (const Case& c : cases) {
        BoxProbe probe(c.initial);
        // With the caret at the start, a line break inserted at the caret would give "\nab"; only
        // appending at the end gives the expected "ab\n".
        probe.box->field()->moveCursor(QTextCursor::Start);
        pressReturn(probe.box->field(), c.modifiers);
        EXPECT_EQ(probe.text, c.textAfter) << c.name;
        // The owner's string and the field's own text are checked apart, since either could be
        // left behind by a one-way update.
        EXPECT_EQ(probe.box->field()->toPlainText().toStdString(), c.textAfter) << c.name;
        EXPECT_EQ(probe.sent, c.sent) << c.name;
        // The button follows the raw text, not the trimmed one, so white space that Shift+Return
        // refuses to send still shows it.
        EXPECT_EQ(probe.box->isSendButtonShown(), !c.textAfter.empty()) << c.name;
    }
}

TEST(MessageInputViewTest, GrowsByLinesOf24UpToFourThenScrolls) {
    BoxProbe probe;
    EXPECT_EQ(probe.box->height(), 44);
    EXPECT_EQ(probe.height, 44);
    EXPECT_EQ(probe.box->placeholderText(), "Message");
    // One line takes 44 and each further line adds 24: four lines give 44 + 3 x 24 = 116, and a
    // fifth adds nothing. The last row goes back to one line, so the box must shrink as well as
    // grow.
    const std::vector<std::pair<std::string, int>> heights = {
        {"one", 44}, {"one\ntwo", 68}, {"1\n2\n3", 92}, {"1\n2\n3\n4", 116}, {"1\n2\n3\n4\n5", 116}, {"typing within a line", 44}};
    for (const auto& [text, expected] : heights) {
        probe.text = text;
        // The string was changed behind the box's back, so the box has to be told before it can
        // measure the new text.
        probe.box->textChanged();
        probe.relayout();
        EXPECT_EQ(probe.box->height(), expected) << text;
        EXPECT_EQ(probe.height, expected) << text;
    }
    probe.text = "1\n2\n3\n4\n5";
    probe.box->textChanged();
    probe.relayout();
    // Four lines of 24 make the 96 of the field; the other 20 of the box's 116 lie around it. The
    // fifth line does not fit, which is why the scroll bar must have a range.
    EXPECT_EQ(probe.box->field()->height(), 96);
    EXPECT_GT(probe.box->field()->verticalScrollBar()->maximum(), 0);
    EXPECT_NEAR(probe.box->field()->font().letterSpacing(), -0.51, 1.0 / 64);  // Qt keeps 1/64 px
    EXPECT_EQ(probe.box->field()->font().letterSpacingType(), QFont::AbsoluteSpacing);
}

// The button path differs from Shift+Return: it neither trims nor empties the text, and leaves
// clearing to the owner. This owner only records, so the three spaces are still there afterwards.
TEST(MessageInputViewTest, SpacesShowTheButtonAndItSendsThemUntrimmed) {
    BoxProbe probe("   ");
    ASSERT_TRUE(probe.box->isSendButtonShown());
    QTest::mouseClick(probe.box->sendButton(), Qt::LeftButton);
    EXPECT_EQ(probe.sent, std::vector<std::string>{"   "});
    EXPECT_EQ(probe.text, "   ");
}

// The chat input with its owner: a draft, a focus value and the calls.
struct ChatProbe {
    std::shared_ptr<core::MessageDraft> draft = std::make_shared<core::MessageDraft>("ivy", "");
    double height = 0;
    bool focused = false;
    int focusWrites = 0;
    std::vector<std::string> sent;
    std::vector<core::SensoryFeedback> played;
    std::shared_ptr<core::HapticEngine> haptic = core::HapticEngine::make();
    // Declared after the draft, the focus value and the lists, so it is destroyed before them and
    // takes the chat input in its layout along while the things its callbacks touch still exist.
    QWidget host;
    ChatInputView* chat = nullptr;

    ChatProbe() {
        // Engine and player are set on the host before the chat input is created in it. The
        // modifier below links the two: what is played on the engine reaches the player, which
        // here only records it.
        uic::setEnvironmentValue<HapticEngineKey>(&host, haptic);
        uic::setEnvironmentValue<FeedbackPlayerKey>(
            &host, FeedbackPlayer{[this](const core::SensoryFeedback& feedback) { played.push_back(feedback); }});
        new HapticModifier(&host, haptic);
        auto* layout = new QVBoxLayout(&host);
        chat = new ChatInputView(core::LocalizedText{"", nullptr, {std::string("Message")}}, draft,
                                 uic::Binding<double>::over(height),
                                 {[this] { return focused; },
                                  [this](bool value) {
                                      // Counts each write, even one that repeats the current
                                      // value, so that an echo shows although the value itself
                                      // looks right.
                                      ++focusWrites;
                                      focused = value;
                                  }},
                                 [this](std::string text) { sent.push_back(std::move(text)); }, [](bool) {});
        layout->addWidget(chat);
        host.resize(400, 120);
        host.show();
        // Keyboard focus reaches a field only in an active window, so the window is activated and
        // the pending events are run before a test looks at focus.
        host.activateWindow();
        (void)QTest::qWaitForWindowActive(&host);
        QApplication::processEvents();
    }
};

// A click on the button must do three things: hand over the text, empty the draft and play one
// feedback. The first two have happened when the click returns; the feedback may come later
// through the event loop.
TEST(ChatInputViewTest, SendingClearsTheDraftAndPlaysOneRigidImpact) {
    ChatProbe probe;
    QTest::keyClicks(probe.chat->box()->field(), "hello");
    EXPECT_EQ(probe.draft->text(), "hello");
    QTest::mouseClick(probe.chat->box()->sendButton(), Qt::LeftButton);
    EXPECT_EQ(probe.sent, std::vector<std::string>{"hello"});
    EXPECT_EQ(probe.draft->text(), "");
    EXPECT_FALSE(probe.chat->box()->isSendButtonShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.played.empty(); }, 2000));
    // Runs whatever is still queued, so that a second impact would arrive before the count is
    // taken.
    QApplication::processEvents();
    ASSERT_EQ(probe.played.size(), 1u);
    EXPECT_EQ(probe.played[0], core::SensoryFeedback::impact(core::SensoryFeedback::Flexibility::rigid, 1.0));
    // Shift+Return sends without feedback.
    probe.draft->setText("again");
    pressReturn(probe.chat->box()->field(), Qt::ShiftModifier);
    EXPECT_EQ(probe.sent.back(), "again");
    // There is no event to wait for when nothing should happen, so a stray feedback gets 50 ms to
    // appear.
    QTest::qWait(50);
    EXPECT_EQ(probe.played.size(), 1u);
}

TEST(ChatInputViewTest, FocusIsTwoWayWithoutEchoes) {
    ChatProbe probe;
    QApplication::processEvents();
    // Whatever activation did, the owner heard of it.
    EXPECT_EQ(probe.focused, probe.chat->box()->isFieldFocused());
    // The starting focus depends on activation, so the list alternates: whichever state comes
    // first, the field both gains and loses focus at least once.
    for (const bool wanted : {false, true, false, true}) {
        // Taken anew in each round, so the comparison below covers the writes of this round alone.
        const int writes = probe.focusWrites;
        probe.focused = wanted;
        probe.chat->focusBindingChanged();
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe.chat->box()->isFieldFocused() == wanted; }, 2000)) << wanted;
        EXPECT_EQ(probe.focusWrites, writes) << wanted;  // the box reached the owner's value: nothing written back
    }
    // The loop ended with the field focused, so clearing it is a real change. Unlike a change
    // coming from the owner, this one must be written back, and exactly once.
    const int writes = probe.focusWrites;
    probe.chat->box()->field()->clearFocus();  // the user leaves the field
    QApplication::processEvents();
    EXPECT_FALSE(probe.focused);
    EXPECT_EQ(probe.focusWrites, writes + 1);
    probe.chat->focusBindingChanged();  // equal: ignored
    EXPECT_FALSE(probe.chat->box()->isFieldFocused());
}

// Feedback is counted by trigger and not by value: two equal selections in a row must both be
// played, while a trigger without any feedback set plays nothing.
TEST(HapticModifierTest, PlaysEveryTriggerAndNothingWithoutFeedback) {
    QWidget host;
    std::vector<core::SensoryFeedback> played;
    uic::setEnvironmentValue<FeedbackPlayerKey>(&host, FeedbackPlayer{[&](const core::SensoryFeedback& f) { played.push_back(f); }});
    auto haptic = core::HapticEngine::make();
    new HapticModifier(&host, haptic);
    haptic->triggerObservers().notify();  // a change of trigger while feedback is empty
    EXPECT_TRUE(played.empty());
    haptic->play(core::SensoryFeedback::selection());
    haptic->play(core::SensoryFeedback::selection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return played.size() == 2; }, 2000));
    // A widget with no player in its environment gets this default, so it has to hold something
    // that can be called.
    EXPECT_EQ(FeedbackPlayerKey::defaultValue().play != nullptr, true);
}

TEST(GesturesTest, TheTapRunsBesideButtonsAndTheSwipeNeedsMoreThan20Points) {
    QWidget view;
    view.resize(200, 200);
    auto* button = new QPushButton(QStringLiteral("b"), &view);
    button->setGeometry(10, 10, 80, 40);
    int taps = 0, clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // The tap watches the whole view yet does not swallow the event, so one click on the button
    // counts once for the tap and once for the button.
    auto* tap = new NonCancellingTapGesture(&view, [&] { ++taps; });
    view.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(clicks, 1);
    // With this mask the tap on the view is off while the controls inside go on working: the
    // clicks rise to 2 and the taps stay at 1.
    tap->setMask(GestureMask::subviews);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(clicks, 2);

    auto* swipe = new SwipeDownGesture(&view);
    // The second number is the running total, not the result of one swipe. 21 points down are
    // accepted (1), exactly 20 are not (still 1), 40 up are not (still 1), and 60 down are (2).
    // The press at (100, 100) lies clear of the button.
    for (const auto& [dy, accepted] : std::vector<std::pair<int, int>>{{21, 1}, {20, 1}, {-40, 1}, {60, 2}}) {
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 100 + dy));
        EXPECT_EQ(swipe->acceptedSwipes(), accepted) << dy;
    }
}

TEST(LoaderViewTest, ArcsStayInTheCentredSquareAtEachPhase) {
    const auto reference = std::chrono::system_clock::time_point(std::chrono::seconds(978'307'200));
    for (const auto& [offset, name] : std::vector<std::pair<std::chrono::milliseconds, const char*>>{
             {0ms, "start"}, {781ms, "quarter"}, {3124ms, "end"}}) {
        InsiderLoaderView loader(Qt::white, 0.125, 3.125);
        loader.resize(40, 18);
        // A fixed clock makes the drawing repeatable. A hundred whole cycles of 3125 ms leave only
        // the offset as the phase: 781 / 3125 is about 0.25, and 3124 / 3125 is just short of the
        // end.
        loader.setTimeSource([=] { return reference + std::chrono::milliseconds(3125 * 100) + offset; });
        const QRect drawn = bounds(grab(&loader), 8);
        ASSERT_FALSE(drawn.isEmpty()) << name;
        // The 18 x 18 square at x 11..29, the stroke centred on its circle.
        EXPECT_GE(drawn.left(), 9) << name;
        EXPECT_LE(drawn.right(), 30) << name;
        // Start and end both shrink the arc to a dot, so a cycle can pass into the next without a
        // jump.
        if (std::string(name) != "quarter") {
            // A dot at 12 o'clock: the stroke's width across, at the top.
            EXPECT_LE(drawn.width(), 4) << name;
            EXPECT_LE(drawn.top(), 1) << name;
            EXPECT_LE(drawn.bottom(), 4) << name;
        } else {
            // A dot would also stay inside the square, so the middle phase must show a long arc,
            // more than 12 of the 18 points high.
            EXPECT_GT(drawn.height(), 12) << name;
        }
    }
}

TEST(ConnectionViewsTest, StatusLineBannersAndRetry) {
    ConnectionStatusView empty("", Qt::white);
    empty.resize(empty.sizeHint());
    empty.show();
    QApplication::processEvents();
    EXPECT_EQ(empty.loader()->size(), QSize(18, 18));
    EXPECT_TRUE(empty.loader()->isTicking());
    // Ticking follows visibility: hiding must stop the loader at once, without a turn of the event
    // loop, so that an unseen view asks for no more frames.
    empty.hide();
    EXPECT_FALSE(empty.loader()->isTicking());

    int retries = 0;
    ConnectionFailedBanner standard(ConnectionFailedBanner::Presentation::standard, [&] { ++retries; });
    ConnectionFailedBanner compact(ConnectionFailedBanner::Presentation::compact, [&] { ++retries; });
    EXPECT_EQ(standard.style(), BannerStyle::standard);
    EXPECT_EQ(compact.style(), BannerStyle::compact);
    EXPECT_NE(dynamic_cast<BannerActionButton*>(standard.retryButton()), nullptr);
    EXPECT_NE(dynamic_cast<PillRetryButton*>(compact.retryButton()), nullptr);
    EXPECT_EQ(compact.retryButton()->sizeHint().height(), 36);
    // findChildren searches the whole tree below the banner, so these counts also catch a widget
    // nested deeper. The compact form has one widget more than its button.
    EXPECT_EQ(standard.findChildren<QWidget*>().size(), 1);  // the button alone: no leading symbol
    EXPECT_EQ(compact.findChildren<QWidget*>().size(), 2);
    // Two clicks on each of two banners make the 4 retries counted below. A banner neither hides
    // nor blocks its button after the first click; taking it away is left to its owner.
    for (auto* banner : {&standard, &compact}) {
        banner->resize(440, banner->heightForWidth(440));
        banner->show();
        QApplication::processEvents();
        QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
        QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
        EXPECT_TRUE(banner->isVisible());
    }
    EXPECT_EQ(retries, 4);
}

TEST(MicrophoneBannerTest, OpensTheMicrophonePaneThroughTheRouterInTheEnvironment) {
    QWidget screen;
    std::vector<std::string> opened;
    // The router lives on the screen, not on the banner, so the click has to find it through the
    // parent. It records the link instead of opening anything.
    uic::setEnvironmentValue<SystemSettingRouterKey>(
        &screen, std::make_shared<SystemSettingRouter>([&](const std::string& link) { opened.push_back(link); }));
    auto* banner = new MicrophoneUnavailableBanner(&screen);
    banner->resize(440, banner->heightForWidth(440));
    screen.resize(460, 200);
    screen.show();
    QApplication::processEvents();
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    // Two equal links for two clicks: the banner stays usable after the first and is still visible
    // at the end.
    EXPECT_EQ(opened, std::vector<std::string>(2, systemSettingLink(SystemSettingPane::microphone)));
    EXPECT_TRUE(banner->isVisible());
}

TEST(AccountDeletionAlertTest, CancelAndConfirm) {
    // These are object names, so the buttons are found whatever language their labels are in.
    for (const char* button : {"cancel", "confirm"}) {
        QWidget host;
        host.resize(400, 300);
        host.show();
        bool presented = true;
        int deletions = 0;
        // The bound value is already true, so the box must exist as soon as the call returns; no
        // event loop has run by then.
        auto* alert = accountDeletionAlert(&host, uic::Binding<bool>::over(presented), [&] { ++deletions; });
        ASSERT_NE(alert->box(), nullptr);
        EXPECT_EQ(alert->box()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->box()->text().toStdString(), KitStrings::deleteAccountTitle().resolved());
        auto* pushed = alert->box()->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(pushed, nullptr);
        EXPECT_EQ(alert->box()->buttonRole(pushed),
                  std::string(button) == "cancel" ? QMessageBox::RejectRole : QMessageBox::DestructiveRole);
        pushed->click();
        // Closing may finish only in the event loop. After it, either button has set the owner's
        // flag back to false and the box is gone, while the alert object itself can still be
        // asked; only confirm has run the deletion.
        QApplication::processEvents();
        EXPECT_FALSE(presented) << button;
        EXPECT_EQ(deletions, std::string(button) == "confirm" ? 1 : 0) << button;
        EXPECT_EQ(alert->box(), nullptr);
    }
}

// A toast over a 500 × 400 host, on a clock the test turns.
class ToastOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(500, 400);
        host.show();
    }
    // Past the toast's whole life: its fade, then its clearing.
    void runOut() {
        // The executor has to run first, so that the toast's work gets as far as its wait before
        // the clock moves. The same holds between the two steps: after 2 s the fade starts and has
        // to begin its own wait of 300 ms, which the second advance then ends.
        main->runUntilIdle();
        clock->advance(2s);
        main->runUntilIdle();
        clock->advance(300ms);
        main->runUntilIdle();
    }

    QWidget host;
    std::optional<std::string> message;
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>();
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    // Has to stay the last member: its initialiser uses the host, the message, the executor and
    // the clock above, and it must be destroyed before any of them.
    ToastOverlay overlay{&host, uic::Binding<ToastSchedule::Message>::over(message), {main, clock}};
};

TEST_F(ToastOverlayTest, RestsAtTheBottomCentre60PointsUp) {
    EXPECT_FALSE(overlay.isVisible());
    message = "Copied";
    overlay.messageChanged();
    EXPECT_TRUE(overlay.isVisible());
    const QRect resting = overlay.restingRect();
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so adding 1 gives
    // the edge: 340 in a host 400 high. The centre is rounded to whole points, hence the tolerance
    // below.
    EXPECT_EQ(resting.bottom() + 1, 400 - 60);
    EXPECT_NEAR(resting.center().x(), 250, 1);
    // Clicks pass through the toast to the widgets beneath it.
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    runOut();
    EXPECT_EQ(message, std::nullopt);
    EXPECT_FALSE(overlay.isVisible());
}

// A screen reader reads the notice: the toast is an alert named by its
// text while it shows, and nameless once gone.
TEST_F(ToastOverlayTest, AScreenReaderReadsTheNoticeAsAnAlert) {
    message = "Web OAuth state mismatch";
    overlay.messageChanged();
    // The same interface is kept over the toast's whole life, so the name must be read from the
    // current state on each query and not stored when the toast appears.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&overlay);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::AlertMessage);
    EXPECT_EQ(reader->text(QAccessible::Name).toStdString(), "Web OAuth state mismatch");
    EXPECT_FALSE(reader->state().invisible);
    runOut();
    EXPECT_EQ(message, std::nullopt);
    EXPECT_TRUE(reader->text(QAccessible::Name).isEmpty());
}

// Avatars over the backend peer's media route.
class CharacterAvatarTest : public ::testing::Test {
protected:
    peers::BackendPeer peer;
    // One pipeline per test, since the framework builds a new fixture object for each. The avatars
    // of a test share it, which is what the tests of shared requests and memory hits rely on.
    std::shared_ptr<imagepipeline::ImagePipeline> pipeline = [] {
        imagepipeline::ImagePipeline::Configuration configuration;
        configuration.loader = imagepipeline::makeNetworkImageLoader(platform::HTTPSession::make());
        return imagepipeline::ImagePipeline::make(configuration);
    }();

    // The base URL has to end in a slash, as none is added here. The peer records paths without a
    // leading slash, which the count below depends on.
    std::string media(const std::string& name) const { return peer.baseURL() + "media/" + name; }
    std::size_t requestsFor(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& request : peer.requests()) count += request.path == "media/" + name ? 1 : 0;
        return count;
    }
    // A window that holds the avatars at the sizes asked (a top-level avatar would get the window's size).
    QWidget window;
    void SetUp() override {
        window.resize(300, 300);
        window.show();
    }
    // Pipeline and size are set before the view is shown, and no event loop runs in here, so a
    // picture present on return was there at once. The window is the parent, so the result must be
    // released before the fixture goes, as a local of the test is.
    std::unique_ptr<CharacterAvatar> avatar(std::optional<std::string> url, QSize points) {
        auto view = std::make_unique<CharacterAvatar>(std::move(url), &window);
        view->setPipeline(pipeline);
        view->setGeometry(QRect(QPoint(10, 10), points));
        view->show();
        return view;
    }
};

// Returns the size asked of the first processor, in pixels. Without a request or a processor it
// returns a default QSize, -1 x -1, which matches no real box; a first processor of another kind
// throws std::bad_cast and so fails the test.
QSize requestedPixels(const CharacterMediaImage& view) {
    const auto& request = view.lastRequest();
    if (!request || request->processors.empty()) return {};
    return dynamic_cast<const imagepipeline::ResizeProcessor&>(*request->processors.front()).target();
}

TEST_F(CharacterAvatarTest, AsksForItsPixelsAndFillsTheCircle) {
    const qreal scale = QApplication::primaryScreen()->devicePixelRatio();
    // At scale 2 the boxes ask for 72 x 72 and 72 x 96. To cover the square, the larger ratio
    // decides: 72 / 240 = 0.3 against 96 / 320 needing no more, and 320 x 0.3 = 96, so both boxes
    // end with the same picture.
    for (const QSize points : {QSize(36, 36), QSize(36, 48)}) {
        auto view = avatar(media("ivy.png"), points);
        EXPECT_EQ(requestedPixels(*view), (points * scale)) << points.width() << "x" << points.height();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->image().has_value(); }, 5000));
        // ivy.png is 240 x 320: filling either box needs 72 x 96 at scale 2.
        EXPECT_EQ(view->image()->size(), QSize(qRound(72 * scale / 2), qRound(96 * scale / 2)));
    }
}

TEST_F(CharacterAvatarTest, TwoAvatarsShareOneRequestAndAMemoryHitPaintsAtOnce) {
    // The delayed answer keeps the first load under way while the second avatar asks. One request
    // in the count then means that they shared a running load, not that the second found a
    // finished one.
    peer.failNext({peers::PeerFailure::Kind::delay, 0, 300ms, {}}, 1, "media/mabel.jpg");
    auto first = avatar(media("mabel.jpg"), {40, 40});
    auto second = avatar(media("mabel.jpg"), {40, 40});
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->image() && second->image(); }, 5000));
    EXPECT_EQ(requestsFor("mabel.jpg"), 1u);
    auto third = std::make_unique<CharacterAvatar>(media("mabel.jpg"), &window);
    third->setPipeline(pipeline);
    third->setGeometry(100, 100, 40, 40);
    third->show();
    EXPECT_TRUE(third->image().has_value());  // before the event loop has run once
}

TEST_F(CharacterAvatarTest, APictureThatArrivesLaterFadesInAndAMemoryHitDoesNot) {
    auto first = avatar(media("ivy.png"), {40, 40});
    EXPECT_FALSE(first->isFading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->image().has_value(); }, 5000));
    // Checked as soon as the picture is there, while the fade is still running; the wait after it
    // then sees the fade end at full opacity.
    EXPECT_TRUE(first->isFading());
    EXPECT_LT(first->pictureOpacity(), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->isFading(); }, 2000));
    EXPECT_EQ(first->pictureOpacity(), 1.0);
    // Same address and same box, so the request matches the one already in memory and the picture
    // is shown in full from the start.
    auto second = avatar(media("ivy.png"), {40, 40});
    EXPECT_TRUE(second->image().has_value());
    EXPECT_FALSE(second->isFading());
    EXPECT_EQ(second->pictureOpacity(), 1.0);
}

// The media cache's own pipeline: a picture only on disk is processed on the
// spot, shown in the first frame, and its processed form kept in memory.
TEST_F(CharacterAvatarTest, APictureOnlyOnDiskIsProcessedAtOnceAndThenAMemoryHit) {
    lumora::testsupport::TemporaryFolder folder("lumora-media-image");
    auto cache = mediacache::MediaCache::make({.directory = folder.path(), .isAudiovisual = mediacache::isAudiovisualExtension});
    QFile fixture(QString::fromStdString(peers::BackendPeer::defaultFixtures() + "/media/ivy.png"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray bytes = fixture.readAll();
    // Stored under the very address the avatar will ask for, as the original file's bytes, so the
    // pipeline still has to decode and resize them.
    cache->storeBytes(media("ivy.png"), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // Replaces the fixture's pipeline, and must come before avatar(), which hands over whatever is
    // set at that moment.
    pipeline = mediacache::makeMediaPipeline(cache);

    auto view = avatar(media("ivy.png"), {40, 40});
    ASSERT_TRUE(view->image().has_value());  // before the event loop has run once
    EXPECT_FALSE(view->isFading());
    ASSERT_TRUE(view->lastRequest());
    // Asks with the avatar's own request, processors included, so a hit means that the resized
    // form was kept.
    EXPECT_TRUE(pipeline->cachedImage(*view->lastRequest()).has_value());
    EXPECT_EQ(view->image()->size(), pipeline->cachedImage(*view->lastRequest())->size());
    // Leaves time for a late request to reach the peer before the count of zero is taken.
    QTest::qWait(100);
    EXPECT_EQ(requestsFor("ivy.png"), 0u);
}

// Counts the loads that ended, with or without a picture.
struct LoadCountingAvatar : CharacterAvatar {
    using CharacterAvatar::CharacterAvatar;
    int loadsEnded = 0;
    void imageChanged() override { ++loadsEnded; }
};

TEST_F(CharacterAvatarTest, EveryFailureShowsThePlaceholder) {
    // This address normally serves a good picture; the 404 makes it fail by status, apart from the
    // rows that fail by content, by size or by scheme.
    peer.answerStatus(404, 1, "media/ivy.png");
    for (const std::optional<std::string>& url :
         std::vector<std::optional<std::string>>{std::nullopt, media("ivy.png"), media("corrupt.png"), media("oversize"),
                                                 media("missing.png"), std::string("file:///etc/hostname")}) {
        // Built by hand because the fixture's helper makes a plain avatar, which cannot tell a
        // load that failed from one still running.
        auto view = std::make_unique<LoadCountingAvatar>(url, &window);
        view->setPipeline(pipeline);
        view->setGeometry(QRect(QPoint(10, 10), QSize(48, 48)));
        view->show();
        // With an address the load must end, and fail, before the placeholder is judged. The
        // bound is generous: the 21 MiB answer takes seconds on a loaded machine.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !url || view->loadsEnded > 0; }, 30000)) << url.value_or("none");
        EXPECT_FALSE(view->image().has_value()) << url.value_or("none");
        const QImage picture = grab(view.get());
        // Off the symbol, inside the circle: Fill.strong over nothing.
        const QColor fill = meanColor(picture, QRect(10, 22, 4, 4));
        // Only the alpha is compared: nothing lies behind the avatar, so the fill's own
        // transparency must come through unchanged.
        EXPECT_NEAR(fill.alphaF(), qColor(Color::Fill::strong).alphaF(), 0.03) << url.value_or("none");
        // In a box of 48 the circle has a radius of 24, and this corner pixel is about 32 from the
        // centre.
        EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 0);  // outside the circle
    }
}

TEST_F(CharacterAvatarTest, LoadImageReturnsNormally) {
    for (const std::optional<std::string>& url :
         std::vector<std::optional<std::string>>{std::nullopt, media("missing.png"), media("ivy.png")}) {
        // The load runs on the main executor, so the wait below has to turn the event loop for it
        // to get anywhere.
        auto handle = concurrencykit::spawn(concurrencykit::mainExecutor(), CharacterAvatar::loadImage(url, pipeline));
        ASSERT_TRUE(QTest::qWaitFor([&] { return handle.isDone(); }, 5000));
        // result() would pass on an exception from the load, so a missing address and a missing
        // file must both end like a success.
        EXPECT_NO_THROW(handle.result());
    }
    // Looked up without processors: loading by address alone keeps the picture in its original
    // size, ready for a later request of the same form.
    EXPECT_TRUE(pipeline->cachedImage({media("ivy.png"), {}}).has_value());
}

}  // namespace
}  // namespace lumora::ui
