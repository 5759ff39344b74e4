// The talk button on the private X server: a real pointer press and release
// through XTest reach its owner once each, and the face is brighter hovered
// than at rest (compared in grabs of the window, saved for a look).

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/VoiceMicButton.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::ui {
namespace {

using testsupport::saveShot;

// The brightest channel sum inside the button's face.
int brightest(const QImage& shot, const QRect& face) {
    int best = 0;
    for (int y = face.top(); y <= face.bottom(); ++y) {
        for (int x = face.left(); x <= face.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            best = std::max(best, qRed(p) + qGreen(p) + qBlue(p));
        }
    }
    return best;
}

TEST(VoiceMicButtonXvfbTest, ARealPressReachesTheOwnerAndHoverBrightensTheFace) {
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    std::vector<std::string> events;
    QWidget window;
    window.setGeometry(80, 80, 120, 80);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x10, 0x0D, 0x12));
    window.setPalette(palette);
    auto* button = new VoiceMicButton([&] { events.push_back("press"); }, [&] { events.push_back("release"); }, &window);
    button->move(20, 24);
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    // The pointer far away first, so the rest shot is not hovered.
    desktop.movePointer(5, 5);
    desktop.sync();
    QTest::qWait(300);
    const QRect face(button->geometry());
    const QImage rest = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(rest, "mic-button-rest.png");

    const QPoint centre = button->mapToGlobal(button->rect().center());
    desktop.movePointer(centre.x(), centre.y());
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return button->isHovered(); }));
    QTest::qWait(300);  // past the 0.15 s brightening
    const QImage hovered = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(hovered, "mic-button-hovered.png");
    EXPECT_GT(brightest(hovered, face), brightest(rest, face) + 60);
    // Bars are drawn inside the 16 × 16 middle of the button only.
    EXPECT_EQ(brightest(rest, QRect(face.left(), face.top(), 32, 6)), brightest(rest, QRect(2, 2, 8, 8)));

    desktop.pressButton();
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events.front(), "press");
    desktop.releaseButton();
    desktop.sync();
    ASSERT_TRUE(peers::runEventsUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), "release");
}

}  // namespace
}  // namespace lumora::ui
