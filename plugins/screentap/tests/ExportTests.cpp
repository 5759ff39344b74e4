// The ScreenCapture_ exports as the renderer calls them, with the fake
// camera behind them and no X display (the display tests run on Xvfb).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "plugins/screentap/ScreenCapture.h"
#include "plugins/screentap/VideoDeviceSource.h"
#include "plugins/testing/ExportedSymbols.h"
#include "TestSupport.h"

namespace screentap {
namespace {

std::atomic<int> g_frames{0};
std::atomic<int> g_faceReports{0};
void countFrame(const uint8_t*, uint64_t, int32_t, int32_t) { ++g_frames; }
void countFaces(const FaceDetectionList*) { ++g_faceReports; }
// A renderer that tears the capture down from inside its frame callback.
void stopFromCallback(const uint8_t*, uint64_t, int32_t, int32_t) {
    ScreenCapture_Stop();
    ScreenCapture_Shutdown();
    ++g_frames;
}

class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("DISPLAY");  // no X server: the display part fails at once
        ScreenCapture_SetDebugCallback(nullptr);
        testing::DebugLines::install();
        g_frames = 0;
        g_faceReports = 0;
        setVideoDeviceSourceFactory([] {
            std::vector<uint8_t> gray(64 * 48 * 4, 90);
            return makeFakeVideoSource({
                FakeCamera{{"fake:0", "Front Camera"}, 64, 48, {gray}, 5, std::nullopt},
                FakeCamera{{"fake:1", "Caméra USB"}, 64, 48, {gray}, 5, std::nullopt},
            });
        });
        ScreenCapture_EnableDisplayCapture(1);
        ScreenCapture_EnableWebcamCapture(0);
    }
    void TearDown() override {
        ScreenCapture_Shutdown();
        setVideoDeviceSourceFactory(nullptr);
    }
};

TEST_F(Exports, StartResultsFollowWhatReallyStarted) {
    EXPECT_EQ(ScreenCapture_Start(), 1);  // not initialised
    EXPECT_EQ(ScreenCapture_CaptureImmediate(), 1);
    EXPECT_EQ(ScreenCapture_SetWebcamDevice(nullptr), 1);
    ScreenCapture_Stop();  // harmless before initialisation
    ASSERT_EQ(ScreenCapture_Initialize(countFrame, 100, 640, 480, 85), 0);

    // No display: nothing starts.
    EXPECT_EQ(ScreenCapture_Start(), 3);
    EXPECT_EQ(ScreenCapture_IsCapturing(), 0);
    EXPECT_TRUE(testing::DebugLines::contains("ScreenCapture_Start: display capture failed"));

    // Nothing asked for: capturing, with nothing running.
    ScreenCapture_EnableDisplayCapture(0);
    EXPECT_EQ(ScreenCapture_Start(), 0);
    EXPECT_EQ(ScreenCapture_IsCapturing(), 1);
    EXPECT_EQ(ScreenCapture_Start(), 2);
    ScreenCapture_Stop();
    EXPECT_EQ(ScreenCapture_IsCapturing(), 0);

    // The webcam alone, and it really runs.
    ScreenCapture_EnableWebcamCapture(1);
    EXPECT_EQ(ScreenCapture_Start(), 0);
    EXPECT_EQ(ScreenCapture_IsWebcamCapturing(), 1);
    ScreenCapture_Stop();
    EXPECT_EQ(ScreenCapture_IsWebcamCapturing(), 0);
    EXPECT_EQ(ScreenCapture_CaptureImmediate(), 0);
}

TEST_F(Exports, AWebcamThatCannotStartIsNoSuccess) {
    setVideoDeviceSourceFactory([] { return makeFakeVideoSource({}); });
    ASSERT_EQ(ScreenCapture_Initialize(countFrame, 100, 640, 480, 85), 0);
    ScreenCapture_EnableDisplayCapture(0);
    ScreenCapture_EnableWebcamCapture(1);
    EXPECT_EQ(ScreenCapture_IsWebcamAvailable(), 0);
    EXPECT_EQ(ScreenCapture_Start(), 3);
    EXPECT_EQ(ScreenCapture_IsCapturing(), 0);
}

TEST_F(Exports, InitialiseOnceKeepsTheFirstSettings) {
    ASSERT_EQ(ScreenCapture_Initialize(countFrame, 250, 320, 240, 70), 0);
    ASSERT_EQ(ScreenCapture_Initialize(nullptr, 1, 16, 16, 1), 0);
    EXPECT_EQ(testing::DebugLines::count("ScreenCapture initialized (delay=250ms, 320x240, q=70)"), 1u);
    EXPECT_EQ(testing::DebugLines::count("ScreenCapture initialized"), 1u);
    // Out-of-range numbers are clamped, and said so.
    ScreenCapture_Shutdown();
    ASSERT_EQ(ScreenCapture_Initialize(countFrame, -20, 0, 100000, 300), 0);
    EXPECT_EQ(testing::DebugLines::count("out of range"), 4u);
}

TEST_F(Exports, CamerasByIndexAndName) {
    ASSERT_EQ(ScreenCapture_Initialize(countFrame, 100, 640, 480, 85), 0);
    EXPECT_EQ(ScreenCapture_GetWebcamCount(), 2);
    EXPECT_EQ(ScreenCapture_IsWebcamAvailable(), 1);
    char16_t name[32];
    struct Case {
        int32_t index;
        int32_t capacity;
        int32_t result;
        std::u16string text;
    };
    const Case cases[] = {
        {0, 32, 13, u"Front Camera"}, {1, 32, 11, u"Caméra USB"}, {0, 1, 1, u""},  {0, 6, 6, u"Front"},
        {-1, 32, 0, u"#"},            {2, 32, 0, u"#"},            {0, 0, 0, u"#"}, {0, -3, 0, u"#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + "/" + std::to_string(c.capacity));
        std::fill(std::begin(name), std::end(name), u'#');
        name[1] = 0;
        EXPECT_EQ(ScreenCapture_GetWebcamName(c.index, name, c.capacity), c.result);
        EXPECT_EQ(std::u16string(name), c.text);
    }
    EXPECT_EQ(ScreenCapture_GetWebcamName(0, nullptr, 32), 0);

    EXPECT_EQ(ScreenCapture_SetWebcamDevice(u"No Such Camera"), 2);
    EXPECT_EQ(ScreenCapture_SetWebcamDevice(u"Caméra USB"), 0);
    EXPECT_EQ(ScreenCapture_IsWebcamCapturing(), 0);  // chosen, not started
    ScreenCapture_EnableWebcamCapture(1);
    EXPECT_EQ(ScreenCapture_IsWebcamCapturing(), 1);
    EXPECT_EQ(ScreenCapture_SetWebcamDevice(u"Caméra USB"), 0);
    EXPECT_EQ(ScreenCapture_IsWebcamCapturing(), 1);
    EXPECT_TRUE(testing::DebugLines::contains("Webcam capture started: Caméra USB"));
    // A bad UTF-16 name is read safely and matches nothing.
    const char16_t broken[] = {u'C', char16_t(0xD800), 0};
    EXPECT_EQ(ScreenCapture_SetWebcamDevice(broken), 2);
}

TEST_F(Exports, FaceTrackingOnAMissingCameraSaysSoAndReportsNothing) {
    ASSERT_EQ(ScreenCapture_Initialize(countFrame, 100, 640, 480, 85), 0);
    ScreenCapture_SetFaceTrackerCallback(countFaces);
    ScreenCapture_SetFaceTrackingCamera(u"Gone Camera");
    ScreenCapture_EnableFaceTracking(1);
    EXPECT_EQ(ScreenCapture_IsFaceTrackingEnabled(), 1);
    EXPECT_TRUE(testing::DebugLines::contains("Face tracking: camera not found: Gone Camera"));
    ScreenCapture_EnableFaceTracking(0);
    EXPECT_EQ(ScreenCapture_IsFaceTrackingEnabled(), 0);

    // Its stored name cleared, the default camera is used and reports come.
    ScreenCapture_SetFaceTrackingCamera(nullptr);
    ScreenCapture_SetFaceTrackingDelay(0);
    ScreenCapture_EnableFaceTracking(1);
    EXPECT_TRUE(testing::eventually([] { return g_faceReports.load() >= 2; }));
    EXPECT_TRUE(testing::DebugLines::contains("Face tracking started on: Front Camera"));
    EXPECT_EQ(g_faceReports.load() >= 2 && g_faceReports.load() > 0, true);
    ScreenCapture_EnableFaceTracking(0);
}

TEST_F(Exports, TearingDownFromInsideACallbackIsRefused) {
    ASSERT_EQ(ScreenCapture_Initialize(countFrame, 100, 640, 480, 85), 0);
    ScreenCapture_SetWebcamCallback(stopFromCallback);
    ScreenCapture_SetWebcamDelay(0);
    ScreenCapture_EnableWebcamCapture(1);
    ASSERT_TRUE(testing::eventually([] { return g_frames.load() >= 2; }));
    EXPECT_TRUE(testing::DebugLines::contains("ScreenCapture_Stop refused: called from inside a callback"));
    EXPECT_TRUE(testing::DebugLines::contains("ScreenCapture_Shutdown refused: called from inside a callback"));
    EXPECT_EQ(ScreenCapture_IsWebcamCapturing(), 1);
    ScreenCapture_Stop();  // from the renderer's own thread it works
    EXPECT_EQ(ScreenCapture_IsWebcamCapturing(), 0);
}

TEST_F(Exports, ForegroundWindowWithoutADisplay) {
    EXPECT_EQ(ScreenCapture_GetCurrentForegroundWindow(nullptr), -1);
    ForegroundWindowInfo info;
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(ScreenCapture_GetCurrentForegroundWindow(&info), -1);
    for (char16_t unit : info.name) ASSERT_EQ(unit, 0);
    EXPECT_EQ(ScreenCapture_IsDisplayAvailable(), 1);
    ScreenCapture_EnableCursorIndicator(1);
    EXPECT_EQ(ScreenCapture_IsCursorIndicatorEnabled(), 1);
    ScreenCapture_EnableCursorIndicator(0);
    EXPECT_EQ(ScreenCapture_IsWindowFocusMonitoringEnabled(), 0);
}

TEST_F(Exports, FocusMonitoringWithoutAnXServerEndsAndSaysSo) {
    ASSERT_EQ(ScreenCapture_Initialize(countFrame, 100, 640, 480, 85), 0);
    ScreenCapture_EnableWindowFocusMonitoring(1);
    EXPECT_TRUE(testing::eventually([] { return ScreenCapture_IsWindowFocusMonitoringEnabled() == 0; }));
    EXPECT_TRUE(testing::DebugLines::contains("Window focus monitoring: cannot connect to the X server"));
    // It tries again when asked again.
    ScreenCapture_EnableWindowFocusMonitoring(1);
    EXPECT_TRUE(testing::eventually(
        [] { return testing::DebugLines::count("Window focus monitoring: cannot connect to the X server") == 2; }));
    ScreenCapture_EnableWindowFocusMonitoring(0);
}

TEST(ScreenTapLibrary, ExportsExactlyTheScreenCaptureFamily) {
    const std::set<std::string> expected = {
        "ScreenCapture_Initialize", "ScreenCapture_Shutdown", "ScreenCapture_Start", "ScreenCapture_Stop",
        "ScreenCapture_IsCapturing", "ScreenCapture_SetDelay", "ScreenCapture_SetOutputResolution",
        "ScreenCapture_SetJpegQuality", "ScreenCapture_IsDisplayAvailable", "ScreenCapture_EnableDisplayCapture",
        "ScreenCapture_SetWebcamCallback", "ScreenCapture_EnableWebcamCapture", "ScreenCapture_IsWebcamCapturing",
        "ScreenCapture_SetWebcamDelay", "ScreenCapture_SetWebcamOutputResolution",
        "ScreenCapture_SetWebcamJpegQuality", "ScreenCapture_IsWebcamAvailable", "ScreenCapture_GetWebcamCount",
        "ScreenCapture_GetWebcamName", "ScreenCapture_SetWebcamDevice", "ScreenCapture_SetFaceTrackingCamera",
        "ScreenCapture_SetFaceTrackingDelay", "ScreenCapture_SetFaceTrackerCallback",
        "ScreenCapture_EnableFaceTracking", "ScreenCapture_IsFaceTrackingEnabled",
        "ScreenCapture_SetWindowFocusCallback", "ScreenCapture_EnableWindowFocusMonitoring",
        "ScreenCapture_IsWindowFocusMonitoringEnabled", "ScreenCapture_GetCurrentForegroundWindow",
        "ScreenCapture_EnableCursorIndicator", "ScreenCapture_IsCursorIndicatorEnabled",
        "ScreenCapture_CaptureImmediate", "ScreenCapture_SetDebugCallback",
    };
    EXPECT_EQ(expected.size(), 33u);
    EXPECT_EQ(plugins::testing::exportedSymbols(SCREENTAP_LIBRARY), expected);
}

}  // namespace
}  // namespace screentap
