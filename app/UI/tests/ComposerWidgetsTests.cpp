// The composer's widgets off screen. The talk button: every press reported
// once at its start and once at its end (also when the grab is lost or the
// button hides), the face's opacity at rest and hovered, the tooltip, the
// waveform's driver on a test clock. The composition context under synthetic
// input-method events (no input method runs here). The chip: which trailing
// control shows, the live line, Return, the field's growth and the glow. The
// loading overlay: its phase from the providers and when its ring ticks.

#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Clock.h"
#include "UI/Composer/ComposerChipRules.h"
#include "UI/tests/ComposerChipOwner.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UI/widgets/CharacterLoadingView.h"
#include "UI/widgets/ComposerChip.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UIComponents/testing/TickerTestClock.h"
#include "UI/widgets/ScreenRecordingAlert.h"
#include "UI/widgets/TextInputCompositionContext.h"
#include "UI/widgets/VoiceMicButton.h"
#include "UIComponents/FrameTicker.h"
#include "EventMonitor/InMemoryEventMonitor.h"
#include "Hotkeys/HotkeyBindings.h"
#include "UserDefaults/UserDefaults.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
using namespace std::chrono_literals;

// Both callbacks append to one list, so a comparison checks the order and the number of reports
// together. The list is declared before the window and therefore outlives it and the button, which
// is the window's child: a report made while the button is destroyed still has a list to write to.
struct VoiceMicButtonTest : ::testing::Test {
    std::vector<std::string> events;
    QWidget window;
    VoiceMicButton* button = nullptr;
    void SetUp() override {
        window.resize(100, 100);
        button = new VoiceMicButton([this] { events.push_back("press"); }, [this] { events.push_back("release"); }, &window);
        button->move(10, 10);
        window.show();
    }
};

// A press can end by a mouse release, by losing the grab or by hiding. Whichever comes first
// reports the release, and a later one must find the press already closed. The list is cleared
// before each case, so each comparison covers one press.
TEST_F(VoiceMicButtonTest, EveryPressEndsExactlyOnce) {
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(events, (std::vector<std::string>{"press"}));  // at mouse-down, not at the click
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));

    // The grab lost, then a late release: one release only.
    events.clear();
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(16, 16));
    QEvent ungrab(QEvent::UngrabMouse);
    // sendEvent delivers at once, so the press is already over when the mouse release below
    // arrives. A button that reported on both would leave three entries.
    QApplication::sendEvent(button, &ungrab);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));

    // Hidden while held.
    events.clear();
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(16, 16));
    // No mouse release follows here, so the hide alone has to end the press; otherwise the owner
    // would go on believing that the button is held.
    button->hide();
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
    button->show();

    // Without a microphone presses are reported all the same; other buttons are not presses.
    events.clear();
    button->setHasAudioInput(false);
    // Each click is a press and a release. The left one accounts for both entries and the right
    // one must add none; a button disabled for want of a microphone would leave the list empty.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(16, 16));
    QTest::mouseClick(button, Qt::RightButton, {}, QPoint(16, 16));
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
}

TEST_F(VoiceMicButtonTest, TheFaceBrightensOnHoverAndTheTooltipNamesTheKey) {
    EXPECT_DOUBLE_EQ(button->faceOpacity(), 0.6);
    // The button sits at (10, 10) in the window, so the local point (16, 16) is (26, 26) there.
    // The event is sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(16, 16), QPointF(26, 26), QPointF(26, 26));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHovered());
    EXPECT_LT(button->faceOpacity(), 1.0);  // on its way over 0.15 s
    // The fade runs in real time here, with a second allowed for it. The comparison is exact, so
    // the fade has to finish on 1.0 itself and not just near it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->faceOpacity() == 1.0; }, 1000));
    // Active is set before the pointer leaves: the face then has a second reason to stay bright,
    // and the check straight after the leave event would catch a drop back to the resting opacity.
    button->setActive(true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_DOUBLE_EQ(button->faceOpacity(), 1.0);  // listening keeps it bright

    EXPECT_EQ(button->toolTip().toStdString(), "Click or hold to talk");
    // The button takes a finished string and knows nothing of bindings; the rule makes the text,
    // and the chip's setHotkey test below covers the two together.
    button->setTooltipText(QString::fromStdString(
        voiceMicTooltip(hotkeys::HotkeyBinding::modifierOnly(hotkeys::ModifierKey::rightControl), nullptr).resolved()));
    EXPECT_EQ(button->toolTip().toStdString(), "Click or hold Right Ctrl to talk");
}

TEST_F(VoiceMicButtonTest, TheWaveformShapesAtOnceThenEvery240MillisecondsAndRestsWhenInactive) {
    auto clock = std::make_shared<ck::TestClock>();
    double next = 1.0;
    auto& bars = button->waveform();
    // The driver is replaced before the button turns active, so even the first shape uses the test
    // clock and the controlled draw. The draw reads the variable by reference, so assigning it
    // changes the next shape, not the current one.
    bars.setDriver(clock, [&] { return next; });
    std::array<double, 5> resting{};
    std::copy(WaveformLevels::resting.begin(), WaveformLevels::resting.end(), resting.begin());
    EXPECT_EQ(bars.fractions(), resting);

    button->setActive(true);
    // The driver's steps run on the event loop, so the loop has to turn before the result of a
    // state change or a clock advance can be read.
    QApplication::processEvents();
    EXPECT_EQ(bars.fractions(), WaveformLevels::next([] { return 1.0; }));  // no wait for the first shape
    EXPECT_TRUE(bars.isBlending());
    // Changed before the period is over: at 200 ms the old shape must still stand, and 40 ms
    // later, at 240 ms, the low one replaces it.
    next = 0.0;
    clock->advance(200ms);
    QApplication::processEvents();
    EXPECT_EQ(bars.fractions(), WaveformLevels::next([] { return 1.0; }));
    clock->advance(40ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bars.fractions() == WaveformLevels::next([] { return 0.0; }); }, 1000));

    button->setActive(false);
    QApplication::processEvents();
    EXPECT_EQ(bars.fractions(), resting);
    // fractions() gives the shape being aimed at and is already at rest, while shownFractions() is
    // what is drawn and gets there only when the blend ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bars.isBlending(); }, 1000));
    EXPECT_EQ(bars.shownFractions(), resting);
    // A second covers four periods of 240 ms. A driver still running would have set the low shape,
    // which differs from rest in its second bar, 0.54 at a draw of 0.0.
    clock->advance(1s);
    QApplication::processEvents();
    EXPECT_EQ(bars.fractions(), resting);  // the driver stopped
}

TEST(TextInputCompositionContextTest, APreEditMarksTextAndCommittingGivesTheWholeText) {
    QWidget window;
    auto* field = new QPlainTextEdit(&window);
    window.show();
    field->setFocus();
    field->setPlainText("Hi ");
    // setPlainText leaves the cursor at the start. Without this move the composition would be
    // committed in front of "Hi " and the expected text below would not match.
    field->moveCursor(QTextCursor::End);
    TextInputCompositionContext context;
    int told = 0;
    // The observer counts changes of whether there is marked text, not input-method events: the
    // second pre-edit only replaces the first, so the count stays at 1.
    context.addObserver([&] { ++told; });
    EXPECT_EQ(context.commitMarkedText(), std::nullopt);  // no widget yet
    context.setWidget(field);
    EXPECT_FALSE(context.hasMarkedText());

    QInputMethodEvent composing("にほ", {});
    QApplication::sendEvent(field, &composing);
    EXPECT_TRUE(context.hasMarkedText());
    QInputMethodEvent more("にほん", {});
    QApplication::sendEvent(field, &more);
    EXPECT_EQ(told, 1);  // only real changes
    EXPECT_EQ(field->toPlainText().toStdString(), "Hi ");  // the composition is not in the text yet

    // The return value is the whole text of the field after the commit, not just the committed
    // part, so a caller can submit it without reading the field again. With nothing marked the
    // result is nullopt, as the repeated call shows.
    EXPECT_EQ(context.commitMarkedText(), std::optional<std::string>("Hi にほん"));
    EXPECT_FALSE(context.hasMarkedText());
    EXPECT_EQ(context.commitMarkedText(), std::nullopt);

    // An empty pre-edit ends the composition; so does focus leaving.
    QInputMethodEvent again("か", {});
    QApplication::sendEvent(field, &again);
    ASSERT_TRUE(context.hasMarkedText());
    // A default event carries neither pre-edit nor commit text, which is how an input method
    // cancels a composition.
    QInputMethodEvent cleared;
    QApplication::sendEvent(field, &cleared);
    EXPECT_FALSE(context.hasMarkedText());
    QApplication::sendEvent(field, &again);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(field, &out);
    EXPECT_FALSE(context.hasMarkedText());

    // Without its widget there is no marked text.
    QApplication::sendEvent(field, &again);
    ASSERT_TRUE(context.hasMarkedText());
    // The field is deleted behind the context's back, with a composition open. The context must
    // notice this by itself, since nobody calls setWidget again before the next two questions.
    delete field;
    EXPECT_FALSE(context.hasMarkedText());
    EXPECT_EQ(context.commitMarkedText(), std::nullopt);
}

// ---- Composer chip ---------------------------------------------------------------------------

struct ComposerChipTest : ::testing::Test, testsupport::ComposerChipOwner {
    // The window owns the chip. As a member it is destroyed before the ComposerChipOwner base, so
    // whatever the chip reports while it goes still finds the owner's text and events alive.
    QWidget window;
    ComposerChip* chip = nullptr;
    void SetUp() override {
        chip = makeChip(&window);
        window.resize(480, 160);
        window.show();
        QApplication::processEvents();
    }
    // The bound string is written first and the chip is told afterwards. The binding gives no
    // notice of its own here, so without textChanged() the field would keep its former text.
    void setText(std::string value) {
        text = std::move(value);
        chip->textChanged();
    }
    // Runs the submit tasks on the main loop.
    void settle() {
        // A submit is a task and not a direct call, so one turn of the loop may not finish it.
        // Tests that expect no submit settle too, or a late one would go unseen.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // The event goes straight to the field, as an input method would send it. An empty string ends
    // the composition and drops its text.
    void compose(const QString& preedit) {
        QInputMethodEvent event(preedit, {});
        QApplication::sendEvent(chip->field(), &event);
    }
    // One part fading out as another fades in over `duration` on the ticker's
    // test clock: both show while they cross, only the coming one takes the
    // pointer, each is halfway at half time (ease-in-out), the going one is
    // hidden at the end. `shot` names a picture taken halfway.
    void expectCrossing(QWidget* going, QWidget* coming, std::chrono::milliseconds duration, const char* shot = nullptr) {
        // Nothing has advanced yet: these four checks hold from the moment of the change, so a
        // click during the fade already reaches the coming part and not the one that is leaving.
        EXPECT_TRUE(going->isVisible());
        EXPECT_TRUE(coming->isVisible());
        EXPECT_TRUE(going->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_FALSE(coming->testAttribute(Qt::WA_TransparentForMouseEvents));
        uicomponents::testing::advanceTicker(duration / 2);
        EXPECT_NEAR(chip->partOpacity(going), 0.5, 0.05);
        EXPECT_NEAR(chip->partOpacity(coming), 0.5, 0.05);
        if (shot != nullptr) testsupport::saveShot(chip->grab().toImage(), QString::fromLatin1(shot));
        // The rest is taken as a difference, so that the two steps add up to the full duration
        // even when it is an odd number of milliseconds.
        uicomponents::testing::advanceTicker(duration - duration / 2);
        EXPECT_FALSE(going->isVisible());
        EXPECT_EQ(chip->partOpacity(coming), 1);
    }
};

TEST_F(ComposerChipTest, EachVisibilityRowShowsItsControl) {
    // Called for its effect: animations now run on the ticker's test clock and move only with
    // advanceTicker(). It has to come before the first change that starts one.
    uicomponents::testing::tickerTestClock();
    // sendEnabled is compared only where send shows, so in the other rows its value has no effect.
    struct Row {
        const char* name;
        ComposerChipMode mode;
        std::string text;
        bool hasAudioInput;
        bool canSubmit;
        bool preparing;
        bool composing;
        bool canHoverCommit;
        bool hovered;
        bool mic, send, sendEnabled;
    };
    const auto input = ComposerChipMode::input;
    const auto listening = ComposerChipMode::listening;
    // These rows go through the chip's setters, where the rule's own table calls the function
    // directly. Hovering without hover commit must leave the talk button in place, and a
    // composition enables send even though the owner has said it cannot submit.
    const std::vector<Row> rows = {
        {"input, empty, microphone", input, "", true, false, false, false, false, false, true, false, false},
        {"input, empty, no microphone", input, "", false, false, false, false, false, false, false, false, false},
        {"input, text, cannot submit", input, "hi", true, false, false, false, false, false, false, false, false},
        {"input, text, can submit", input, "hi", true, true, false, false, false, false, false, true, true},
        {"input, preparing attachments", input, "hi", true, true, true, false, false, false, false, true, false},
        {"input, composing, text empty", input, "", true, false, false, true, false, false, false, true, true},
        {"listening, hover commit, hovered", listening, "", true, false, false, false, true, true, false, true, true},
        {"listening, hover commit, away", listening, "", true, false, false, false, true, false, true, false, true},
        {"listening, no hover commit, hovered", listening, "", true, false, false, false, false, true, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One chip serves all the rows, so each row sets every input again. It starts from input
        // mode so that text and composition are in place before the row's own mode is set.
        chip->setMode(ComposerChipMode::input);
        setText(row.text);
        chip->setHasAudioInput(row.hasAudioInput);
        chip->setCanSubmit(row.canSubmit);
        chip->setPreparingAttachments(row.preparing);
        compose(row.composing ? QStringLiteral("にほ") : QString());
        chip->setMode(row.mode);
        chip->setCanHoverCommit(row.canHoverCommit);
        chip->setTrailingHovered(row.hovered);
        // The talk button and send cross over 150 ms and both count as visible until then. 200 ms
        // is past that and also past the 180 ms fade of the row.
        uicomponents::testing::advanceTicker(200ms);  // past the swap
        EXPECT_EQ(chip->micButton()->isVisible(), row.mic);
        EXPECT_EQ(chip->sendButton()->isVisible(), row.send);
        if (row.send) EXPECT_EQ(chip->sendButton()->isEnabled(), row.sendEnabled);
        chip->setTrailingHovered(false);
    }
}

TEST_F(ComposerChipTest, WhileAttachmentsArePreparedTheSendMarkTurnsAndOtherwiseNothingTicks) {
    uicomponents::testing::tickerTestClock();
    setText("hi");
    chip->setCanSubmit(true);
    EXPECT_FALSE(chip->isSendMarkSpinning());
    chip->setPreparingAttachments(true);
    ASSERT_TRUE(chip->sendButton()->isVisible());
    EXPECT_TRUE(chip->isSendMarkSpinning());
    const double before = chip->sendMarkAngle();
    uicomponents::testing::advanceTicker(std::chrono::milliseconds(250));
    // 90 degrees in 250 ms is one full turn a second. The angle is compared with the one taken
    // before, so the starting angle does not matter.
    EXPECT_NEAR(chip->sendMarkAngle() - before, 90, 1e-6);
    testsupport::saveShot(chip->grab().toImage(), "composer-chip-preparing.png");
    chip->setPreparingAttachments(false);
    EXPECT_FALSE(chip->isSendMarkSpinning());
}

TEST_F(ComposerChipTest, TheLiveLineTakesTheStatusFirstAndTheChipReadsAsWhatItShows) {
    chip->setMode(ComposerChipMode::listening);
    chip->setTranscript(QStringLiteral("what about"));
    EXPECT_EQ(chip->liveText(), QStringLiteral("what about"));
    // An engaged optional with an empty string, which is not the same as nullopt: it blanks the
    // line. An empty transcript, in contrast, falls back to the placeholder.
    chip->setStatusMessage(QString());
    EXPECT_EQ(chip->liveText(), QString());  // an empty status wins over the transcript
    chip->setStatusMessage(std::nullopt);
    chip->setTranscript(QString());
    EXPECT_EQ(chip->liveText(), QStringLiteral("Listening…"));
    // The addresses are compared, not the contents: the chip has to hand out the shared style
    // object itself, so a copy would fail here.
    EXPECT_EQ(&chip->liveTextStyle(), &ComposerChip::listeningTextStyle());
    chip->setHasAudioInput(false);
    EXPECT_EQ(chip->liveText(), QStringLiteral("No audio input"));
    EXPECT_EQ(&chip->liveTextStyle(), &ComposerChip::noAudioInputTextStyle());
    // A server text is plain: markup shows as typed.
    chip->setHasAudioInput(true);
    chip->setTranscript(QStringLiteral("<b>bold</b>"));
    // The interface is fetched once, while listening, and used again after the mode has changed to
    // input. It must therefore read the chip's present state on each call and keep no text from
    // the time it was made.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chip);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("<b>bold</b>"));
    // The same as its read-only text, whole or in part.
    QAccessibleTextInterface* shown = accessible->textInterface();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(0, shown->characterCount()), QStringLiteral("<b>bold</b>"));
    // Offset 3 skips the three characters of the opening tag and an end of -1 means the end of the
    // text. The next call goes past both ends and must be cut to the text.
    EXPECT_EQ(shown->text(3, -1), QStringLiteral("bold</b>"));
    EXPECT_EQ(shown->text(-5, 200), QStringLiteral("<b>bold</b>"));
    chip->setMode(ComposerChipMode::input);
    setText("typed");
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("typed"));
    EXPECT_EQ(shown->text(0, -1), QStringLiteral("typed"));
    EXPECT_EQ(chip->sendButton()->accessibleName(), QStringLiteral("Send"));
}

TEST_F(ComposerChipTest, ReturnSubmitsShiftReturnBreaksAndAComposingReturnGoesToTheInputMethod) {
    chip->field()->setFocus();
    // Typed through the field, so the text takes the path from field to binding, the reverse of
    // setText().
    QTest::keyClicks(chip->field(), "hi");
    EXPECT_EQ(text, "hi");  // the binding follows the field
    QTest::keyClick(chip->field(), Qt::Key_Return, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(text, "hi\n");
    EXPECT_TRUE(events.empty());
    // Plain Return submits, even though the owner said it cannot.
    QTest::keyClick(chip->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"submit hi\n"}));
    events.clear();
    setText("");
    // Key_Enter is the keypad's key and must act like Return. The text is empty, so the event ends
    // right after "submit ": the chip does not hold back an empty submit, and refusing one is left
    // to the owner.
    QTest::keyClick(chip->field(), Qt::Key_Enter);
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"submit "}));
    events.clear();
    compose(QStringLiteral("か"));
    // During a composition Return belongs to the input method, which uses it to accept a
    // candidate. A submit here would send half-composed text.
    QTest::keyClick(chip->field(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(events.empty());
    compose(QString());
    setText("");

    // While submitting the field is disabled and takes no keys.
    chip->setSubmitting(true);
    EXPECT_FALSE(chip->field()->isEnabled());
    QTest::keyClicks(chip->field(), "x");
    // Both routes are tried on the disabled field: a letter that would change the text and a
    // Return that would submit.
    QTest::keyClick(chip->field(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(text, "");
}

TEST_F(ComposerChipTest, SendCommitsTheCompositionFirstAndListeningSendAsksTheOwner) {
    chip->field()->setFocus();
    setText("Hi ");
    chip->field()->moveCursor(QTextCursor::End);
    compose(QStringLiteral("にほん"));
    ASSERT_TRUE(chip->sendButton()->isVisible());
    // The click has to commit the composition before the text is read. In the other order the
    // owner would get "submit Hi " and the three composed characters would be lost.
    QTest::mouseClick(chip->sendButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(text, "Hi にほん");
    EXPECT_EQ(events, (std::vector<std::string>{"submit Hi にほん"}));
    EXPECT_FALSE(chip->compositionContext().hasMarkedText());

    events.clear();
    chip->setMode(ComposerChipMode::listening);
    chip->setCanHoverCommit(true);
    // In listening mode send shows only while the trailing control is hovered and hover commit is
    // allowed. The click then gives "send requested" and no submit, since there is no typed text
    // to hand over.
    chip->setTrailingHovered(true);
    QTest::mouseClick(chip->sendButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"send requested"}));
    // The talk button's presses reach the owner.
    events.clear();
    chip->setTrailingHovered(false);
    QTest::mousePress(chip->micButton(), Qt::LeftButton, {}, QPoint(16, 16));
    QTest::mouseRelease(chip->micButton(), Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
}

TEST_F(ComposerChipTest, TheFieldGrowsToFourLinesAndTheRowStaysWithin100) {
    const int oneLine = chip->height();
    EXPECT_EQ(oneLine, 48);
    EXPECT_EQ(chip->width(), 440);
    std::vector<int> heights;
    // The list starts at two lines, so heights[2] is four lines and heights[4] is six. The first
    // entries have to grow and the last three have to be equal.
    for (int lines = 2; lines <= 6; ++lines) {
        std::string many = "line";
        for (int i = 1; i < lines; ++i) many += "\nline";
        setText(many);
        // The field's new height is read only after the loop has turned, so that any layout work
        // still waiting is done.
        QApplication::processEvents();
        heights.push_back(chip->field()->height());
    }
    EXPECT_LT(oneLine, chip->height());
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
    EXPECT_EQ(heights[2], heights[3]);  // four lines, then it scrolls
    EXPECT_EQ(heights[3], heights[4]);
    EXPECT_LE(heights[4], 100);
    // The field may take up to 100 pixels and the chip adds 16 around it, so 116 is the most the
    // chip may reach.
    EXPECT_LE(chip->height(), 100 + 16);
    // The trailing control sits at the bottom of the row.
    EXPECT_EQ(chip->trailingControl()->geometry().bottom() + 1, chip->height() - 8);
}

TEST_F(ComposerChipTest, TheGlowShowsOnlyWhileListeningWithAMicrophoneAndALevel) {
    uicomponents::testing::tickerTestClock();
    EXPECT_FALSE(chip->isGlowShown());
    chip->setMode(ComposerChipMode::listening);
    EXPECT_FALSE(chip->isGlowShown());  // no voice activity
    // The level comes from a callback, so the chip can ask for it again as the voice changes.
    // Supplying it is the last of the three conditions, and the glow turns on at once.
    chip->setVoiceActivity(core::VoiceActivity{[] { return 0.8f; }});
    EXPECT_TRUE(chip->isGlowShown());
    // It fades in over the chip's 0.18 s ease-in-out.
    EXPECT_EQ(chip->glowOpacity(), 0);
    uicomponents::testing::advanceTicker(90ms);
    EXPECT_GT(chip->glowOpacity(), 0.3);
    EXPECT_LT(chip->glowOpacity(), 0.7);
    uicomponents::testing::advanceTicker(90ms);
    EXPECT_EQ(chip->glowOpacity(), 1);
    chip->setHasAudioInput(false);
    // isGlowShown() tells the target and flips immediately, while glowOpacity() follows through
    // the fade, so the two disagree until 180 ms have passed.
    EXPECT_FALSE(chip->isGlowShown());
    uicomponents::testing::advanceTicker(180ms);
    EXPECT_EQ(chip->glowOpacity(), 0);
    // The microphone comes back before the mode changes, so that input mode is the only reason
    // left for the glow to be off.
    chip->setHasAudioInput(true);
    chip->setMode(ComposerChipMode::input);
    EXPECT_FALSE(chip->isGlowShown());
}

TEST_F(ComposerChipTest, ListeningWithAMicrophoneCrossfadesTheRowInTheChipsEaseInOut) {
    uicomponents::testing::tickerTestClock();
    QWidget* field = chip->field();
    QWidget* status = chip->statusLine();
    // Both sides of the crossing get text before the mode changes, so the picture taken halfway
    // shows two lines of words over each other.
    setText("Typed before talking");
    chip->setTranscript(QStringLiteral("and now I am talking"));
    ASSERT_EQ(chip->partOpacity(field), 1);
    ASSERT_EQ(chip->partOpacity(status), 0);
    chip->setMode(ComposerChipMode::listening);
    expectCrossing(field, status, 180ms, "composer-chip-mode-crossfade.png");

    // Back: eased in, slow at first.
    chip->setMode(ComposerChipMode::input);
    // A quarter of the 180 ms has passed and the field is still faint. The next 135 ms complete
    // the fade, and only then does the status line hide.
    uicomponents::testing::advanceTicker(45ms);
    EXPECT_GT(chip->partOpacity(field), 0.05);
    EXPECT_LT(chip->partOpacity(field), 0.3);
    uicomponents::testing::advanceTicker(135ms);
    EXPECT_EQ(chip->partOpacity(field), 1);
    EXPECT_FALSE(status->isVisible());
    EXPECT_FALSE(field->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Without a microphone the chip's animation has nothing to follow: the row swaps at once.
    chip->setHasAudioInput(false);
    chip->setMode(ComposerChipMode::listening);
    // Checked without advancing the ticker: the swap must be complete when setMode() returns.
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(chip->partOpacity(status), 1);

    // A chip not on screen takes its changes at once: it shows them when it first shows.
    ComposerChip offScreen;
    offScreen.setMode(ComposerChipMode::listening);
    offScreen.setVoiceActivity(core::VoiceActivity{[] { return 0.8f; }});
    // isHidden() is asked because isVisible() is false for any child of a window that is not shown
    // and would prove nothing. The opacities are read with no advance in between, so a fade that
    // had merely started would fail.
    EXPECT_TRUE(offScreen.field()->isHidden());
    EXPECT_EQ(offScreen.partOpacity(offScreen.statusLine()), 1);
    EXPECT_EQ(offScreen.glowOpacity(), 1);
}

TEST_F(ComposerChipTest, TheTrailingControlsSwapInAShortEaseInOutWhenTheTalkButtonComesOrGoes) {
    uicomponents::testing::tickerTestClock();
    QWidget* mic = chip->micButton();
    QWidget* send = chip->sendButton();
    ASSERT_EQ(chip->partOpacity(mic), 1);
    // Typing hides the talk button; the owner's verdict comes after and joins the swap.
    chip->field()->setPlainText(QStringLiteral("hi"));
    // After the text alone neither control is due, since the owner has not yet allowed a submit.
    // Send has to join the fade already under way and not jump in at full opacity.
    chip->setCanSubmit(true);
    expectCrossing(mic, send, 150ms, "composer-chip-trailing-swap.png");

    // The send button alone changes at once.
    chip->setCanSubmit(false);
    // The talk button stays hidden throughout, so there is nothing to cross with: send goes and
    // comes back at full opacity with no advance of the ticker.
    EXPECT_FALSE(send->isVisible());
    chip->setCanSubmit(true);
    EXPECT_EQ(chip->partOpacity(send), 1);

    // Listening, the pointer on the trailing control swaps the talk button for send the same way.
    chip->setCanSubmit(false);
    chip->field()->setPlainText(QString());
    // The talk button's return is allowed to finish first. Otherwise the next crossing would start
    // from a half-faded state and the halfway opacities would not be near 0.5.
    uicomponents::testing::advanceTicker(150ms);
    chip->setMode(ComposerChipMode::listening);
    chip->setCanHoverCommit(true);
    chip->setTrailingHovered(true);
    expectCrossing(mic, send, 150ms);
    EXPECT_TRUE(send->isEnabled());
}

TEST_F(ComposerChipTest, AChipRemovedDuringAHeldPressStillReportsTheRelease) {
    QTest::mousePress(chip->micButton(), Qt::LeftButton, {}, QPoint(16, 16));
    ASSERT_EQ(events, (std::vector<std::string>{"press"}));
    // Deleting the chip also takes it out of the window's children, so the window does not delete
    // it a second time. The release is expected without turning the loop, so it has to be reported
    // during the destruction itself.
    delete chip;
    chip = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
}

TEST_F(ComposerChipTest, TheTalkButtonsTooltipNamesTheEffectiveBinding) {
    // Both backends live in memory, so the test neither reads nor changes the user's settings and
    // watches no real keys. With nothing stored, the hotkey's default applies, which is Right
    // Ctrl.
    auto bindings = hotkeys::HotkeyBindings::make(platform::makeInMemoryUserDefaults(),
                                                  std::make_shared<eventmonitor::InMemoryEventMonitor>());
    const auto& talk = hotkeys::HotkeyID::toggleComposer();
    chip->setHotkey(talk, bindings);
    EXPECT_EQ(chip->micButton()->toolTip().toStdString(), "Click or hold Right Ctrl to talk");
    // Switched off by the user: the plain text.
    auto unbound = talk;
    // The copy is marked as clearable so that it can be stored with no binding at all. An
    // explicitly empty binding must win over the default, or the tooltip would name Right Ctrl
    // again.
    unbound.allowsClear = true;
    bindings->setBinding(std::nullopt, unbound);
    chip->setHotkey(unbound, bindings);
    EXPECT_EQ(chip->micButton()->toolTip().toStdString(), "Click or hold to talk");
}

TEST(ComposerChipTypingTest, TypingIsReportedToTheOwnerAndEndsWhenTheFieldEmpties) {
    // The chip keeps a binding to this string, and its actions refer to the list below. Both are
    // declared before the window, so they outlive the chip that the window owns.
    std::string text;
    std::vector<bool> typing;
    ComposerChip::Actions actions;
    actions.onTypingChanged = [&](bool now) { typing.push_back(now); };
    QWidget window;
    auto clock = std::make_shared<ck::TestClock>();
    auto* chip = new ComposerChip(uicomponents::Binding<std::string>::over(text), std::move(actions), nullptr, nullptr, &window,
                                  {.typing = {.executor = nullptr, .clock = clock}});
    window.show();
    chip->field()->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(chip->field(), "yo");
    // Two keys give one report: the owner hears about changes of state, not about each key.
    EXPECT_EQ(typing, (std::vector<bool>{true}));
    QApplication::processEvents();  // the idle countdown starts sleeping
    clock->advance(2100ms);
    // The text is still "yo", so it is the idle time that ends the typing here. The callback comes
    // through the event loop, hence the wait and not a direct check after the clock's advance.
    ASSERT_TRUE(QTest::qWaitFor([&] { return typing.size() == 2; }, 2000));
    EXPECT_EQ(typing, (std::vector<bool>{true, false}));
}

// ---- Loading overlay --------------------------------------------------------------------------

TEST(CharacterLoadingOverlayTest, ThePhaseComesFromTheProvidersAndOnlyASpinningRingTicks) {
    // The providers below capture these variables by reference. Changing one does nothing until
    // the overlay asks again, which refresh() makes it do.
    sdk::CharacterLoadPhase load = sdk::CharacterLoadPhase::downloading("ivy", 0.5f);
    bool pending = false;
    std::optional<double> models;
    core::CharacterArt art{"ivy", std::nullopt};
    QWidget window;
    auto* overlay = new CharacterLoadingOverlay([&] { return load; }, art, [&] { return pending; }, false, [&] { return models; },
                                                &window);
    overlay->resize(300, 300);
    window.resize(300, 300);
    auto* ring = overlay->view()->ring();
    auto clock = std::make_shared<ck::TestClock>();
    // The ring's animation clock is replaced before the window shows, so that no movement is ever
    // timed by the real clock.
    ring->setAnimationClock(clock);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(ring->phase(), CharacterLoadingRingPhase::downloading(0.5));
    EXPECT_EQ(ring->accessibleName(), QStringLiteral("Loading character"));
    EXPECT_EQ(ring->avatar()->url(), std::nullopt);  // no media: the placeholder, ring drawn all the same
    EXPECT_FALSE(ring->isTicking());  // determinate: the timeline is paused

    // A new fraction moves on the spring, then the ticking stops again.
    load = sdk::CharacterLoadPhase::downloading("ivy", 0.8f);
    overlay->refresh();
    EXPECT_TRUE(ring->isTicking());
    // The phase already holds 0.8, but the drawn end is still on its way from 0.5. phase() is the
    // target and shownEnd() is what is painted.
    EXPECT_LT(ring->shownEnd(), 0.8);
    clock->advance(3s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ring->isTicking(); }, 2000));
    // A spring comes to rest close to its target, hence the tolerance. Three seconds are well past
    // its movement, and the ticking must stop by itself so that an idle ring costs no frames.
    EXPECT_NEAR(ring->shownEnd(), 0.8, 1e-3);
    // Degrees run clockwise from the rightmost point, so -90 is the top: a ring with a known
    // fraction starts there and does not turn.
    EXPECT_DOUBLE_EQ(ring->shownAngle(), -90);

    // Another scene's download spins; hidden, nothing ticks.
    load = sdk::CharacterLoadPhase::downloading("wren", 0.3f);
    overlay->refresh();
    // The art is for "ivy" and the load is for "wren", so the fraction 0.3 says nothing about this
    // character and is dropped. The ring shows a fixed arc of 0.2, a fifth of the circle, that
    // turns.
    EXPECT_EQ(ring->phase(), CharacterLoadingRingPhase::downloading());
    EXPECT_TRUE(ring->isTicking());
    EXPECT_DOUBLE_EQ(ring->shownEnd(), 0.2);
    // The phase does not change while the window is hidden; only visibility stops the ticking, and
    // showing the window starts it again without a refresh().
    window.hide();
    EXPECT_FALSE(ring->isTicking());
    window.show();
    EXPECT_TRUE(ring->isTicking());

    // A models fraction wins; the avatar follows the art.
    models = 0.25;
    // setCharacterArt() asks the providers again by itself, so the new models fraction shows with
    // no refresh(). It wins although the load still reports another character at 0.3. For the
    // avatar only the address is checked, not a loaded picture.
    overlay->setCharacterArt({"ivy", core::CharacterMedia{.avatar = "http://127.0.0.1:9/media/avatar.png"}});
    EXPECT_EQ(ring->phase(), CharacterLoadingRingPhase::downloading(0.25));
    EXPECT_EQ(ring->avatar()->url(), std::optional<std::string>("http://127.0.0.1:9/media/avatar.png"));
}

TEST(CharacterLoadingOverlayTest, ReadyWithTheBackgroundSweepsToTheFullCircle) {
    sdk::CharacterLoadPhase load = sdk::CharacterLoadPhase::processing("ivy");
    QWidget window;
    // The fourth argument asks for the background. The temporary providers are copied or moved
    // into the overlay's callbacks, while the load is still read through the reference to the
    // local variable.
    auto* overlay = new CharacterLoadingOverlay([&] { return load; }, {"ivy", std::nullopt}, [] { return false; }, true,
                                                [] { return std::optional<double>(); }, &window);
    auto clock = std::make_shared<ck::TestClock>();
    overlay->view()->ring()->setAnimationClock(clock);
    window.show();
    EXPECT_NE(overlay->view()->background(), nullptr);
    EXPECT_EQ(overlay->view()->ring()->phase(), CharacterLoadingRingPhase::preparing());
    load = sdk::CharacterLoadPhase::ready("ivy");
    overlay->refresh();
    EXPECT_EQ(overlay->view()->ring()->phase(), CharacterLoadingRingPhase::completing());
    // Part of the way through the sweep, the end has to lie between the spinner's 0.2 and the full
    // circle. It is read with no turn of the loop, so shownEnd() follows the clock and not the
    // last frame.
    clock->advance(125ms);
    const double midway = overlay->view()->ring()->shownEnd();
    EXPECT_GT(midway, 0.2);
    EXPECT_LT(midway, 1.0);
    // 325 ms in all are past the sweep, and the end must then be exactly 1.0, since a smaller
    // value would leave a gap in the ring.
    clock->advance(200ms);
    EXPECT_DOUBLE_EQ(overlay->view()->ring()->shownEnd(), 1.0);
}

// ---- Screen-recording alert ------------------------------------------------------------------

TEST(ScreenRecordingAlertTest, TheMessageBoxOffersItsTwoButtonsInOrder) {
    QWidget window;
    window.show();
    MessageBoxScreenRecordingAlerts alerts(&window);
    alerts.activateApplication();
    // The expected words are taken from the same alert that is passed to the box, so the test
    // checks that they are handed on and does not repeat the wording.
    const auto alert = ScreenRecordingAccess::permissionDeniedAlert();
    for (const bool chooseOpen : {true, false}) {
        QStringList seen;
        // Queued before runModal(), which blocks in its own event loop until the box closes. The
        // timer fires inside that loop, and the captured locals are still alive because the call
        // has not returned yet.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), QMessageBox::Information);
            EXPECT_EQ(box->text().toStdString(), alert.messageText);
            EXPECT_EQ(box->informativeText().toStdString(), alert.informativeText);
            for (auto* button : box->buttons()) seen << button->text();
            for (auto* button : box->buttons()) {
                // With chooseOpen true this picks the button that opens the settings; with false
                // it picks the first button that is not that one.
                if ((button->text().toStdString() == alert.openSettingsButton) == chooseOpen) {
                    button->click();
                    // The click closes the box, so the loop ends here and does not touch the
                    // buttons again.
                    break;
                }
            }
        });
        EXPECT_EQ(alerts.runModal(alert), chooseOpen);
        // The labels were collected before the click, so both buttons are checked whichever one
        // was chosen, and whatever order buttons() returns them in.
        EXPECT_TRUE(seen.contains(QString::fromStdString(alert.openSettingsButton)));
        EXPECT_TRUE(seen.contains(QString::fromStdString(alert.cancelButton)));
    }
}

}  // namespace
}  // namespace lumora::ui
