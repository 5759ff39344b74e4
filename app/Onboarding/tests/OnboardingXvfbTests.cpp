// The consent screen on the private X server, over the dark background the
// onboarding window gives it, and the video overlay above that window under
// the window manager; screenshots go to ONBOARDING_OUTPUT.

#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Onboarding/widgets/AIConsentView.h"
#include "Onboarding/widgets/OnboardingChrome.h"
#include "Onboarding/widgets/VideoStep.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "Onboarding/tests/OnboardingTestViews.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

using namespace lumora;
using namespace lumora::onboarding;

namespace {

using onboarding::testsupport::DarkHost;
using onboarding::testsupport::saveShot;

// How many pixels of `region` are much brighter than the background.
int brightPixels(const QImage& image, const QRect& region) {
    // QRect's right() and bottom() name the last pixel inside, hence <=: QRect(0, 0, 720, 70) is
    // read over x 0 to 719 and y 0 to 69. The region must lie inside the image.
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (qGray(image.pixel(x, y)) > 90) ++count;
        }
    }
    return count;
}

}  // namespace

TEST(OnboardingXvfbTest, ConsentScreenShowsTitleTextCaptionAndButtonInTheirRegions) {
    DarkHost host;
    host.resize(720, 600);
    auto* view = new AIConsentView(nullptr, nullptr, "https://example.com/privacy", &host);
    view->setGeometry(host.rect());
    host.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return host.windowHandle() && host.windowHandle()->isExposed(); }));
    // The predicate never holds, so this just runs events for 150 ms to let painting finish; its
    // false result is expected and ignored.
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(150));
    const QImage shot = host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "consent.png");
    // The regions below are in window points and are read as pixels, so a scaled or clipped shot
    // has to stop the test here.
    ASSERT_EQ(shot.size(), QSize(720, 600));

    // Title below the 72-point inset, left-aligned at 40.
    EXPECT_EQ(brightPixels(shot, QRect(0, 0, 720, 70)), 0);
    EXPECT_GT(brightPixels(shot, QRect(40, 72, 400, 50)), 200);
    // Columns 0 to 37; the two before 40 are left out so that soft glyph edges do not count.
    EXPECT_EQ(brightPixels(shot, QRect(0, 72, 38, 50)), 0);
    // The white capsule 40 from the trailing and bottom edges.
    const QRect button(720 - 40 - 96, 600 - 40 - 36, 96, 36);
    // The button spans x 584 to 679 and y 524 to 559, so the sample is at 604, 541: 20 in from the
    // left, past the round end of radius 18.
    EXPECT_EQ(QColor(shot.pixel(button.left() + 20, button.center().y())), ui::qColor(ui::Color::Label::primary));
    EXPECT_EQ(brightPixels(shot, QRect(button.right() + 2, button.top(), 30, 36)), 0);
    // The consent text in the middle; the caption (dim) leaves the footer's left part non-empty.
    int text = 0;
    // Counts by hand with a threshold of 60, since brightPixels would drop everything up to 90.
    for (int y = 150; y < 400; ++y) {
        for (int x = 40; x < 680; ++x) text += qGray(shot.pixel(x, y)) > 60 ? 1 : 0;
    }
    EXPECT_GT(text, 500);
    int caption = 0;
    for (int y = button.top(); y <= button.bottom(); ++y) {
        for (int x = 40; x < 400; ++x) caption += qGray(shot.pixel(x, y)) > 30 ? 1 : 0;
    }
    EXPECT_GT(caption, 20);
}

namespace {

// Paints a fixed picture in place of a clip.
class PictureSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The square is half the shorter side and centred: on 1280 × 800 it is 400 wide from 440,
        // 200. The surface's middle pixel is therefore always picture, and the area around it is
        // left unpainted.
        const int side = std::min(width(), height()) / 2;
        painter.fillRect(QRect((width() - side) / 2, (height() - side) / 2, side, side), QColor(0x20, 0x60, 0xC0));
    }
};

// Playing and pausing do nothing, so the picture stands still and this player reports no end of a
// clip.
class PicturePlayer final : public OverlayPlayer {
public:
    void play() override {}
    void pause() override {}
    QWidget* makeSurface(QWidget* parent) override { return new PictureSurface(parent); }
};

}  // namespace

TEST(OnboardingXvfbTest, TheVideoOverlayCoversTheScreenAboveTheOnboardingWindowAndSkipAdvancesOnce) {
    // Declared before the window, so the manager exists when the window is mapped and is destroyed
    // after it.
    peers::WindowManagerPeer manager(peers::XvfbServer::shared().display());
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    int advances = 0;
    DarkHost window;
    window.resize(720, 600);
    window.move(40, 40);
    // The callback holds advances by reference, which is declared before the window that parents
    // the step. The factory ignores its URL, so no clip is fetched.
    auto* step = new VideoStepView("https://cdn.example.com/intro.webm", [&] { ++advances; },
                                   [](const std::string&) { return std::make_unique<PicturePlayer>(); }, &window);
    step->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    QWidget* overlay = step->controller().window();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(peers::runEventsUntil([&] { return overlay->windowHandle() && overlay->windowHandle()->isExposed(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));

    QScreen* screen = window.screen();
    EXPECT_EQ(overlay->geometry(), screen->geometry());
    // Window 0 is the whole screen, so the shot shows what the stacking order leaves visible, not
    // one window's own content.
    const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "video-overlay.png");
    // Black where the onboarding window lies, the picture in the middle.
    EXPECT_EQ(QColor(shot.pixel(60, 60)), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() / 2)), QColor(0x20, 0x60, 0xC0));

    auto* skip = step->controller().overlayView()->skipButton();
    const QPoint centre = skip->mapToGlobal(skip->rect().center());
    // Maps width and height, one past the last pixel, so the corner compares directly with the
    // overlay's size less 40; rect().bottomRight() would be one short.
    EXPECT_EQ(skip->mapTo(overlay, QPoint(skip->width(), skip->height())),
              QPoint(overlay->width() - 40, overlay->height() - 40));
    // The press goes through the X server, so it reaches the button only if the overlay is the
    // window on top there.
    desktop.movePointer(centre.x(), centre.y());
    desktop.pressButton();
    desktop.releaseButton();
    ASSERT_TRUE(peers::runEventsUntil([&] { return advances > 0; }));
    // Keeps events running after the first advance, so that a second one would be counted before
    // the check for exactly one.
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(advances, 1);
    EXPECT_EQ(step->controller().window(), nullptr);
}
