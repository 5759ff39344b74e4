// The composer's widgets off screen. The talk button: every press reported
// once at its start and once at its end (also when the grab is lost or the
// button hides), the face's opacity at rest and hovered, the tooltip, the
// waveform's driver on a test clock. The composition context under synthetic
// input-method events (no input method runs here).

#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Clock.h"
#include "UI/Composer/ComposerChipRules.h"
#include "UI/widgets/TextInputCompositionContext.h"
#include "UI/widgets/VoiceMicButton.h"

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
using namespace std::chrono_literals;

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

TEST_F(VoiceMicButtonTest, EveryPressEndsExactlyOnce) {
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(events, (std::vector<std::string>{"press"}));  // at mouse-down, not at the click
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));

    // The grab lost, then a late release: one release only.
    events.clear();
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(16, 16));
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(button, &ungrab);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));

    // Hidden while held.
    events.clear();
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(16, 16));
    button->hide();
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
    button->show();

    // Without a microphone presses are reported all the same; other buttons are not presses.
    events.clear();
    button->setHasAudioInput(false);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(16, 16));
    QTest::mouseClick(button, Qt::RightButton, {}, QPoint(16, 16));
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
}

TEST_F(VoiceMicButtonTest, TheFaceBrightensOnHoverAndTheTooltipNamesTheKey) {
    EXPECT_DOUBLE_EQ(button->faceOpacity(), 0.6);
    QEnterEvent enter(QPointF(16, 16), QPointF(26, 26), QPointF(26, 26));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isHovered());
    EXPECT_LT(button->faceOpacity(), 1.0);  // on its way over 0.15 s
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->faceOpacity() == 1.0; }, 1000));
    button->setActive(true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_DOUBLE_EQ(button->faceOpacity(), 1.0);  // listening keeps it bright

    EXPECT_EQ(button->toolTip().toStdString(), "Click or hold to talk");
    button->setTooltipText(QString::fromStdString(
        voiceMicTooltip(hotkeys::HotkeyBinding::modifierOnly(hotkeys::ModifierKey::rightControl), nullptr).resolved()));
    EXPECT_EQ(button->toolTip().toStdString(), "Click or hold Right ⌃ to talk");
}

TEST_F(VoiceMicButtonTest, TheWaveformShapesAtOnceThenEvery240MillisecondsAndRestsWhenInactive) {
    auto clock = std::make_shared<ck::TestClock>();
    double next = 1.0;
    auto& bars = button->waveform();
    bars.setDriver(clock, [&] { return next; });
    std::array<double, 5> resting{};
    std::copy(WaveformLevels::resting.begin(), WaveformLevels::resting.end(), resting.begin());
    EXPECT_EQ(bars.fractions(), resting);

    button->setActive(true);
    QApplication::processEvents();
    EXPECT_EQ(bars.fractions(), WaveformLevels::next([] { return 1.0; }));  // no wait for the first shape
    EXPECT_TRUE(bars.isBlending());
    next = 0.0;
    clock->advance(200ms);
    QApplication::processEvents();
    EXPECT_EQ(bars.fractions(), WaveformLevels::next([] { return 1.0; }));
    clock->advance(40ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bars.fractions() == WaveformLevels::next([] { return 0.0; }); }, 1000));

    button->setActive(false);
    QApplication::processEvents();
    EXPECT_EQ(bars.fractions(), resting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bars.isBlending(); }, 1000));
    EXPECT_EQ(bars.shownFractions(), resting);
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
    field->moveCursor(QTextCursor::End);
    TextInputCompositionContext context;
    int told = 0;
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

    EXPECT_EQ(context.commitMarkedText(), std::optional<std::string>("Hi にほん"));
    EXPECT_FALSE(context.hasMarkedText());
    EXPECT_EQ(context.commitMarkedText(), std::nullopt);

    // An empty pre-edit ends the composition; so does focus leaving.
    QInputMethodEvent again("か", {});
    QApplication::sendEvent(field, &again);
    ASSERT_TRUE(context.hasMarkedText());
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
    delete field;
    EXPECT_FALSE(context.hasMarkedText());
    EXPECT_EQ(context.commitMarkedText(), std::nullopt);
}

}  // namespace
}  // namespace lumora::ui
