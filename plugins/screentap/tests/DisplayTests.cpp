// Display capture on Xvfb (1920 x 1080 x 24), through the exports as the
// renderer calls them: a known picture on the root window, read back from
// the decoded JPEG by block means.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <future>
#include <mutex>
#include <vector>

#include "plugins/screentap/DisplayCapture.h"
#include "plugins/screentap/ScreenCapture.h"
#include "plugins/screentap/WindowFocus.h"
#include "TestSupport.h"
#include "XSession.h"

namespace screentap {
namespace {

using Clock = std::chrono::steady_clock;

// Every frame the display delivers: when, and the last one decoded.
class Frames {
public:
    static Frames& shared() {
        static Frames frames;
        return frames;
    }
    static void receive(const uint8_t* jpeg, uint64_t length, int32_t width, int32_t height) {
        auto image = testing::decodeJpeg(jpeg, length);
        Frames& f = shared();
        std::lock_guard lock(f.mutex_);
        if (image.width != width || image.height != height) ++f.mislabelled_;
        f.last_ = std::move(image);
        f.times_.push_back(Clock::now());
        f.arrived_.notify_all();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        times_.clear();
        last_ = {};
        mislabelled_ = 0;
    }
    // Waits (bounded) until `count` frames have come; false when they did not.
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return times_.size() >= count; });
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return times_.size();
    }
    std::vector<Clock::time_point> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }
    testing::Decoded last() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    int mislabelled() {
        std::lock_guard lock(mutex_);
        return mislabelled_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Clock::time_point> times_;
    testing::Decoded last_;
    int mislabelled_ = 0;
};

// Within 30 of `bgr` in every channel, over the block.
void expectColour(const testing::Decoded& image, int x0, int y0, int x1, int y1, const int (&bgr)[3],
                  const char* where) {
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(testing::blockMean(image, x0, y0, x1, y1, channel), bgr[channel], 30)
            << where << " channel " << channel << " of a " << image.width << "x" << image.height << " frame";
    }
}

// The quadrants, stretched over the whole frame: their centres and their
// outer corners (black there if the picture were letterboxed).
void expectQuadrants(const testing::Decoded& image) {
    ASSERT_FALSE(image.bgra.empty());
    const int w = image.width, h = image.height;
    const int red[3] = {0, 0, 255}, green[3] = {0, 255, 0}, blue[3] = {255, 0, 0}, white[3] = {255, 255, 255};
    const int mx = w / 16, my = h / 16;  // block half-size and corner inset
    expectColour(image, w / 4 - mx, h / 4 - my, w / 4 + mx, h / 4 + my, red, "top left");
    expectColour(image, 3 * w / 4 - mx, h / 4 - my, 3 * w / 4 + mx, h / 4 + my, green, "top right");
    expectColour(image, w / 4 - mx, 3 * h / 4 - my, w / 4 + mx, 3 * h / 4 + my, blue, "bottom left");
    expectColour(image, 3 * w / 4 - mx, 3 * h / 4 - my, 3 * w / 4 + mx, 3 * h / 4 + my, white, "bottom right");
    expectColour(image, w / 100, h / 100, mx, my, red, "top left corner");
    expectColour(image, w - mx, h - my, w - w / 100, h - h / 100, white, "bottom right corner");
}

class Display : public ::testing::Test {
protected:
    void SetUp() override {
        testing::DebugLines::install();
        Frames::shared().clear();
        x.paintRoot(testing::quadrants(x.screen->width_in_pixels, x.screen->height_in_pixels));
    }
    void TearDown() override { ScreenCapture_Shutdown(); }

    void start(int32_t delayMs, int32_t width, int32_t height, bool cursor = false) {
        ASSERT_EQ(ScreenCapture_Initialize(&Frames::receive, delayMs, width, height, 85), 0);
        ScreenCapture_EnableWebcamCapture(0);
        ScreenCapture_EnableDisplayCapture(1);
        ScreenCapture_EnableCursorIndicator(cursor ? 1 : 0);
        ASSERT_EQ(ScreenCapture_Start(), 0);
    }

    testing::XSession& x = testing::XSession::shared();
};

TEST_F(Display, TheScreenArrivesStretchedToEveryOutputSize) {
    struct Size {
        int32_t width, height;
    };
    for (const Size size : {Size{640, 480}, Size{1280, 720}, Size{1920, 1080}, Size{320, 240}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Frames::shared().clear();
        start(1000, size.width, size.height);
        ASSERT_TRUE(Frames::shared().waitFor(1));
        const auto image = Frames::shared().last();
        EXPECT_EQ(image.width, size.width);
        EXPECT_EQ(image.height, size.height);
        expectQuadrants(image);
        EXPECT_EQ(Frames::shared().mislabelled(), 0);
        ScreenCapture_Shutdown();
    }
    EXPECT_TRUE(testing::DebugLines::contains("Display capture started (1280x720)"));
}

TEST_F(Display, TheCursorIsDrawnOnlyWhenAsked) {
    // Over the middle of the red quadrant; (160, 120) in a 640 x 480 frame.
    xcb_warp_pointer(x.connection, XCB_WINDOW_NONE, x.root, 0, 0, 0, 0, 480, 270);
    x.sync();
    for (const bool cursor : {false, true}) {
        SCOPED_TRACE(cursor ? "with cursor" : "without cursor");
        Frames::shared().clear();
        start(1000, 640, 480, cursor);
        ASSERT_TRUE(Frames::shared().waitFor(1));
        const auto image = Frames::shared().last();
        ASSERT_EQ(image.width, 640);
        int largest = 0;  // the largest step away from red around the pointer
        for (int py = 110; py < 135; ++py) {
            for (int px = 150; px < 175; ++px) {
                const uint8_t* p = &image.bgra[(static_cast<size_t>(py) * image.width + px) * 4];
                largest = std::max({largest, int(p[0]), int(p[1]), 255 - int(p[2])});
            }
        }
        if (cursor) {
            EXPECT_GT(largest, 100);
        } else {
            EXPECT_LT(largest, 40);
        }
        ScreenCapture_Shutdown();
    }
}

// The grab comes in bands of rows; the pointer, moved down a row or a few at a
// time, stands across the edge of two bands at some of these places and is
// drawn whole at every one: as tall, and as far from its hot spot.
TEST_F(Display, TheCursorIsDrawnWholeWhereverItStands) {
    start(60'000, 1920, 1080, true);
    ASSERT_TRUE(Frames::shared().waitFor(1));  // the first frame, taken at the start
    int firstTop = 0, firstHeight = 0;
    for (int pointerY = 250; pointerY <= 294; pointerY += 4) {
        SCOPED_TRACE(pointerY);
        xcb_warp_pointer(x.connection, XCB_WINDOW_NONE, x.root, 0, 0, 0, 0, 480, static_cast<int16_t>(pointerY));
        x.sync();
        const size_t before = Frames::shared().count();
        ScreenCapture_CaptureImmediate();
        ASSERT_TRUE(Frames::shared().waitFor(before + 1));
        const auto image = Frames::shared().last();
        ASSERT_EQ(image.width, 1920);
        int top = -1, bottom = -1;  // the rows around the pointer that are far from red
        for (int py = pointerY - 40; py < pointerY + 40; ++py) {
            for (int px = 440; px < 520; ++px) {
                const uint8_t* p = &image.bgra[(static_cast<size_t>(py) * image.width + px) * 4];
                if (std::max({int(p[0]), int(p[1]), 255 - int(p[2])}) > 100) {
                    if (top < 0) top = py;
                    bottom = py;
                    break;
                }
            }
        }
        ASSERT_GE(top, 0) << "no cursor";
        if (pointerY == 250) {
            firstTop = top - pointerY;
            firstHeight = bottom - top;
            continue;
        }
        // The JPEG's blocks blur its edges by a row or two.
        EXPECT_NEAR(top - pointerY, firstTop, 2);
        EXPECT_NEAR(bottom - top, firstHeight, 3);
    }
}

TEST_F(Display, FramesKeepTheirInterval) {
    start(300, 320, 240);
    ASSERT_TRUE(Frames::shared().waitFor(6));
    const auto times = Frames::shared().times();
    // Frames pass at the grab and arrive after their encoding, whose time
    // varies (the first one also starts the encoder): the mean gap after the
    // first is held to the interval, with room for that.
    const auto mean = (times[5] - times[1]) / 4;
    EXPECT_GE(mean, std::chrono::milliseconds(240));
}

TEST_F(Display, AnImmediateCaptureDeliversOneFrameEvenWhenFramesAreOff) {
    // The first frame comes at once; the next one would be a minute away.
    start(60'000, 320, 240);
    ASSERT_TRUE(Frames::shared().waitFor(1));
    ScreenCapture_EnableDisplayCapture(0);
    for (size_t expected : {2u, 3u}) {
        EXPECT_EQ(ScreenCapture_CaptureImmediate(), 0);
        ASSERT_TRUE(Frames::shared().waitFor(expected));
        EXPECT_EQ(Frames::shared().count(), expected);
    }
    expectQuadrants(Frames::shared().last());
}

// Both X threads on a server of their own that goes away under them.
// Small frames 50 times a second into Frames; `started` hears the completion.
void startSmall(DisplayCapture& display, std::promise<bool>& started) {
    display.callback = &Frames::receive;
    display.delayMs = 20;
    display.outputWidth = 64;
    display.outputHeight = 48;
    display.jpegQuality = 50;
    display.start([&started](bool ok) { started.set_value(ok); });
}

// On a Wayland session the X server (XWayland) has no picture of the
// screen: the start fails and says why, rather than sending black frames.
TEST_F(Display, OnAWaylandSessionTheDisplayIsNotCaptured) {
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    DisplayCapture display;
    std::promise<bool> started;
    startSmall(display, started);
    const bool ok = started.get_future().get();
    display.stop();
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(display.running.load());
    EXPECT_TRUE(testing::DebugLines::contains("SCShareableContent error: a Wayland session's X server has no picture of the screen"));
    EXPECT_TRUE(Frames::shared().times().empty());
}

TEST(XServerLoss, EndsDisplayCaptureAndFocusMonitoringAndSaysSo) {
    testing::DebugLines::install();
    Frames::shared().clear();
    auto server = lumora::peers::XvfbServer::start(320, 240);
    const std::string sharedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", server->display().c_str(), 1);
    {
        const testing::XSession own(server->display());
        DisplayCapture display;
        std::promise<bool> started;
        startSmall(display, started);
        ASSERT_TRUE(started.get_future().get());
        WindowFocusMonitor focus;
        focus.start();
        ASSERT_TRUE(Frames::shared().waitFor(2));
        ASSERT_TRUE(testing::eventually([&] { return own.someoneWatchesRootProperties(); }));

        server.reset();
        EXPECT_TRUE(testing::eventually([&] { return !display.running.load(); }));
        EXPECT_TRUE(testing::eventually([&] { return !focus.enabled.load(); }));
        EXPECT_TRUE(testing::DebugLines::contains("Display capture: the X connection was lost"));
        EXPECT_TRUE(testing::DebugLines::contains("Window focus monitoring: the X connection was lost"));
    }
    ::setenv("DISPLAY", sharedDisplay.c_str(), 1);
}

}  // namespace
}  // namespace screentap
