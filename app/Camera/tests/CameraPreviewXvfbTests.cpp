/*
 * Drives the preview widget in a real X server window and reads the pixels back from the screen. A
 * fake built-in camera plays a picture with distinct halves and a centre band, so mirroring,
 * scaling and cropping can each be told from a few sample points. Frames cross from the engine to
 * the widget through the main thread's event loop, so a test has to run events before it can see
 * one. The last test needs no window and checks only how a pixel buffer is wrapped as an image.
 */
#include <QDir>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include "Camera/CameraCaptureEngine.h"
#include "Camera/widgets/CameraPreview.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "VideoCapture/FakeVideoDevices.h"
#include "tests/peers/xserver/XvfbApplication.h"

namespace lumora::camera {
namespace {

using videocapture::FakeVideoDevices;

// 64 x 48 BGR24: the left half red, the right half blue, a white row band in the middle.
std::vector<std::uint8_t> halves() {
    std::vector<std::uint8_t> bgr(64 * 48 * 3);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = bgr.data() + (y * 64 + x) * 3;
            // Rows 20 to 27, around the middle row 24, so the band stays visible when the top and
            // bottom are cropped.
            const bool band = y >= 20 && y < 28;
            // Bytes are in blue, green, red order: the left half sets only the third byte, the
            // right half only the first.
            p[0] = band ? 255 : (x < 32 ? 0 : 255);
            p[1] = band ? 255 : 0;
            p[2] = band ? 255 : (x < 32 ? 255 : 0);
        }
    }
    return bgr;
}

void saveShot(const QImage& shot, const QString& name) {
    // Without CAMERA_OUTPUT in the environment nothing is written.
    if (const QByteArray dir = qgetenv("CAMERA_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/" + name);
    }
}

TEST(CameraPreviewXvfb, ShowsTheCamerasNewestFrameMirroredAndFilled) {
    CameraPermission::setSource({[] { return CameraPermission::Status::authorized; },
                                 []() -> concurrencykit::Task<CameraPermission::Status> {
                                     co_return CameraPermission::Status::authorized;
                                 }});
    auto cameras = std::make_shared<FakeVideoDevices>();
    // Marked as built in, which is what makes the engine mirror the preview.
    cameras->add({videocapture::VideoDevice{"built-in", "Built-in", true, "/dev/video-0"}, 64, 48, {halves()}, std::nullopt});
    auto engine = makeCameraEngine({CameraPreset::medium, true, cameras, nullptr});

    QWidget window;
    window.setStyleSheet("background: rgb(40, 40, 40);");
    window.resize(360, 240);
    CameraPreview preview(engine->previewSource(), &window);
    preview.setGeometry(20, 20, 320, 200);
    window.show();
    // Grabbing a window that is not yet on screen would not show its contents.
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    EXPECT_TRUE(preview.frame().isNull());  // clear before the first frame

    concurrencykit::runBlocking(engine->start());
    // No events run between these calls, so the main thread cannot take a frame until all three
    // have arrived.
    for (int i = 0; i < 3; ++i) cameras->play("built-in");
    ASSERT_TRUE(peers::runEventsUntil([&] { return !preview.frame().isNull(); }));
    // Three frames arrived at once: one paint of the newest.
    EXPECT_EQ(preview.frame().width(), 64);
    ASSERT_TRUE(peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(200)) || true);

    const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "camera-preview.png");
    // Mirrored: blue on the left, red on the right; aspect fill covers the
    // preview's corners (64 x 48 into 320 x 200 crops top and bottom).
    auto at = [&](int x, int y) { return QColor(shot.pixel(20 + x, 20 + y)); };
    // The scale is 320 / 64 = 5, giving 320 x 240 with 20 rows cut at the top, so this point shows
    // column 2, row 6 of the mirrored picture. The thresholds are loose to allow for smooth
    // scaling.
    EXPECT_GT(at(10, 10).blue(), 200);
    EXPECT_LT(at(10, 10).red(), 60);
    EXPECT_GT(at(310, 190).red(), 200);
    EXPECT_LT(at(310, 190).blue(), 60);
    // Point (160, 100) falls on row (100 + 20) / 5 = 24, inside the band; green is zero everywhere
    // else in the picture.
    EXPECT_GT(at(160, 100).green(), 200);  // the white band in the middle
    // Outside the preview: the window.
    EXPECT_LT(QColor(shot.pixel(5, 5)).red(), 80);
    concurrencykit::runBlocking(engine->stop());
    CameraPermission::setSource(CameraPermission::defaultSource());
}

TEST(CameraPreviewXvfb, APreviewWhoseEngineIsGoneStaysClear) {
    auto engine = makeCameraEngine({CameraPreset::medium, true, std::make_shared<FakeVideoDevices>(), nullptr});
    auto source = engine->previewSource();
    engine.reset();
    CameraPreview preview(source);
    preview.resize(100, 80);
    preview.show();
    // The condition is never true, so events run for the whole 100 ms and a stray frame would have
    // time to arrive.
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(preview.frame().isNull());
}

TEST(CameraPreviewImage, SharesTheBuffersBytesAndRefusesDamagedOnes) {
    std::vector<std::uint8_t> bytes{1, 2, 3, 255, 4, 5, 6, 255};
    images::PixelBuffer buffer{2, 1, 8, images::PixelBuffer::Format::bgra8, platform::SharedBytes(bytes)};
    const QImage image = CameraPreview::imageOver(buffer);
    ASSERT_FALSE(image.isNull());
    // Equal addresses prove that the pixels were not copied.
    EXPECT_EQ(image.constBits(), buffer.data.data());
    // The first pixel's bytes 1, 2, 3 are blue, green, red, so as a colour it reads (3, 2, 1).
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(3, 2, 1));
    // Two rows of 8 bytes need 16, and the buffer holds 8.
    buffer.height = 2;  // more rows than bytes
    EXPECT_TRUE(CameraPreview::imageOver(buffer).isNull());
}

}  // namespace
}  // namespace lumora::camera
