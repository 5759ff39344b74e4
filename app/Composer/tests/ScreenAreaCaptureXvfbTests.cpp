// Showing a screen area end to end on the private X server: the router asks
// the capture surface, the real overlay takes an XTEST drag, the composed
// grab becomes a tile of the attachments.

#include <QApplication>

#include <gtest/gtest.h>

#include "Analytics/testing/Recorders.h"
#include "Composer/widgets/AttachmentsFeatureFactory.h"
#include "Composer/widgets/ScreenCaptureSurface.h"
#include "DisplayCapture/X11DisplayCapture.h"
#include "EventMonitor/XcbEventMonitor.h"
#include "ScreenCapture/ScreenCapturePermissions.h"
#include "ScreenshotKit/widgets/CaptureOverlayWindow.h"
#include "UI/widgets/ScreenRecordingAlert.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/AppPhase.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace {

using namespace lumora;
using namespace lumora::composer;
using namespace std::chrono_literals;
using Source = analytics::AnalyticsInteractionSource;

// Also asks that the overlay holds the keyboard, so the test sends no input to a window that is
// merely created and not yet ready for it.
bool overlayShown() {
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* overlay = dynamic_cast<screenshotkit::CaptureOverlayWindow*>(widget); overlay && overlay->holdsKeyboard()) {
            return true;
        }
    }
    return false;
}

// Follows one drag through the real parts, from the router's request to the finished attachment,
// with just the settings and the analytics kept in memory.
TEST(ScreenAreaCaptureXvfbTest, ADragOnTheRealOverlayAddsOneScreenshotTileAndBringsTheComposerBack) {
    auto& server = peers::XvfbServer::shared();
    peers::TestDesktop desktop{server.display()};
    // The window covers x 300 to 700 and y 250 to 550, so the drag below stays inside it.
    const auto window = desktop.createWindow(300, 250, 400, 300);
    desktop.fillWindow(window, 0x40c060);
    // One event monitor serves the display topology, and that one topology serves both the overlay
    // sessions and the region capture, so they share the same view of the screens.
    auto input = eventmonitor::openXcbEventMonitor(server.display());
    auto topology = displaycapture::makeX11DisplayTopology(server.display(), input);
    auto sessions = std::make_shared<screenshotkit::DefaultScreenshotSessionFactory>(
        std::make_shared<screenshotkit::QtCaptureOverlayFactory>(), topology,
        screenshotkit::x11RegionCapture(topology, server.display()));
    auto permissions = std::make_shared<screencapture::ScreenCapturePermissions>();
    permissions->defaults = platform::makeInMemoryUserDefaults();
    auto recorded = std::make_shared<analytics::testing::RecordingProvider>();
    auto screenAnalytics = std::make_shared<screencapture::ScreenCaptureAnalyticsProvider>(recorded);
    auto capture = std::make_shared<ScreenCaptureSurface>(
        sessions, ui::ScreenRecordingAccess{permissions, screenAnalytics, std::make_shared<ui::MessageBoxScreenRecordingAlerts>()},
        screenAnalytics);
    // The hooks write to one list, which keeps the order of closing and showing as well as the
    // counts.
    std::vector<std::string> panelMoves;
    capture->setComposerPanelHooks({[&] { panelMoves.push_back("close"); }, [&] { panelMoves.push_back("show"); }});
    auto feature = AttachmentsFeatureFactory::make(capture, [](bool) {});
    capture->phaseDidChange(windowmanagement::AppPhase::sessionActive(nullptr));

    feature.router->requestShowArea(Source::hotkey);
    feature.router->requestShowArea(Source::hotkey);  // the second is dropped
    ASSERT_TRUE(peers::runEventsUntil(overlayShown));
    EXPECT_TRUE(capture->isSelecting());
    // The pointer is placed before the press, since the place of the press becomes the first
    // corner of the area.
    desktop.movePointer(350, 300);
    desktop.pressButton();
    // A short step of 10 px each way comes first, so the overlay sees a movement under way before
    // the jump to the far corner.
    desktop.movePointer(360, 310);
    desktop.movePointer(550, 400);
    // Waited for with the button still down: the composer has to leave during the drag, not after
    // it.
    ASSERT_TRUE(peers::runEventsUntil([&] { return !panelMoves.empty(); })) << "the drag moves the composer away";
    desktop.releaseButton();
    ASSERT_TRUE(peers::runEventsUntil([&] { return !capture->isSelecting(); }));
    EXPECT_FALSE(overlayShown());
    // The composer must come back last and just once, even though two requests were made.
    EXPECT_EQ(panelMoves.back(), "show");
    EXPECT_EQ(std::count(panelMoves.begin(), panelMoves.end(), "show"), 1);

    // One entry also shows that the dropped second request left no tile behind.
    ASSERT_EQ(feature.coordinator->entries().size(), 1u);
    // The tile appears before its image is converted, so the attachment is read only after the
    // conversion ends.
    ASSERT_TRUE(peers::runEventsUntil([&] { return !feature.coordinator->entries().begin()->isConverting(); }));
    const auto& attachment = feature.coordinator->entries().begin()->attachment();
    ASSERT_TRUE(attachment);
    const auto& payload = std::get<images::CompressedImage>(attachment->payload);
    // The drag from (350, 300) to (550, 400) gives 200 by 100 pixels.
    EXPECT_EQ(payload.pixelSize.width, 200);
    EXPECT_EQ(payload.pixelSize.height, 100);
    int selected = 0;
    // The comparison adds 1 for each matching event and 0 for any other.
    for (const auto& call : recorded->calls()) selected += call.name == "screen_capture_region_selected";
    EXPECT_EQ(selected, 1);
    desktop.destroyWindow(window);
    // Qt carries out deleteLater when control returns to an event loop. Sending those events by
    // hand destroys the waiting widgets while the test's other objects still exist.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
