// The composer chip and the loading ring on the private X server. Keys typed
// and a press made through XTest reach the chip's owner (text, Return,
// Shift+Return, the talk button's press and release); grabs of the window
// compare regions of the chip in input and listening, and of the ring at a
// half fraction against the spinner. The pictures are kept for a look.

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Task.h"
#include "UI/Palette.h"
#include "UI/tests/ComposerChipOwner.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/CharacterLoadingView.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ComposerChip.h"
#include "UI/widgets/VoiceMicButton.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using testsupport::grabWindow;
using testsupport::saveShot;

// X key codes of the server's default (evdev) keymap.
constexpr std::uint8_t kH = 43, kI = 31, kReturn = 36, kShiftL = 50;

// A dark window, as the composer's panel is.
void darken(QWidget& window) {
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, qColor(Color::Background::base));
    window.setPalette(palette);
}

int meanLevel(const QImage& shot, const QRect& region) {
    const QColor mean = testsupport::meanColor(shot, region);
    return int((mean.redF() + mean.greenF() + mean.blueF()) / 3 * 255);
}

int peakLevel(const QImage& shot, const QRect& region) {
    int best = 0;
    const QRect clipped = region & shot.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            best = std::max(best, (qRed(p) + qGreen(p) + qBlue(p)) / 3);
        }
    }
    return best;
}

struct ComposerChipXvfbTest : ::testing::Test, testsupport::ComposerChipOwner {
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    QWidget window;
    ComposerChip* chip = nullptr;

    void SetUp() override {
        chip = makeChip(&window);
        chip->setPlaceholder(core::LocalizedText{"Type to your companion", nullptr, {}});
        chip->move(20, 20);
        darken(window);
        window.setGeometry(60, 60, 480, 140);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(peers::runEventsUntil([&] { return QApplication::focusWindow() == window.windowHandle(); }));
        ASSERT_TRUE(peers::runEventsUntil([&] { return chip->field()->hasFocus(); }));
    }
    void type(std::initializer_list<std::uint8_t> keys) {
        for (const auto key : keys) desktop.pressKey(key);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) desktop.releaseKey(*it);
        desktop.sync();
    }
};

TEST_F(ComposerChipXvfbTest, RealKeysAndARealPressReachTheOwner) {
    type({kH});
    type({kI});
    ASSERT_TRUE(peers::runEventsUntil([&] { return text == "hi"; }));
    type({kShiftL, kReturn});
    ASSERT_TRUE(peers::runEventsUntil([&] { return text == "hi\n"; }));
    EXPECT_TRUE(events.empty());
    type({kReturn});
    ASSERT_TRUE(peers::runEventsUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::string>{"submit hi\n"}));
    saveShot(grabWindow(window), "composer-chip-typed.png");

    // Emptied, the talk button is back; a real press and release reach the owner once each.
    events.clear();
    text.clear();
    chip->textChanged();
    ASSERT_TRUE(chip->micButton()->isVisible());
    const QPoint centre = chip->micButton()->mapToGlobal(chip->micButton()->rect().center());
    desktop.movePointer(centre.x(), centre.y());
    desktop.pressButton();
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return events.size() == 1; }));
    desktop.releaseButton();
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
}

TEST_F(ComposerChipXvfbTest, InputAndListeningShowDifferentRows) {
    desktop.movePointer(5, 5);
    desktop.sync();
    QTest::qWait(300);
    const QImage input = grabWindow(window);
    saveShot(input, "composer-chip-input.png");

    chip->setMode(ComposerChipMode::listening);
    chip->setTranscript(QStringLiteral("so what I was thinking about for the weekend is a long walk by the sea"));
    QTest::qWait(300);
    const QImage listening = grabWindow(window);
    saveShot(listening, "composer-chip-listening.png");

    chip->setHasAudioInput(false);
    QTest::qWait(300);
    const QImage silent = grabWindow(window);
    saveShot(silent, "composer-chip-no-audio.png");

    const QRect chipRect = chip->geometry();
    // The text row: a dim placeholder in input, the bright end of the transcript while listening.
    const QRect textRow(chipRect.left() + 60, chipRect.top() + 12, 300, 24);
    EXPECT_GT(peakLevel(listening, textRow), peakLevel(input, textRow) + 40);
    // The newest words are kept: the line's trailing end is inked.
    const QRect lineEnd(chipRect.left() + 330, chipRect.top() + 12, 40, 24);
    EXPECT_GT(peakLevel(listening, lineEnd), 150);
    // The bars: dimmed at rest in input, full while listening.
    const QRect bars = chip->trailingControl()->geometry().translated(chipRect.topLeft());
    EXPECT_GT(peakLevel(listening, bars), peakLevel(input, bars) + 40);
    // Without a microphone the notice is flat and dim.
    EXPECT_LT(peakLevel(silent, textRow), peakLevel(listening, textRow) - 60);
    // The avatar's placeholder sits at the leading edge in every state.
    const QRect avatar(chipRect.left() + 12, chipRect.top() + 8, 32, 32);
    EXPECT_NEAR(meanLevel(input, avatar), meanLevel(listening, avatar), 8);
}

TEST(CharacterLoadingXvfbTest, TheHalfRingAndTheSpinnerCoverTheirOwnArcs) {
    QWidget window;
    darken(window);
    window.setGeometry(60, 60, 460, 240);
    auto* half = new CharacterLoadingView(std::nullopt, CharacterLoadingRingPhase::downloading(0.5), false, &window);
    half->setGeometry(0, 0, 230, 240);
    auto* spinner = new CharacterLoadingView(std::nullopt, CharacterLoadingRingPhase::preparing(), false, &window);
    spinner->setGeometry(230, 0, 230, 240);
    // A quarter into the second: the spinner's arc starts at the rightmost point.
    spinner->ring()->setWallClock([] { return std::chrono::system_clock::from_time_t(978307200 + 1000) + 250ms; });
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    QTest::qWait(400);
    const QImage shot = grabWindow(window);
    saveShot(shot, "loading-ring-half-and-spinner.png");

    // Points on the ring, clockwise degrees from the rightmost point.
    const auto onRing = [&](CharacterLoadingView* view, double degrees) {
        const QRect ring = view->ring()->geometry().translated(view->pos());
        const QPointF centre = QRectF(ring).center();
        const double radius = CharacterLoadingRingMetrics::ringSide / 2;
        const double radians = degrees * M_PI / 180;
        const QPoint at(int(centre.x() + radius * std::cos(radians)), int(centre.y() + radius * std::sin(radians)));
        return peakLevel(shot, QRect(at - QPoint(2, 2), QSize(5, 5)));
    };
    constexpr int lit = 200, dim = 90;
    // Half: from the top clockwise to the bottom.
    EXPECT_GT(onRing(half, 0), lit);
    EXPECT_GT(onRing(half, -45), lit);
    EXPECT_GT(onRing(half, 60), lit);
    EXPECT_LT(onRing(half, 180), dim);
    EXPECT_LT(onRing(half, 135), dim);
    // Spinner: a fifth of the circle from the rightmost point.
    EXPECT_GT(onRing(spinner, 30), lit);
    EXPECT_LT(onRing(spinner, -45), dim);
    EXPECT_LT(onRing(spinner, 120), dim);
    EXPECT_LT(onRing(spinner, 180), dim);
    // The track shows where the arc does not.
    EXPECT_GT(onRing(half, 180), meanLevel(shot, QRect(5, 5, 10, 10)));
}

}  // namespace
}  // namespace lumora::ui
