// The webcam object on the fake camera (no video nodes here): frames at the
// interval, face reports on the astronaut portrait, a failing device.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins/screentap/WebcamCapture.h"
#include "TestSupport.h"

namespace screentap {
namespace {

// What the callbacks saw; one instance at a time (callbacks are plain functions).
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    int frameWidth = 0;
    std::vector<FaceDetectionList> lists;
    std::vector<std::vector<FaceDetection>> faces;

    template <typename Condition>
    bool waitFor(Condition condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return condition(*this); });
    }
};
Seen* g_seen = nullptr;

void onFrame(const uint8_t* jpeg, uint64_t length, int32_t width, int32_t) {
    const auto decoded = testing::decodeJpeg(jpeg, length);
    std::lock_guard lock(g_seen->mutex);
    ++g_seen->frames;
    g_seen->frameWidth = decoded.width == width ? width : -1;
    g_seen->changed.notify_all();
}

void onFaces(const FaceDetectionList* list) {
    std::lock_guard lock(g_seen->mutex);
    g_seen->lists.push_back(*list);
    g_seen->faces.emplace_back(list->faces, list->faces + list->count);
    g_seen->changed.notify_all();
}

class Webcam : public ::testing::Test {
protected:
    void SetUp() override {
        testing::DebugLines::install();
        g_seen = &seen_;
        const auto photo = testing::astronaut();
        ASSERT_EQ(photo.width, 320);
        std::vector<uint8_t> gray(320 * 320 * 4, 128);
        cameras_ = makeFakeVideoSource({
            FakeCamera{{"fake:0", "Portrait Camera"}, 320, 320, {photo.bgra}, 5, std::nullopt},
            FakeCamera{{"fake:1", "Empty Room"}, 320, 320, {gray}, 5, std::nullopt},
            FakeCamera{{"fake:2", "Flaky Camera"}, 320, 320, {gray}, 5, 3},
        });
    }
    void TearDown() override { g_seen = nullptr; }

    Seen seen_;
    std::shared_ptr<VideoDeviceSource> cameras_;
};

TEST_F(Webcam, DeliversTheFirstFrameAtOnceThenHoldsTheInterval) {
    WebcamCapture webcam(cameras_);
    webcam.callback = onFrame;
    webcam.delayMs = 60'000;
    webcam.outputWidth = 1280;
    webcam.outputHeight = 720;
    // The face session counts the camera's frames for us.
    webcam.faceCallback = onFaces;
    webcam.faceTrackingDelayMs = 0;
    webcam.faceTrackingEnabled = true;
    const auto portrait = *cameras_->find(std::string("Portrait Camera"));
    ASSERT_TRUE(webcam.start(portrait));
    ASSERT_TRUE(webcam.startFaceTracking(portrait));
    EXPECT_TRUE(webcam.running.load());
    ASSERT_TRUE(seen_.waitFor([](Seen& s) { return s.frames >= 1 && s.lists.size() >= 5; }));
    webcam.stop();
    webcam.stopFaceTracking();
    EXPECT_FALSE(webcam.running.load());
    EXPECT_EQ(seen_.frames, 1);
    EXPECT_EQ(seen_.frameWidth, 1280);
    EXPECT_TRUE(testing::DebugLines::contains("Webcam capture started: Portrait Camera"));
    EXPECT_TRUE(testing::DebugLines::contains("Face tracking started on: Portrait Camera"));
}

TEST_F(Webcam, ReportsTheAstronautsFaceWithRisingFrameIds) {
    WebcamCapture webcam(cameras_);
    webcam.faceCallback = onFaces;
    webcam.faceTrackingDelayMs = 0;
    webcam.faceTrackingEnabled = true;
    ASSERT_TRUE(webcam.startFaceTracking(*cameras_->find(std::string("Portrait Camera"))));
    ASSERT_TRUE(seen_.waitFor([](Seen& s) { return s.lists.size() >= 3; }));
    webcam.stopFaceTracking();
    for (size_t i = 0; i < seen_.lists.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen_.lists[i].frameId, i + 1);
        EXPECT_EQ(seen_.lists[i].zero0, 0);
        EXPECT_EQ(seen_.lists[i].zero1, 0);
        EXPECT_GE(seen_.lists[i].processingMs, 0.0f);
        ASSERT_EQ(seen_.faces[i].size(), 1u);
        const FaceDetection& face = seen_.faces[i][0];
        // The portrait's face sits left of centre in the upper half; y counts from the bottom.
        EXPECT_GT(face.x, 0.2f);
        EXPECT_LT(face.x + face.width, 0.7f);
        EXPECT_GT(face.y, 0.35f);
        EXPECT_LT(face.y + face.height, 0.95f);
        EXPECT_GT(face.confidence, 0.5f);
        EXPECT_LE(face.confidence, 1.0f);
        EXPECT_EQ(face.index, 0);
        for (uint8_t byte : face.reserved) ASSERT_EQ(byte, 0);
    }
}

TEST_F(Webcam, AFrameWithoutFacesStillReports) {
    WebcamCapture webcam(cameras_);
    webcam.faceCallback = onFaces;
    webcam.faceTrackingEnabled = true;
    ASSERT_TRUE(webcam.startFaceTracking(*cameras_->find(std::string("Empty Room"))));
    ASSERT_TRUE(seen_.waitFor([](Seen& s) { return !s.lists.empty(); }));
    webcam.stopFaceTracking();
    EXPECT_EQ(seen_.lists[0].count, 0);
    EXPECT_EQ(seen_.lists[0].faces, nullptr);
    EXPECT_EQ(seen_.lists[0].frameId, 1u);
}

TEST_F(Webcam, AFailingDeviceEndsItsSession) {
    WebcamCapture webcam(cameras_);
    webcam.callback = onFrame;
    webcam.delayMs = 0;
    ASSERT_TRUE(webcam.start(*cameras_->find(std::string("Flaky Camera"))));
    ASSERT_TRUE(testing::eventually([&] { return !webcam.running.load(); }));
    // The session's thread logs the end just after it clears `running`.
    EXPECT_TRUE(testing::eventually([] { return testing::DebugLines::contains("Webcam capture ended: the fake camera failed"); }));
    webcam.stop();
}

TEST_F(Webcam, ADetectorThatCannotRunLogsAndReportsNothing) {
    WebcamCapture webcam(cameras_, "/nonexistent/cascade.xml");
    webcam.faceCallback = onFaces;
    webcam.faceTrackingEnabled = true;
    ASSERT_TRUE(webcam.startFaceTracking(*cameras_->find(std::string("Portrait Camera"))));
    ASSERT_TRUE(testing::eventually([] { return testing::DebugLines::contains("Vision error: "); }));
    webcam.stopFaceTracking();
    EXPECT_TRUE(seen_.lists.empty());
}

TEST(VideoDevices, AnUnknownCameraCannotBeOpened) {
    auto cameras = makeFakeVideoSource({});
    EXPECT_FALSE(cameras->defaultDevice());
    EXPECT_FALSE(cameras->find(std::string("anything")));
    std::string error;
    EXPECT_EQ(cameras->open(VideoDevice{"x", "x"}, 640, 480, nullptr, nullptr, error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(VideoDevices, V4L2ListsOnlyCaptureNodes) {
    auto cameras = makeV4L2DeviceSource();
    const auto devices = cameras->devices();
    if (devices.empty()) GTEST_SKIP() << "no V4L2 capture node on this machine (vivid is not loaded)";
    for (const auto& device : devices) {
        EXPECT_TRUE(device.id.starts_with("/dev/video")) << device.id;
        EXPECT_FALSE(device.name.empty());
    }
}

// Only where the vivid test driver is loaded (never in CI: no kernel modules there).
TEST(VideoDevices, VividDeliversFramesThroughLibv4l2) {
    std::shared_ptr<VideoDeviceSource> cameras = makeV4L2DeviceSource();
    std::optional<VideoDevice> vivid;
    for (const auto& device : cameras->devices()) {
        if (device.name.find("vivid") != std::string::npos) vivid = device;
    }
    if (!vivid) GTEST_SKIP() << "no vivid device (modprobe vivid to run this)";
    Seen seen;
    g_seen = &seen;
    WebcamCapture webcam(cameras);
    webcam.callback = onFrame;
    webcam.delayMs = 0;
    ASSERT_TRUE(webcam.start(*vivid));
    EXPECT_TRUE(seen.waitFor([](Seen& s) { return s.frames >= 3; }));
    webcam.stop();
    g_seen = nullptr;
}

}  // namespace
}  // namespace screentap
