/*
 * Drives the whole selection on a virtual X server: a test peer sends real pointer and key input,
 * the session puts up its Qt overlay, and the results land in the fixture's list. What the person
 * sees is checked by grabbing the screen, and what is captured by reading the reported image. Most
 * steps are asynchronous, so the tests run Qt events until a condition holds rather than expecting
 * it at once. The server is shared between tests, so what a test changes there, such as the root
 * colour, the size or a selection owner, it puts back before it ends.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "DisplayCapture/InMemoryDisplayTopology.h"
#include "DisplayCapture/X11DisplayCapture.h"
#include "EventMonitor/XcbEventMonitor.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Images/RawImage.h"
#include "ScreenshotKit/widgets/CaptureOverlayWindow.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/CameraSurface.h"
#include "UIComponents/widgets/CursorHint.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace {

using namespace lumora;
using namespace lumora::screenshotkit;
using namespace std::chrono_literals;
using peers::runEventsUntil;

// Key codes, not symbols: they go to the server as they are and depend on its keymap.
constexpr std::uint8_t escapeKey = 9, controlKey = 37, periodKey = 60;

// Overlays that are hidden but not yet deleted are left out. The pointers are not owned and go
// stale once a session ends or moves its overlay, so ask again instead of keeping them.
std::vector<CaptureOverlayWindow*> shownOverlays() {
    std::vector<CaptureOverlayWindow*> shown;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* overlay = dynamic_cast<CaptureOverlayWindow*>(widget); overlay && overlay->isVisible()) shown.push_back(overlay);
    }
    return shown;
}

// Each channel of `colour` within 8 of `rgb`'s (0xRRGGBB) scaled by `factor`.
bool near(QColor colour, std::uint32_t rgb, double factor) {
    // The scaled channel is cut to a whole number before comparing. For 0x336699 at 0.84, red is
    // 51 × 0.84 = 42.84, taken as 42, so a red from 34 to 50 passes. The margin absorbs rounding
    // in the blending.
    return std::abs(colour.red() - int(((rgb >> 16) & 0xff) * factor)) <= 8 &&
           std::abs(colour.green() - int(((rgb >> 8) & 0xff) * factor)) <= 8 &&
           std::abs(colour.blue() - int((rgb & 0xff) * factor)) <= 8;
}

// Window 0 is the root, so the grab holds the overlay as well as what lies under it. The fixed
// format gives the colour checks the same pixel layout each time.
QImage grabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Holds the server's peers, the real topology and one session at a time. The topology is built
// from the input monitor, so input has to be declared before it.
struct OverlayFixture : ::testing::Test {
    peers::XvfbServer& server = peers::XvfbServer::shared();
    peers::TestDesktop desktop{server.display()};
    std::shared_ptr<eventmonitor::EventMonitor> input = eventmonitor::openXcbEventMonitor(server.display());
    std::shared_ptr<displaycapture::DisplayTopology> topology = displaycapture::makeX11DisplayTopology(server.display(), input);
    int capturing = 0;
    std::vector<ScreenCaptureResult> results;

    void TearDown() override {
        // Dropped first, while the callbacks' targets and the topology still exist; a session
        // destroyed with its overlay up takes the overlay down without reporting.
        session.reset();
        // Deferred deletions and the topology's last jobs.
        runEventsUntil([] { return shownOverlays().empty(); }, 2s);
        // processEvents() does not carry out deferred deletions by itself, so they are sent by
        // name; otherwise windows could live on into the next test.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    std::shared_ptr<ScreenshotSession> session;

    // Replaces the fixture's session, and with it an overlay the old one still showed. The factory
    // may end here, as the session takes its own copies of what it needs.
    std::shared_ptr<ScreenshotSession> makeSession(CaptureRegion region = {}) {
        // The real capture is bound to the topology held at this moment, so a test with its own
        // topology sets it before calling this.
        if (!region) region = x11RegionCapture(topology, server.display());
        DefaultScreenshotSessionFactory factory(std::make_shared<QtCaptureOverlayFactory>(), topology, std::move(region));
        session = factory.makeSession([this] { ++capturing; }, [this](ScreenCaptureResult r) { results.push_back(std::move(r)); });
        return session;
    }

    // Waits for exactly one overlay that also holds the keyboard, since keys tapped earlier would
    // not reach it. On a timeout the expectation fails, but the pointer can still be an overlay
    // that never got the keyboard; it is null when there was not exactly one.
    CaptureOverlayWindow* readyOverlay() {
        CaptureOverlayWindow* shown = nullptr;
        EXPECT_TRUE(runEventsUntil([&] {
            auto overlays = shownOverlays();
            shown = overlays.size() == 1 ? overlays.front() : nullptr;
            return shown && shown->holdsKeyboard();
        }));
        return shown;
    }

    void tapKeys(std::initializer_list<std::uint8_t> keys) {
        for (auto key : keys) desktop.pressKey(key);
        // Released in reverse, so a modifier given first is held around the keys after it: 37 then
        // 60 goes down, 60 then 37 comes up.
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) desktop.releaseKey(*it);
    }

    // XTEST: press at `from`, move through `via`, release at the last point.
    void drag(QPoint from, std::initializer_list<QPoint> via) {
        // The button is still down when this returns, so a test can look at the selection
        // mid-drag; the caller ends the gesture with desktop.releaseButton().
        desktop.movePointer(from.x(), from.y());
        desktop.pressButton();
        for (const auto& p : via) desktop.movePointer(p.x(), p.y());
    }

    bool cancelled(std::size_t index = 0) const {
        // False while there is no such result yet, so it can also serve as a condition to wait on.
        return results.size() > index && std::holds_alternative<ScreenCaptureCancelled>(results[index]);
    }
};

TEST_F(OverlayFixture, StartingTwiceShowsOneOverlayOverTheWholeScreenAndCancellingTwiceReportsOnce) {
    makeSession();
    session->start();
    session->start();
    auto* overlay = readyOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(shownOverlays().size(), 1u);
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, server.width(), server.height())) << "the display's whole frame";
    // A second connection asks the server itself about the window, instead of relying on what Qt
    // believes.
    auto display = windowsystem::X11Display::open(server.display());
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->isOverrideRedirect(windowsystem::WindowId(overlay->winId()))) << "above every managed window";
    EXPECT_TRUE(overlay->showsHint());
    EXPECT_TRUE(overlay->paintsSnapshot()) << "no compositor on this server";
    EXPECT_TRUE(results.empty());

    session->cancel();
    session->cancel();
    // Read without running events, because cancel() reports before it returns. The second call
    // finds no panel and does nothing.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(cancelled());
    EXPECT_TRUE(runEventsUntil([] { return shownOverlays().empty(); }));
    desktop.movePointer(700, 500);
    // A condition that never holds simply runs events for the whole 100 ms, giving a wrong
    // reaction time to show itself.
    runEventsUntil([] { return false; }, 100ms);
    EXPECT_TRUE(shownOverlays().empty()) << "after the report the pointer changes nothing";
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(OverlayFixture, ADragDimsAllButTheSelectionAndReportsThePixelsOfTheWindowUnderIt) {
    // The window surrounds the coming selection on all sides, so the clear and the dimmed samples
    // below start from the same blue.
    const auto window = desktop.createWindow(200, 150, 500, 400);
    desktop.fillWindow(window, 0x2080ff);
    makeSession();
    session->start();
    auto* overlay = readyOverlay();
    ASSERT_NE(overlay, nullptr);
    desktop.movePointer(250, 200);
    desktop.movePointer(260, 210);
    EXPECT_TRUE(runEventsUntil([] {
        auto* hint = uicomponents::CursorHintController::shared().panel();
        return hint && hint->isVisible() && std::abs(hint->geometry().top() - 210) < 40;
    }, 5s)) << "the hint follows the pointer over the overlay";
    ui::testsupport::saveShotIn("SCREENSHOT_OUTPUT", grabScreen(), "overlay-before-drag.png");

    // The first move is √20, about 4.5 points from the press, enough to begin the drag; the last
    // makes the selection 200 × 100.
    drag({250, 200}, {{254, 202}, {300, 240}, {450, 300}});
    ASSERT_TRUE(runEventsUntil([&] {
        return overlay->cutout()->isVisible() && overlay->cutout()->rect() == QRectF(250, 200, 200, 100);
    }));
    // The count is taken after the drag has settled. One more point to the right must raise it,
    // and the pointer then goes back so the sizes checked below are still 200 × 100.
    const int capturedSoFar = capturing;
    EXPECT_GE(capturedSoFar, 1);
    desktop.movePointer(451, 300);
    ASSERT_TRUE(runEventsUntil([&] { return capturing > capturedSoFar; })) << "every movement of the drag";
    desktop.movePointer(450, 300);
    ASSERT_TRUE(runEventsUntil([&] { return overlay->cutout()->rect() == QRectF(250, 200, 200, 100); }));
    EXPECT_FALSE(overlay->showsHint()) << "no hint during a drag";
    EXPECT_EQ(overlay->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(overlay->cutout()->rect(), QRectF(250, 200, 200, 100));
    // Mid-fade the dim is weaker than its final value, so the colours are read only at full
    // opacity.
    ASSERT_TRUE(runEventsUntil([&] { return overlay->cutoutOpacity() == 1; })) << "faded in";
    QApplication::processEvents();
    const QImage shot = grabScreen();
    ui::testsupport::saveShotIn("SCREENSHOT_OUTPUT", shot, "overlay-selection.png");
    using ui::testsupport::meanColor;
    // Kept 10 pixels inside the selection's edges, which leaves the ring out of the mean. The
    // outside sample starts 30 pixels below the selection and is still over the blue window.
    const QColor inside = meanColor(shot, QRect(260, 210, 180, 80));
    const QColor outside = meanColor(shot, QRect(260, 330, 180, 60));
    EXPECT_NEAR(inside.red(), 0x20, 3) << "the selection stays clear";
    EXPECT_NEAR(inside.blue(), 0xff, 3);
    // Black at 16 % leaves 84 % of each channel: 255 becomes about 214 and 128 about 108.
    EXPECT_NEAR(outside.blue(), 0xff * 0.84, 6) << "black at 16 % outside";
    EXPECT_NEAR(outside.green(), 0x80 * 0.84, 6);
    // The 1-point ring lies on the edge between two rows of pixels, half on each.
    const QColor ring = meanColor(shot, QRect(300, 198, 100, 2));
    // The dimmed red is only about 27 here, so a rise of 60 can't come from the window's own
    // colour.
    EXPECT_GT(ring.red(), outside.red() + 60) << "the orange ring just outside the selection";
    EXPECT_GT(ring.red(), ring.blue());

    desktop.releaseButton();
    ASSERT_TRUE(runEventsUntil([&] { return !results.empty(); }));
    ASSERT_EQ(results.size(), 1u);
    const auto* screenshot = std::get_if<Screenshot>(&results[0]);
    ASSERT_NE(screenshot, nullptr);
    ASSERT_TRUE(screenshot->image);
    // At scale 1 a point is a pixel, so 200 × 100 points give 200 × 100 pixels.
    EXPECT_EQ(screenshot->image->cgImage.size(), QSize(200, 100));
    EXPECT_EQ(screenshot->image->scale, 1.0);
    EXPECT_EQ(screenshot->width, 200);
    const QColor picture = meanColor(screenshot->image->cgImage, screenshot->image->cgImage.rect());
    EXPECT_NEAR(picture.red(), 0x20, 2) << "the window itself, neither dimmed nor ringed";
    EXPECT_NEAR(picture.green(), 0x80, 2);
    EXPECT_NEAR(picture.blue(), 0xff, 2);
    EXPECT_TRUE(runEventsUntil([] { return shownOverlays().empty(); }));
    desktop.destroyWindow(window);
}

TEST_F(OverlayFixture, EscapeOrControlPeriodCancelsAndAFlatDragCancels) {
    struct Case {
        const char* name;
        std::function<void(OverlayFixture&)> act;
    };
    const Case cases[] = {
        {"Escape", [](OverlayFixture& f) { f.tapKeys({escapeKey}); }},
        {"Ctrl+period", [](OverlayFixture& f) { f.tapKeys({controlKey, periodKey}); }},
        {"a flat drag", [](OverlayFixture& f) {
             // Both moves stay on y = 300. The drag begins, but its rectangle is 60 × 0, under the
             // one-point minimum, so the release cancels.
             f.drag({300, 300}, {{310, 300}, {360, 300}});
             f.desktop.releaseButton();
         }},
    };
    for (const auto& c : cases) {
        // Emptied each round, so the result at index 0 belongs to this case.
        results.clear();
        makeSession();
        session->start();
        ASSERT_NE(readyOverlay(), nullptr) << c.name;
        c.act(*this);
        ASSERT_TRUE(runEventsUntil([&] { return !results.empty(); }, 5s)) << c.name;
        EXPECT_TRUE(cancelled()) << c.name;
        EXPECT_TRUE(runEventsUntil([] { return shownOverlays().empty(); })) << c.name;
        session.reset();
    }
}

TEST_F(OverlayFixture, EscapeDuringTheCaptureReportsTheCancellationAtOnceAndTheLateImageIsIgnored) {
    // Holds the suspended capture, so the test decides when, and after what, the image arrives.
    std::optional<concurrencykit::Continuation<CapturedImage>> pending;
    makeSession([&](Rect, displaycapture::DisplayID, double) -> concurrencykit::Task<CapturedImage> {
        co_return co_await concurrencykit::withContinuation<CapturedImage>(
            [&](concurrencykit::Continuation<CapturedImage> c) { pending = c; });
    });
    session->start();
    auto* overlay = readyOverlay();
    ASSERT_NE(overlay, nullptr);
    drag({100, 100}, {{140, 130}, {200, 180}});
    desktop.releaseButton();
    ASSERT_TRUE(runEventsUntil([&] { return pending.has_value(); }));
    // The ended drag turns the pointer away, yet the window has to stay up: without the keyboard,
    // Escape could not stop a slow capture.
    EXPECT_FALSE(overlay->viewModel().isEnabled());
    EXPECT_TRUE(overlay->isVisible()) << "mapped and holding the keyboard while the capture runs";
    EXPECT_TRUE(overlay->holdsKeyboard());
    tapKeys({escapeKey});
    ASSERT_TRUE(runEventsUntil([&] { return !results.empty(); }));
    EXPECT_TRUE(cancelled());
    auto image = std::make_shared<const images::RawImage>(images::RawImage{QImage(100, 80, QImage::Format_RGB32), 1});
    // The image arrives after the panel was taken by the cancellation. The session's finish()
    // returns when it has no panel, so no second result appears.
    pending->resume(image);
    runEventsUntil([] { return false; }, 100ms);
    EXPECT_EQ(results.size(), 1u) << "reported once";
}

TEST_F(OverlayFixture, AKeyboardHeldByAnotherClientEndsTheSelectionWithinASecond) {
    // X gives the keyboard grab to one client at a time, so the overlay's own requests are refused
    // for as long as this one is held.
    ASSERT_TRUE(desktop.grabKeyboard());
    makeSession();
    QElapsedTimer clock;
    // Started before the session, so the time read later also covers the work before the overlay
    // shows. The lower bound of a second therefore still holds, and the upper one leaves room for
    // a slow machine.
    clock.start();
    session->start();
    ASSERT_TRUE(runEventsUntil([&] { return !results.empty(); }, 5s));
    // One second from the overlay's showing; the picture under it is taken before.
    EXPECT_GE(clock.elapsed(), 1000) << "asked again until the second is up";
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_TRUE(cancelled());
    desktop.ungrabKeyboard();
    EXPECT_TRUE(runEventsUntil([] { return shownOverlays().empty(); }));
}

// A desktop of one plain colour (no root pixmap, as xsetroot -solid leaves
// it): the overlay shows it unchanged, dims it outside the selection, and
// the capture, cut from the overlay's picture, holds it too.
TEST_F(OverlayFixture, OnAPlainColouredDesktopTheScreenLooksUnchangedAndTheCaptureHoldsIt) {
    constexpr std::uint32_t plain = 0x336699;
    desktop.fillWindow(desktop.root(), plain);
    const auto window = desktop.createWindow(200, 150, 500, 400);
    desktop.fillWindow(window, 0x2080ff);
    makeSession();
    session->start();
    auto* overlay = readyOverlay();
    ASSERT_NE(overlay, nullptr);
    // The rest of the test is about the overlay painting its own picture of the screen, so it
    // stops here if the overlay does not.
    ASSERT_TRUE(overlay->paintsSnapshot());
    using ui::testsupport::meanColor;
    QImage shot = grabScreen();
    ui::testsupport::saveShotIn("SCREENSHOT_OUTPUT", shot, "overlay-plain-desktop-before-drag.png");
    EXPECT_TRUE(near(meanColor(shot, QRect(20, 20, 100, 100)), plain, 1.0)) << "the desktop as it was, not black";
    EXPECT_TRUE(near(meanColor(shot, QRect(300, 300, 100, 100)), 0x2080ff, 1.0));

    // A selection across the desktop and the window.
    drag({100, 100}, {{104, 102}, {200, 180}, {300, 250}});
    ASSERT_TRUE(runEventsUntil([&] {
        return overlay->cutout()->isVisible() && overlay->cutout()->rect() == QRectF(100, 100, 200, 150) && overlay->cutoutOpacity() == 1;
    }));
    QApplication::processEvents();
    shot = grabScreen();
    ui::testsupport::saveShotIn("SCREENSHOT_OUTPUT", shot, "overlay-plain-desktop-selection.png");
    EXPECT_TRUE(near(meanColor(shot, QRect(20, 20, 60, 60)), plain, 0.84)) << "dimmed to 16 % outside";
    // Ends at x = 170, short of the window's left edge at 200, so only the desktop's colour is in
    // it.
    EXPECT_TRUE(near(meanColor(shot, QRect(110, 110, 60, 30)), plain, 1.0)) << "clear inside";
    desktop.releaseButton();
    ASSERT_TRUE(runEventsUntil([&] { return !results.empty(); }));
    const auto* screenshot = std::get_if<Screenshot>(&results[0]);
    ASSERT_NE(screenshot, nullptr);
    ASSERT_TRUE(screenshot->image);
    const QImage& picture = screenshot->image->cgImage;
    ASSERT_EQ(picture.size(), QSize(200, 150));
    ui::testsupport::saveShotIn("SCREENSHOT_OUTPUT", picture, "overlay-plain-desktop-capture.png");
    // In the picture's own coordinates the window starts at (200 − 100, 150 − 100) = (100, 50).
    // This sample stays above and left of that, and the next starts 10 pixels inside it.
    EXPECT_TRUE(near(meanColor(picture, QRect(0, 0, 90, 40)), plain, 1.0)) << "the desktop's colour, undimmed";
    EXPECT_TRUE(near(meanColor(picture, QRect(110, 60, 80, 80)), 0x2080ff, 1.0)) << "the window under the selection";
    EXPECT_TRUE(runEventsUntil([] { return shownOverlays().empty(); }));
    desktop.destroyWindow(window);
    // Back to black, as the next test gets the same server and root window.
    desktop.fillWindow(desktop.root(), 0x000000);
}

// Cut from the overlay's picture, a selection that runs off the screen's
// edge keeps to the screen (nothing outside it comes in as black), and one
// wholly off the screen is refused rather than given as a black picture.
TEST_F(OverlayFixture, TheCutFromThePictureKeepsToTheScreenAndAnEmptyCutIsRefused) {
    constexpr std::uint32_t plain = 0x336699;
    desktop.fillWindow(desktop.root(), plain);
    makeSession();
    session->start();
    auto* overlay = readyOverlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->paintsSnapshot());
    // Called directly, without a drag, because the test's own pointer could not draw rectangles
    // that begin off the screen. The session stays up meanwhile, so the cut comes from the picture
    // its overlay holds.
    const auto region = x11RegionCapture(topology, server.display());
    const double width = server.width(), height = server.height();
    struct Case {
        const char* name;
        Rect rect;
        bool refused;
    };
    // The first rectangle has 40 of its 120 columns on the screen, the second 60 columns by 20
    // rows. The last two miss it entirely: one starts 10 points past the right edge, the other
    // ends 30 above the top.
    const Case cases[] = {
        {"across the right edge", {width - 40, 100, 120, 60}, false},
        {"across the bottom-left corner", {-30, height - 20, 90, 70}, false},
        {"wholly right of the screen", {width + 10, 100, 80, 60}, true},
        {"wholly above the screen", {100, -90, 80, 60}, true},
    };
    for (const auto& c : cases) {
        std::optional<CapturedImage> picture;
        bool refused = false, done = false;
        concurrencykit::spawn(concurrencykit::mainExecutor(), [&]() -> concurrencykit::Task<void> {
            try {
                picture = co_await region(c.rect, overlay->screenDisplay().id, 1.0);
            } catch (const std::exception&) {
                // A refusal comes out of co_await as an exception; it becomes a flag so it can be
                // compared with what the case expects.
                refused = true;
            }
            done = true;
        }(), {.name = "cut"});
        ASSERT_TRUE(runEventsUntil([&] { return done; })) << c.name;
        EXPECT_EQ(refused, c.refused) << c.name;
        if (c.refused || !picture || !*picture) continue;
        const QImage& image = (*picture)->cgImage;
        // The size asked for is kept even where the rectangle leaves the screen, 120 × 60 in the
        // first case, which is why each pixel is then looked at.
        EXPECT_EQ(image.size(), QSize(int(c.rect.width), int(c.rect.height))) << c.name;
        // Every pixel the desktop's colour: the part off the screen is not filled in.
        int other = 0;
        // Counted instead of averaged: a thin black strip could vanish in a mean colour but not in
        // this sum.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) other += !near(QColor(image.pixel(x, y)), plain, 1.0);
        EXPECT_EQ(other, 0) << c.name;
    }
    session->cancel();
    EXPECT_TRUE(runEventsUntil([] { return shownOverlays().empty(); }));
    desktop.fillWindow(desktop.root(), 0x000000);
}

// The screen made smaller while the overlay shows (as xrandr does), or
// larger in the middle of a drag: the selection ends cancelled and its
// overlay goes, rather than one left over the old frame; a new selection
// covers the screen as it is now and is captured.
TEST_F(OverlayFixture, AScreenThatChangesSizeEndsTheSelectionAndANewOneCoversItAsItIs) {
    // Read before the first resize, as both cases are worked out from the original size.
    const int width = server.width(), height = server.height();
    constexpr std::uint32_t plain = 0x336699;
    desktop.fillWindow(desktop.root(), plain);
    struct Case {
        const char* name;
        int width, height;
        bool dragging;
    };
    // The order matters: the second size is larger only because the first case shrank the screen.
    // It is also the original size, so the server ends as it began.
    const Case cases[] = {
        {"made smaller", width - 240, height - 200, false},
        {"made larger during a drag", width, height, true},
    };
    for (const auto& c : cases) {
        results.clear();
        makeSession();
        session->start();
        auto* overlay = readyOverlay();
        ASSERT_NE(overlay, nullptr) << c.name;
        if (c.dragging) {
            drag({100, 100}, {{104, 102}, {200, 180}});
            // Waits until the overlay itself has seen the press; otherwise the resize could come
            // before the drag. A held button stops the overlay from moving to another display, but
            // it must not stop this cancellation.
            ASSERT_TRUE(runEventsUntil([&] { return overlay->drag().buttonHeld(); })) << c.name;
        }
        ASSERT_TRUE(desktop.resizeScreen(c.width, c.height)) << c.name << ": the server does not take the size";
        // The session compares the display it was shown for with the topology's current list, and
        // a changed size no longer matches.
        EXPECT_TRUE(runEventsUntil([&] { return cancelled(); }, 10s)) << c.name << ": the selection goes on";
        // Let go only after the report, so the change of size, not the release, ended the
        // selection; the next drag needs the button up.
        if (c.dragging) desktop.releaseButton();
        EXPECT_TRUE(runEventsUntil([] { return shownOverlays().empty(); })) << c.name;
        EXPECT_EQ(results.size(), 1u) << c.name;

        // Selected again once the screen has settled (Qt has heard of its new size, as a
        // person sees it before selecting again): over the whole screen, and captured.
        EXPECT_TRUE(runEventsUntil([&] {
            return QGuiApplication::primaryScreen()->geometry() == QRect(0, 0, c.width, c.height);
        }, 10s)) << c.name << ": Qt does not see the new size";
        results.clear();
        makeSession();
        session->start();
        // Fetched again, since the earlier pointer belongs to the overlay that has just gone.
        overlay = readyOverlay();
        ASSERT_NE(overlay, nullptr) << c.name;
        EXPECT_TRUE(runEventsUntil([&] { return overlay->geometry() == QRect(0, 0, c.width, c.height); }, 10s)) << c.name;
        drag({100, 100}, {{104, 102}, {200, 180}, {300, 250}});
        desktop.releaseButton();
        ASSERT_TRUE(runEventsUntil([&] { return !results.empty(); })) << c.name;
        const auto* screenshot = std::get_if<Screenshot>(&results[0]);
        ASSERT_NE(screenshot, nullptr) << c.name << ": not captured";
        ASSERT_TRUE(screenshot->image) << c.name;
        EXPECT_EQ(screenshot->image->cgImage.size(), QSize(200, 150)) << c.name;
        EXPECT_TRUE(near(ui::testsupport::meanColor(screenshot->image->cgImage, QRect(0, 0, 200, 150)), plain, 1.0)) << c.name;
        EXPECT_TRUE(runEventsUntil([] { return shownOverlays().empty(); })) << c.name;
    }
    desktop.fillWindow(desktop.root(), 0x000000);
}

// Under a real compositing manager: the overlay is clear before the drag,
// the drag dims the live screen outside the selection, and the capture holds
// the screen under the selection without the dim or the ring.
TEST_F(OverlayFixture, UnderACompositingManagerTheDragDimsTheLiveScreen) {
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty()) GTEST_SKIP() << "xcompmgr is not installed";
    QProcess compositor;
    compositor.setProcessEnvironment([&] {
        // A copy of this process's environment with only DISPLAY replaced, so the compositor
        // attaches to the test's server and not to the one the tests were started from.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
        return environment;
    }());
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted(10000));
    // A compositing manager announces itself by owning this X selection. Its process having
    // started is not enough: the overlay must find the owner in place when it is made.
    ASSERT_TRUE(runEventsUntil([&] { return desktop.selectionOwner("_NET_WM_CM_S0") != 0; }, 10s)) << "xcompmgr owns the screen";
    const auto window = desktop.createWindow(200, 150, 500, 400);
    desktop.fillWindow(window, 0x2080ff);
    using ui::testsupport::meanColor;
    makeSession();
    session->start();
    auto* overlay = readyOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->paintsSnapshot());
    // Gives the compositor time to draw the new window before the screen is grabbed.
    runEventsUntil([] { return false; }, 300ms);
    QImage shot = grabScreen();
    ui::testsupport::saveShotIn("SCREENSHOT_OUTPUT", shot, "overlay-composited-before-drag.png");
    EXPECT_TRUE(near(meanColor(shot, QRect(300, 300, 100, 100)), 0x2080ff, 1.0)) << "clear before the drag";

    drag({250, 200}, {{254, 202}, {300, 240}, {450, 300}});
    ASSERT_TRUE(runEventsUntil([&] {
        return overlay->cutout()->isVisible() && overlay->cutout()->rect() == QRectF(250, 200, 200, 100) && overlay->cutoutOpacity() == 1;
    }));
    // The compositor repaints in its own time after the overlay is done, so the screen is grabbed
    // again until the dim shows. The last grab stays in shot for the check inside the selection.
    EXPECT_TRUE(runEventsUntil([&] {
        shot = grabScreen();
        return near(meanColor(shot, QRect(260, 330, 180, 60)), 0x2080ff, 0.84);
    }, 5s)) << "dimmed to 16 % outside the selection";
    ui::testsupport::saveShotIn("SCREENSHOT_OUTPUT", shot, "overlay-composited-selection.png");
    EXPECT_TRUE(near(meanColor(shot, QRect(260, 210, 180, 80)), 0x2080ff, 1.0)) << "clear inside";
    desktop.releaseButton();
    ASSERT_TRUE(runEventsUntil([&] { return !results.empty(); }));
    const auto* screenshot = std::get_if<Screenshot>(&results[0]);
    ASSERT_NE(screenshot, nullptr);
    ASSERT_TRUE(screenshot->image);
    ui::testsupport::saveShotIn("SCREENSHOT_OUTPUT", screenshot->image->cgImage, "overlay-composited-capture.png");
    EXPECT_TRUE(near(meanColor(screenshot->image->cgImage, screenshot->image->cgImage.rect()), 0x2080ff, 1.0))
        << "the window itself, neither dimmed nor ringed";
    EXPECT_TRUE(runEventsUntil([] { return shownOverlays().empty(); }));
    desktop.destroyWindow(window);
    compositor.terminate();
    compositor.waitForFinished(10000);
    // Waits for the selection to be without an owner, or the next test's overlay would still take
    // the screen for a composited one.
    EXPECT_TRUE(runEventsUntil([&] { return desktop.selectionOwner("_NET_WM_CM_S0") == 0; }, 10s));
}

TEST_F(OverlayFixture, WithACompositorTheDimLiesOverTheLiveScreen) {
    // Only the ownership is claimed; nothing composites. That is enough for the overlay to choose
    // a translucent window, so the test checks that choice and no colours.
    desktop.claimSelection("_NET_WM_CM_S0");
    makeSession();
    session->start();
    auto* overlay = readyOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->paintsSnapshot());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TranslucentBackground));
    session->cancel();
    desktop.releaseSelection("_NET_WM_CM_S0");
    EXPECT_TRUE(cancelled());
}

TEST_F(OverlayFixture, AnOverlayWindowThatGoesAwayEndsTheSelectionCancelledWithOneLine) {
    makeSession();
    session->start();
    auto* overlay = readyOverlay();
    ASSERT_NE(overlay, nullptr);
    fernhollowlogger::testing::ScopedCapturingLog log;
    // Destroys the window behind the session's back, as if something else had closed it. The
    // result is expected at once, with no events run in between.
    delete overlay;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(cancelled());
    // The whole list is compared, so a second warning in this category would fail the test too.
    EXPECT_EQ(log->take("screenshot.overlay", fernhollowlogger::LogLevel::warning),
              std::vector<std::string>{"the overlay window went away: the selection ends"});
    // The session has already let go of its panel, so this cancel must add nothing.
    session->cancel();
    EXPECT_EQ(results.size(), 1u);
}

// Xvfb has one monitor: two displays side by side come from the in-memory topology.
TEST_F(OverlayFixture, ThePointerCarriesTheOverlayToAnotherDisplayButNotWhileAButtonIsHeld) {
    auto twoDisplays = std::make_shared<displaycapture::InMemoryDisplayTopology>();
    const double height = server.height();
    // Split at x = 640: the pointer at 100 is on display 1, and at 900 on display 2.
    twoDisplays->setDisplays({{1, {0, 0, 640, height}, 1}, {2, {640, 0, 640, height}, 1}});
    twoDisplays->movePointer({100, 400});
    // Set before makeSession(), which hands the session whatever topology the fixture holds.
    topology = twoDisplays;
    makeSession();
    session->start();
    auto* first = readyOverlay();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 640, int(height)));
    EXPECT_EQ(twoDisplays->watcherCount(), 1u);

    twoDisplays->movePointer({900, 400});
    CaptureOverlayWindow* second = nullptr;
    ASSERT_TRUE(runEventsUntil([&] {
        auto shown = shownOverlays();
        // Accepted only once display 2's overlay is the single one left, so the first must be gone
        // and not merely covered.
        second = shown.size() == 1 && shown.front()->screenDisplay().id == 2 ? shown.front() : nullptr;
        return second && second->holdsKeyboard();
    }));
    EXPECT_EQ(second->geometry(), QRect(640, 0, 640, int(height)));
    EXPECT_TRUE(results.empty()) << "moving reports nothing";

    // Two pointers are in play: the X one, whose press reaches the window, and the in-memory one,
    // which tells the session where to be. The X pointer goes to 900 so that the press lands on
    // the second overlay.
    desktop.movePointer(900, 400);
    desktop.pressButton();
    ASSERT_TRUE(runEventsUntil([&] { return second->drag().buttonHeld(); }));
    // The session hears of this move, but finds the button held and leaves the overlay where it
    // is.
    twoDisplays->movePointer({100, 400});
    runEventsUntil([] { return false; }, 100ms);
    ASSERT_EQ(shownOverlays().size(), 1u);
    EXPECT_EQ(shownOverlays().front(), second) << "never moved while a button is held";
    desktop.releaseButton();
    session->cancel();
    EXPECT_TRUE(cancelled());
    EXPECT_EQ(twoDisplays->watcherCount(), 0u) << "the pointer is not followed after the report";
}

}  // namespace
