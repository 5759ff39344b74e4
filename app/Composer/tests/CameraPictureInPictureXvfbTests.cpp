// The camera's picture-in-picture panel on the private X server, over the
// window coordinator with a camera engine on fake V4L2 devices.

#include <QApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "Camera/CameraCaptureEngine.h"
#include "Composer/widgets/CameraCaptureSurface.h"
#include "Core/Media/CameraService.h"
#include "MainSession/CameraViewModels.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Buttons.h"
#include "UIComponents/widgets/WindowFade.h"
#include "VideoCapture/FakeVideoDevices.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace {

using namespace lumora;
using namespace lumora::composer;
using namespace lumora::windowmanagement;
using namespace std::chrono_literals;
using videocapture::AccessStatus;

// An orange picture with a dark band across its top third, so the preview's orientation shows.
videocapture::FakeVideoDevices::Camera orangeCamera() {
    // Three bytes per pixel in blue, green, red order, 64 × 48 × 3 = 9216 bytes in all. The pixel
    // at x 2, y 1 starts at (64 + 2) × 3 = 198.
    const int width = 64, height = 48;
    std::vector<std::uint8_t> frame(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = frame.data() + (std::size_t(y) * width + x) * 3;
            // 48 / 3 = 16, so rows 0 to 15 are dark. Red is 0x40 in the band and 0xe0 below it, a
            // gap wide enough to tell the two apart after scaling.
            const bool band = y < height / 3;
            p[0] = band ? 0x20 : 0x30;  // B
            p[1] = band ? 0x20 : 0x90;  // G
            p[2] = band ? 0x40 : 0xe0;  // R
        }
    }
    // Four equal frames, as many as the play("cam") calls the tests make.
    return {videocapture::VideoDevice{"cam", "Test camera", false, "/dev/video-cam"}, width, height,
            {frame, frame, frame, frame}, std::nullopt};
}

QImage shotOf(QWidget* window) {
    // Grabbing through the screen captures what the X server shows for the window, not a repaint
    // by Qt. The fixed format gives the colour checks one pixel layout.
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Two clocks are in play: pumpUntil waits in real time, while h->advance moves the harness's own
// clock for delays such as the held blur.
struct CameraPictureInPictureTest : ::testing::Test {
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    std::shared_ptr<videocapture::FakeVideoDevices> cameras = std::make_shared<videocapture::FakeVideoDevices>();
    std::shared_ptr<CameraCaptureSurface> surface = std::make_shared<CameraCaptureSurface>();
    std::unique_ptr<windowmanagement::testing::CoordinatorHarness> h;

    void SetUp() override {
        // The permission source is shared by the whole process and these callbacks capture `this`.
        // TearDown has to put the default back before the fixture is gone.
        camera::CameraPermission::setSource({[this] { return camera::CameraPermission::statusOf(cameras->accessStatus()); },
                                             [this]() -> concurrencykit::Task<camera::CameraPermission::Status> {
                                                 // Asking for access answers at once with the fake
                                                 // devices' status, so no prompt is involved.
                                                 co_return camera::CameraPermission::statusOf(cameras->accessStatus());
                                             }});
        cameras->add(orangeCamera());
        h = std::make_unique<windowmanagement::testing::CoordinatorHarness>();
        // The engine must be in the harness before startWith, which brings up the coordinator that
        // the tests take the camera from.
        h->cameraEngine = camera::makeCameraEngine({camera::CameraPreset::medium, false, cameras, nullptr});
        h->startWith(windowmanagement::testing::CoordinatorHarness::Session::active, {std::make_shared<ShortcutRegistrySurface>(), surface});
    }
    void TearDown() override {
        // The engine works on its own thread, so capture is stopped and waited for before anything
        // it reports to is destroyed. The checks cover a SetUp that ended early.
        if (h && h->coordinator && h->coordinator->cameraService()) {
            concurrencykit::runBlocking(h->coordinator->cameraService()->stopCapture());
        }
        h.reset();
        surface.reset();
        // Widgets released with deleteLater would otherwise wait for an event loop to destroy them
        // and could live on into the next test.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        camera::CameraPermission::setSource(camera::CameraPermission::defaultSource());
    }

    // The harness's main executor and the Qt loop together (the engine answers from its own thread).
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
        // Real time, so a condition that is never met ends after `bound` with false. The condition
        // is tested before the deadline, so one that already holds succeeds without pumping.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Waits up to 5 ms for work posted by the engine's thread, then drains what is queued,
            // then gives Qt its turn. Without either half, a change that passes through both loops
            // would stall.
            h->main->runOneWaiting(5ms);
            h->main->runUntilIdle();
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    ui::CameraViewModel& cameraModel() { return *h->coordinator->cameraCaptureViewModel(); }
    // No panel at all counts as not shown, so this can be called after the surface has dropped it.
    bool panelShown() const { return surface->panel() && uicomponents::isWindowOrderedIn(surface->panel()); }
    void cameraOn(bool on) {
        // Enabling is a request; the camera counts as on or off once isActive() agrees, which can
        // take several turns.
        cameraModel().setEnabled(on);
        ASSERT_TRUE(pumpUntil([&] { return cameraModel().isActive() == on; })) << "camera " << on;
    }
    QRect topRight() const {
        const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::right() is the last column inside, hence the + 1. On an area 1280 wide starting
        // at 0, the left edge is 1279 + 1 − 24 − 288 = 968, which leaves 24 free columns on the
        // right.
        return {visible.right() + 1 - 24 - 288, visible.top() + 24, 288, 288};
    }
    void click(QWidget* widget) {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        desktop.movePointer(at.x(), at.y());
        // The pointer moves through the X server, so Qt learns of it later. Pressing before the
        // widget is under the mouse could send the click elsewhere. The effect of the click
        // appears when the caller pumps again.
        ASSERT_TRUE(pumpUntil([&] { return widget->underMouse(); }, 5s));
        desktop.pressButton();
        desktop.releaseButton();
    }
};

TEST_F(CameraPictureInPictureTest, HiddenUntilTheCameraRunsThenTopRightWithTheLivePictureAndHoverControls) {
    ASSERT_NE(surface->panel(), nullptr) << "built at start, hidden";
    EXPECT_TRUE(surface->isObserving());
    EXPECT_FALSE(panelShown()) << "the camera is off";
    // A plain grey window in the top right area, so that the panel's corner has a known colour
    // behind it when it is sampled at the end.
    const auto backdrop = desktop.createWindow(900, 0, 380, 360);
    desktop.fillWindow(backdrop, 0xc8c8c8);

    cameraOn(true);
    ASSERT_TRUE(pumpUntil([&] { return panelShown(); }));
    EXPECT_EQ(surface->panel()->geometry(), topRight());
    auto* viewport = surface->content()->viewport();
    EXPECT_EQ(viewport->size(), QSize(180, 240)) << "portrait, centred in the padded panel";
    // Centred in the 288 square: (288 − 180) / 2 = 54 = 24 + 30 across, and (288 − 240) / 2 = 24
    // down.
    EXPECT_EQ(viewport->mapTo(surface->panel(), QPoint()), QPoint(24 + 30, 24));
    EXPECT_EQ(viewport->closeOpacity(), 0) << "controls hidden away from the viewport";
    EXPECT_FALSE(surface->panel()->isActiveWindow()) << "shown without taking the focus";

    for (int i = 0; i < 4; ++i) cameras->play("cam");
    ASSERT_TRUE(pumpUntil([&] {
        const QImage shot = shotOf(surface->panel());
        // The viewport spans y 24 to 263, so its top third ends near y 104. The sample starts at y
        // 150, in the orange part, where red is about 0xe0 = 224 and passes 180; the dark band's
        // 64 would not.
        return ui::testsupport::meanColor(shot, QRect(84, 150, 120, 80)).red() > 180;
    })) << "the live picture";
    const QPoint inside = viewport->mapToGlobal(QPoint(90, 120));
    desktop.movePointer(inside.x(), inside.y());
    ASSERT_TRUE(pumpUntil([&] { return viewport->isHovered(); }, 5s));
    EXPECT_DOUBLE_EQ(viewport->closeOpacity(), 0.3);
    EXPECT_DOUBLE_EQ(viewport->rotateOpacity(), 0.3);
    const QPoint onClose = viewport->closeButton()->mapToGlobal(viewport->closeButton()->rect().center());
    desktop.movePointer(onClose.x(), onClose.y());
    // Both controls rest at 0.3 while the pointer is over the viewport, and only the one under the
    // pointer goes to 1. closeOpacity() is the target; shownCloseOpacity() below is the eased
    // value on its way there.
    ASSERT_TRUE(pumpUntil([&] { return viewport->closeOpacity() == 1; }, 5s));
    EXPECT_DOUBLE_EQ(viewport->rotateOpacity(), 0.3);
    ASSERT_TRUE(pumpUntil([&] { return viewport->shownCloseOpacity() == 1; }, 5s)) << "eased there";
    ui::testsupport::saveShotIn("COMPOSER_OUTPUT", shotOf(surface->panel()), "camera-pip-portrait.png");
    const QRect frame = surface->panel()->geometry().adjusted(-20, -20, 20, 20);
    // Window 0 is the whole screen, so this picture includes what lies behind the panel's
    // transparent parts.
    const QImage onDesktop = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    ui::testsupport::saveShotIn("COMPOSER_OUTPUT", onDesktop, "camera-pip-on-desktop.png");
    // The grab starts 20 pixels outside the panel, so (22, 22) is 2 pixels inside its corner,
    // where the rounding leaves the backdrop visible.
    const QColor corner = ui::testsupport::meanColor(onDesktop.convertToFormat(QImage::Format_RGB32), QRect(22, 22, 10, 10));
    EXPECT_NEAR(corner.green(), 0xc8, 8) << "the desktop shows around the rounded picture, no black square";
    desktop.destroyWindow(backdrop);
}

TEST_F(CameraPictureInPictureTest, TwoRotationsEndInPortraitWithTheBlurHeldOnTheClock) {
    cameraOn(true);
    ASSERT_TRUE(pumpUntil([&] { return panelShown(); }));
    for (int i = 0; i < 4; ++i) cameras->play("cam");
    auto* viewport = surface->content()->viewport();

    click(viewport->rotateButton());
    ASSERT_TRUE(pumpUntil([&] { return surface->state()->landscape(); }, 5s));
    h->main->runUntilIdle();  // the un-blurring task starts its wait
    EXPECT_TRUE(viewport->isBlurring());
    ASSERT_TRUE(pumpUntil([&] { return viewport->shownBlurOpacity() == 1; }, 5s)) << "the blur sets in over 0.1 s";
    ui::testsupport::saveShotIn("COMPOSER_OUTPUT", shotOf(surface->panel()), "camera-pip-landscape-blurred.png");
    EXPECT_EQ(surface->content()->viewport()->size(), QSize(240, 180));
    // 299 ms and then 1 ms put the end of the blur at exactly 300 ms on the harness clock. The
    // opacity that follows is awaited in real time.
    h->advance(299ms);
    EXPECT_TRUE(viewport->isBlurring()) << "held 0.3 s after the press";
    h->advance(1ms);
    EXPECT_FALSE(viewport->isBlurring());
    ASSERT_TRUE(pumpUntil([&] { return viewport->shownBlurOpacity() == 0; }, 5s)) << "the blur clears over 0.25 s";
    // A condition that stays false turns pumpUntil into a plain 100 ms wait, so its result is
    // ignored.
    pumpUntil([] { return false; }, 100ms);
    ui::testsupport::saveShotIn("COMPOSER_OUTPUT", shotOf(surface->panel()), "camera-pip-landscape.png");

    click(viewport->rotateButton());
    ASSERT_TRUE(pumpUntil([&] { return !surface->state()->landscape(); }, 5s));
    EXPECT_EQ(viewport->size(), QSize(180, 240));
    // The un-blurring task must have begun its wait before the clock is advanced; otherwise the
    // 300 ms would pass before there is a delay to end.
    h->main->runUntilIdle();
    EXPECT_TRUE(viewport->isBlurring());
    h->advance(300ms);
    EXPECT_FALSE(viewport->isBlurring());
}

TEST_F(CameraPictureInPictureTest, CloseTurnsTheCameraOffAndTheNextShowingIsTopRightInPortrait) {
    cameraOn(true);
    ASSERT_TRUE(pumpUntil([&] { return panelShown(); }));
    // Set directly, without the rotate button, so that the return to portrait after closing is a
    // visible change.
    surface->state()->setLandscape(true);
    click(surface->content()->viewport()->closeButton());
    ASSERT_TRUE(pumpUntil([&] { return !panelShown() && !cameraModel().isActive(); }));
    EXPECT_FALSE(surface->state()->landscape()) << "back in portrait";

    // Moved away by the user while shown; the next showing places it again.
    cameraOn(true);
    ASSERT_TRUE(pumpUntil([&] { return panelShown(); }));
    // Away from the top right, so the final geometry check can pass only if the panel is placed
    // anew.
    surface->panel()->move(100, 300);
    cameraOn(false);
    ASSERT_TRUE(pumpUntil([&] { return !panelShown(); }));
    cameraOn(true);
    ASSERT_TRUE(pumpUntil([&] { return panelShown(); }));
    EXPECT_EQ(surface->panel()->geometry(), topRight());
}

TEST_F(CameraPictureInPictureTest, LeavingTheSessionHidesThePanelWhileTheCameraStillRuns) {
    cameraOn(true);
    ASSERT_TRUE(pumpUntil([&] { return panelShown(); }));
    // Changes the phase alone and leaves the camera untouched, which separates the panel's life
    // from the camera's. TearDown stops the capture afterwards.
    h->coordinator->setPhase(AppPhase::idle());
    pumpUntil([] { return false; }, 50ms);
    EXPECT_FALSE(surface->isObserving());
    EXPECT_EQ(surface->panel(), nullptr) << "dropped; the next active session builds a new one";
    EXPECT_TRUE(cameraModel().isActive());
}

}  // namespace
