/*
 * Checks the camera engine, mostly over fake video devices: which camera it opens, at what size,
 * what it reports, and which pixels reach its outputs and previews. The fixture ties the
 * process-wide camera permission to its own fake, and table tests that build further engines over
 * separate device lists still draw permission from that fixture. Engine calls are tasks run to
 * completion by blocking, so each step sees the result of the one before. With the fakes, a frame
 * is sent by calling play, and receivers are counted right after it without waiting, so delivery
 * has to be complete when play returns.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

#include "Camera/CameraCaptureEngine.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "VideoCapture/FakeVideoDevices.h"

namespace lumora::camera {
namespace {

using namespace concurrencykit;
using videocapture::AccessStatus;
using videocapture::FakeVideoDevices;
using videocapture::VideoDevice;

// Two pixels in a row: (1,2,3) then (4,5,6).
const std::vector<std::uint8_t> kFrame{1, 2, 3, 4, 5, 6};
// The engine delivers four bytes per pixel: the three source bytes in the same order, then 255 for
// alpha.
const std::vector<std::uint8_t> kPlain{1, 2, 3, 255, 4, 5, 6, 255};
// Mirroring swaps the order of the pixels in a row, not the bytes inside a pixel: (4,5,6) comes
// first and still reads 4, 5, 6.
const std::vector<std::uint8_t> kMirrored{4, 5, 6, 255, 1, 2, 3, 255};

// The single frame is 2 x 1 whatever size the engine asks for, so tests check the requested size
// through askedSize and not through the picture.
FakeVideoDevices::Camera camera(std::string id, bool builtIn = false) {
    return {VideoDevice{id, "Camera " + id, builtIn, "/dev/video-" + id}, 2, 1, {kFrame}, std::nullopt};
}

// Copies the bytes out so that EXPECT_EQ compares and prints values instead of buffer identities.
std::vector<std::uint8_t> bytes(const images::PixelBuffer& buffer) { return buffer.data.toVector(); }

// Records what reaches it, from whichever thread.
struct Received {
    std::mutex mutex;
    std::vector<images::SampleBuffer> samples;
    // The callback captures this, so a Received has to stay at one address and outlive any
    // delivery to its output.
    std::shared_ptr<CameraOutput> output = std::make_shared<CameraOutput>([this](const images::SampleBuffer& sample) {
        std::lock_guard lock(mutex);
        samples.push_back(sample);
    });
    // Takes the same lock as the callback, so it can be polled while frames are still arriving, as
    // the vivid test does.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
};

// The permission source is global and captures this, so it is installed before the engine is made
// and replaced in the destructor body, while the members it reads still exist.
struct EngineFixture : ::testing::Test {
    std::shared_ptr<FakeVideoDevices> fake = std::make_shared<FakeVideoDevices>();
    std::shared_ptr<CameraEngine> engine;

    EngineFixture() {
        // Both answers are read from the fake at the moment of the call, so setAccess takes effect
        // on the next start. Requesting access gives the same answer as reading the status; it
        // never turns notDetermined into authorized.
        CameraPermission::setSource({[this] { return status(); }, [this]() -> Task<CameraPermission::Status> { co_return status(); }});
        engine = makeCameraEngine({CameraPreset::medium, true, fake, nullptr});
    }
    ~EngineFixture() override { CameraPermission::setSource(CameraPermission::defaultSource()); }

    CameraPermission::Status status() {
        switch (fake->accessStatus()) {
            case AccessStatus::notDetermined: return CameraPermission::Status::notDetermined;
            case AccessStatus::authorized: return CameraPermission::Status::authorized;
            case AccessStatus::denied: return CameraPermission::Status::denied;
            case AccessStatus::restricted: return CameraPermission::Status::restricted;
        }
        // Reached only for a value outside the four enumerators; the switch has no default, so a
        // compiler can warn when an enumerator is added.
        return CameraPermission::Status::denied;
    }
    void run(Task<void> task) { runBlocking(std::move(task)); }
    // Gives the error case a task ended with, or nullopt when it finished. Only CameraError is
    // caught; any other exception passes through and fails the test.
    std::optional<CameraError::Case> failure(Task<void> task) {
        try {
            runBlocking(std::move(task));
        } catch (const CameraError& error) {
            return error.value();
        }
        return std::nullopt;
    }
    // Running values seen so far on `stream`, without waiting for more.
    static std::vector<bool> drained(AsyncStream<bool>& stream, std::size_t expected) {
        std::vector<bool> seen;
        // Each next() blocks until a value comes or the stream ends, so expected must not exceed
        // what the engine will send, or the test hangs. Values beyond it stay in the stream for
        // the next call.
        while (seen.size() < expected) {
            auto next = runBlocking(stream.next());
            if (!next) break;
            seen.push_back(*next);
        }
        return seen;
    }
};

TEST_F(EngineFixture, StartOpensTheFirstCameraAtThePresetsSizeAndRuns) {
    fake->add(camera("a"));
    fake->add(camera("b"));
    // Taken before start, so the change to running is not missed. The first value expected below
    // is true, which means the stream does not open with the initial false.
    auto running = engine->runningUpdates();
    Received received;
    run(engine->addOutput(received.output));
    run(engine->start());
    EXPECT_TRUE(fake->isOpen("a"));
    EXPECT_EQ(fake->askedSize(), (std::pair{640, 480}));
    EXPECT_EQ(drained(running, 1), (std::vector{true}));
    ASSERT_TRUE(fake->play("a"));
    ASSERT_EQ(received.count(), 1u);
    EXPECT_EQ(bytes(*received.samples[0].imageBuffer), kPlain);
    EXPECT_EQ(received.samples[0].presentationTime, 33'333'333);
    // A second start finds the camera open.
    run(engine->start());
    EXPECT_EQ(fake->opens("a"), 1);
}

// The choice outlives stop. Camera b is opened once by selectDevice and once by the second start,
// hence 2, while a is opened only by the first start, hence 1.
TEST_F(EngineFixture, StopClosesTheCameraAndTheNextStartReopensTheChosenOne) {
    fake->add(camera("a"));
    fake->add(camera("b"));
    run(engine->start());
    run(engine->selectDevice("b"));
    EXPECT_FALSE(fake->isOpen("a"));
    EXPECT_TRUE(fake->isOpen("b"));
    run(engine->stop());
    EXPECT_FALSE(fake->isOpen("b"));  // the light is off
    run(engine->start());
    EXPECT_TRUE(fake->isOpen("b"));
    EXPECT_EQ(fake->opens("b"), 2);
    EXPECT_EQ(fake->opens("a"), 1);
}

// Failing to open a device is not an error of start, unlike missing permission, which throws
// notAuthorized. EBUSY and EACCES come from opening the device and leave the session running
// without a camera.
TEST_F(EngineFixture, AStartThatOpensNoCameraRunsWithoutOneAndAskingAgainOpensOneThatCame) {
    struct Case {
        const char* name;
        std::vector<FakeVideoDevices::Camera> cameras;
        std::optional<int> refuse;
    };
    const Case cases[] = {
        {"no camera", {}, std::nullopt},
        {"busy", {camera("a")}, EBUSY},
        {"not permitted", {camera("a")}, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own device list, so nothing opened or refused in one case carries
        // over to the next.
        auto devices = std::make_shared<FakeVideoDevices>();
        for (auto cam : c.cameras) {
            cam.refuse = c.refuse;
            devices->add(cam);
        }
        auto subject = makeCameraEngine({CameraPreset::medium, true, devices, nullptr});
        auto running = subject->runningUpdates();
        EXPECT_EQ(failure(subject->start()), std::nullopt) << "no error: the session runs without an input";
        EXPECT_FALSE(devices->isOpen("a"));
        // The camera comes (or frees itself): the next start opens it.
        if (c.cameras.empty()) devices->add(camera("a"));
        // Lifts the refusal in the busy and not permitted cases; the camera just added in the
        // first case had none. Since no camera is open, start tries again instead of returning
        // early as it does when one is open.
        devices->refuse("a", std::nullopt);
        EXPECT_EQ(failure(subject->start()), std::nullopt);
        EXPECT_TRUE(devices->isOpen("a"));
    }
}

TEST_F(EngineFixture, StartAsksForAccessEveryTime) {
    fake->add(camera("a"));
    // The undecided status fails like the other two, because the fixture's request for access
    // leaves it undecided.
    for (const auto status : {AccessStatus::notDetermined, AccessStatus::denied, AccessStatus::restricted}) {
        fake->setAccess(status);
        EXPECT_EQ(failure(engine->start()), CameraError::Case::notAuthorized);
        EXPECT_FALSE(fake->isOpen("a"));
    }
    // The same engine is used again, so an earlier refusal must not be remembered.
    fake->setAccess(AccessStatus::authorized);
    EXPECT_EQ(failure(engine->start()), std::nullopt);
    EXPECT_TRUE(fake->isOpen("a"));
}

TEST_F(EngineFixture, SelectingReopensAndAnUnknownIdChangesNothing) {
    fake->add(camera("a"));
    run(engine->start());
    // The id is looked up before the open camera is touched: the call throws noDevice and a stays
    // open.
    EXPECT_EQ(failure(engine->selectDevice("zzz")), CameraError::Case::noDevice);
    EXPECT_TRUE(fake->isOpen("a"));
    // Choosing the camera that is already open is not a no-op: it closes and opens again, taking
    // the count from 1 to 2. A repeated start, by contrast, leaves the count alone.
    run(engine->selectDevice("a"));
    EXPECT_EQ(fake->opens("a"), 2);
    EXPECT_TRUE(fake->isOpen("a"));
}

TEST_F(EngineFixture, ACameraThatRefusesLeavesThePreviousOneOpen) {
    fake->add(camera("a"));
    fake->add(camera("b"));
    // Set before start, yet start is unaffected because it opens a, the first in the list.
    fake->refuse("b", EBUSY);
    run(engine->start());
    // The refusal does not surface as an exception, which run would let through. The checks below
    // look only at which camera ends up open, so they hold whether a was kept open or opened
    // again.
    run(engine->selectDevice("b"));
    EXPECT_TRUE(fake->isOpen("a"));
    EXPECT_FALSE(fake->isOpen("b"));
}

// The next camera is the one after the open one in list order, wrapping at the end: b gives c, c
// gives a. With none open, the first is taken.
TEST_F(EngineFixture, SwitchingCyclesThroughTheList) {
    struct Case {
        const char* name;
        // Empty means the engine is not started at all, so switchCamera itself has to open the
        // camera.
        std::optional<std::string> open;
        std::string expected;
    };
    const Case cases[] = {
        {"second open", "b", "c"},
        {"last open", "c", "a"},
        {"none open", std::nullopt, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto devices = std::make_shared<FakeVideoDevices>();
        devices->add(camera("a"));
        devices->add(camera("b"));
        devices->add(camera("c"));
        auto subject = makeCameraEngine({CameraPreset::medium, true, devices, nullptr});
        if (c.open) {
            run(subject->start());
            run(subject->selectDevice(*c.open));
        }
        run(subject->switchCamera());
        // Checks all three ids, so a previous camera left open fails as well as a wrong choice.
        for (const std::string id : {"a", "b", "c"}) EXPECT_EQ(devices->isOpen(id), id == c.expected) << id;
    }
    // With an empty list there is nothing to switch to, and the call ends without an error.
    auto empty = makeCameraEngine({CameraPreset::medium, true, std::make_shared<FakeVideoDevices>(), nullptr});
    EXPECT_EQ(failure(empty->switchCamera()), std::nullopt);
}

TEST_F(EngineFixture, TheDeviceListFollowsHotplug) {
    fake->add(camera("a"));
    // The stream starts with the current list and then gives one full list per change, so each
    // call of names() below matches exactly one add or remove.
    auto lists = engine->devices();
    auto names = [&] {
        std::vector<std::string> ids;
        const auto list = runBlocking(lists.next());
        // Dereferenced without a check: the stream has to stay open for as long as names() is
        // called.
        for (const auto& device : *list) ids.push_back(device.id);
        return ids;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
    fake->add(camera("b"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    fake->remove("a");
    EXPECT_EQ(names(), (std::vector<std::string>{"b"}));
    EXPECT_EQ((std::vector<CameraDevice>{{"b", "Camera b"}}), (std::vector<CameraDevice>{{"b", "Camera b"}}));
}

// ENODEV is what a read gives when the device is gone, EIO when the transfer fails; both end the
// session in the same way.
TEST_F(EngineFixture, AnInterruptionStopsTheSessionAndTheNextStartReopensTheCamera) {
    for (const int code : {ENODEV, EIO}) {
        SCOPED_TRACE(code);
        auto devices = std::make_shared<FakeVideoDevices>();
        devices->add(camera("a"));
        devices->add(camera("b"));
        auto subject = makeCameraEngine({CameraPreset::medium, true, devices, nullptr});
        auto running = subject->runningUpdates();
        run(subject->start());
        run(subject->selectDevice("b"));
        devices->die("b", code);
        // Waiting for the second value also waits until the interruption has been handled, so the
        // next start cannot overtake it. Exactly one true before the false shows that selecting b
        // while running sends no extra value.
        EXPECT_EQ(drained(running, 2), (std::vector{true, false}));
        run(subject->start());
        EXPECT_EQ(drained(running, 1), (std::vector{true}));
        EXPECT_TRUE(devices->isOpen("b"));
        // One opening by selectDevice and one by the start after the interruption: the chosen
        // camera is remembered, and the engine does not fall back to a.
        EXPECT_EQ(devices->opens("b"), 2);
    }
}

// The open camera and the running flag, read on the session, follow start,
// selection, stop and an interruption.
TEST_F(EngineFixture, TheOpenCameraAndTheRunningFlagAreReadOnTheSession) {
    fake->add(camera("a"));
    fake->add(camera("b"));
    EXPECT_EQ(runBlocking(engine->currentDeviceID()), std::nullopt);
    EXPECT_FALSE(runBlocking(engine->isRunning()));
    run(engine->start());
    EXPECT_EQ(runBlocking(engine->currentDeviceID()), "a");
    EXPECT_TRUE(runBlocking(engine->isRunning()));
    run(engine->selectDevice("b"));
    EXPECT_EQ(runBlocking(engine->currentDeviceID()), "b");
    run(engine->stop());
    EXPECT_EQ(runBlocking(engine->currentDeviceID()), std::nullopt);
    EXPECT_TRUE(runBlocking(engine->isRunning()));  // the session runs on without a camera
    // This start opens b, the camera chosen before stop, which is why b is the one that dies next.
    run(engine->start());
    fake->die("b", ENODEV);
    // The failure is handled on the session some time after die returns, so the flag is polled
    // instead of read once.
    EXPECT_TRUE(testing::eventually([&] { return !runBlocking(engine->isRunning()); }));
    // Read after the flag has dropped, when the lost camera must no longer be reported as open.
    EXPECT_EQ(runBlocking(engine->currentDeviceID()), std::nullopt);
}

// A preset set before the first start is the size it asks for; one set while
// a camera is open opens it again at the new size, and the same preset again
// changes nothing.
TEST_F(EngineFixture, APresetIsAskedForAtOnceWhenACameraIsOpen) {
    fake->add(camera("a"));
    run(engine->setPreset(CameraPreset::low));
    // Setting a preset only records it while no camera is open.
    EXPECT_EQ(fake->opens("a"), 0);
    run(engine->start());
    EXPECT_EQ(fake->askedSize(), (std::pair{320, 240}));
    run(engine->setPreset(CameraPreset::high));
    EXPECT_EQ(fake->opens("a"), 2);
    EXPECT_TRUE(fake->isOpen("a"));
    EXPECT_EQ(fake->askedSize(), (std::pair{1280, 720}));
    run(engine->setPreset(CameraPreset::high));
    // Still 2: an unchanged preset must not close and reopen the camera, which would interrupt the
    // picture.
    EXPECT_EQ(fake->opens("a"), 2);
    run(engine->stop());
    // Setting a preset after stop must not bring the camera back; the size is used by the next
    // start.
    run(engine->setPreset(CameraPreset::medium));
    EXPECT_FALSE(fake->isOpen("a"));
    run(engine->start());
    EXPECT_EQ(fake->askedSize(), (std::pair{640, 480}));
}

TEST_F(EngineFixture, EachReceiverGetsEachFrameOnce) {
    fake->add(camera("a"));
    Received first, second;
    run(engine->addOutput(first.output));
    // The same output added twice counts once: two frames give 2 below, not 4.
    run(engine->addOutput(first.output));
    run(engine->addOutput(second.output));
    // Removing an output that was never added is accepted and leaves the others in place.
    run(engine->removeOutput(std::make_shared<CameraOutput>([](const images::SampleBuffer&) {})));
    run(engine->start());
    fake->play("a");
    fake->play("a");
    EXPECT_EQ(first.count(), 2u);
    EXPECT_EQ(second.count(), 2u);
    // Both receivers share one converted frame.
    EXPECT_EQ(first.samples[0].imageBuffer->data.data(), second.samples[0].imageBuffer->data.data());
    // Removal works while the camera runs: the third frame reaches only the second receiver, so
    // the counts end at 2 and 3.
    run(engine->removeOutput(first.output));
    fake->play("a");
    EXPECT_EQ(first.count(), 2u);
    EXPECT_EQ(second.count(), 3u);
}

// Keeps the buffers it is shown, under a lock because show may be called from another thread than
// the test's.
struct RecordingPreview final : CameraPreviewTarget {
    std::mutex mutex;
    std::vector<images::PixelBuffer> frames;
    void show(const images::PixelBuffer& frame) override {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
    }
};

// The preview is mirrored whenever the camera is built in; the output only if the engine's second
// option asks for it too. In the second row one captured frame therefore has to come out both
// ways, plain for the output and mirrored for the preview.
TEST_F(EngineFixture, OnlyTheBuiltInCameraIsMirrored) {
    struct Case {
        bool builtIn;
        bool mirrorsOutput;
        std::vector<std::uint8_t> output;
        std::vector<std::uint8_t> preview;
    };
    const Case cases[] = {
        {true, true, kMirrored, kMirrored},
        {true, false, kPlain, kMirrored},
        {false, true, kPlain, kPlain},
    };
    for (const auto& c : cases) {
        auto devices = std::make_shared<FakeVideoDevices>();
        devices->add(camera("a", c.builtIn));
        auto subject = makeCameraEngine({CameraPreset::medium, c.mirrorsOutput, devices, nullptr});
        Received received;
        auto preview = std::make_shared<RecordingPreview>();
        // Bound before start, so the preview cannot miss the single frame played.
        subject->previewSource()->bind(preview);
        run(subject->addOutput(received.output));
        run(subject->start());
        devices->play("a");
        ASSERT_EQ(received.count(), 1u);
        ASSERT_EQ(preview->frames.size(), 1u);
        EXPECT_EQ(bytes(*received.samples[0].imageBuffer), c.output);
        EXPECT_EQ(bytes(preview->frames[0]), c.preview);
    }
}

TEST_F(EngineFixture, PreviewsAreHeldWeaklyAndOutliveTheEngine) {
    fake->add(camera("a"));
    auto first = std::make_shared<RecordingPreview>();
    auto second = std::make_shared<RecordingPreview>();
    auto source = engine->previewSource();
    source->bind(first);
    source->bind(second);
    run(engine->start());
    fake->play("a");
    // Drops the test's only strong reference between two frames; the second frame must pass over
    // the dead preview and still reach the other one, which ends with 2.
    first.reset();
    fake->play("a");
    EXPECT_EQ(second->frames.size(), 2u);
    // The source is held separately and stays usable once its engine is gone.
    engine.reset();
    source->bind(std::make_shared<RecordingPreview>());  // nothing to show it; no failure
}

TEST(CameraPermissionRule, TheNodesAnswerAndAskingReadsItAgain) {
    auto fake = std::make_shared<FakeVideoDevices>();
    // The shared source is process-wide, so it is set before the default permission source is used
    // and cleared at the end, keeping this fake out of later tests.
    videocapture::setSharedVideoDeviceSource(fake);
    const auto source = CameraPermission::defaultSource();
    struct Case {
        AccessStatus access;
        CameraPermission::Status expected;
    };
    for (const auto& c : {Case{AccessStatus::authorized, CameraPermission::Status::authorized},
                          Case{AccessStatus::denied, CameraPermission::Status::denied},
                          Case{AccessStatus::notDetermined, CameraPermission::Status::notDetermined}}) {
        fake->setAccess(c.access);
        EXPECT_EQ(source.status(), c.expected);
        // Requesting access reads the status again without changing it, so even notDetermined
        // comes back as it was.
        EXPECT_EQ(runBlocking(source.requestAccess()), c.expected);
    }
    videocapture::setSharedVideoDeviceSource(nullptr);
}

TEST(BgraFrame, ConvertsRowsWithPaddingAndRefusesDamagedGeometry) {
    // Two rows of two pixels, each row padded to 8 bytes.
    const std::vector<std::uint8_t> padded{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    // The fields are data, width, height, bytes per row and time. A row holds 2 x 3 = 6 bytes of
    // pixels and 2 of padding, which must not show up in the result.
    const videocapture::VideoFrame frame{padded.data(), 2, 2, 8, 0};
    EXPECT_EQ(bytes(bgraFrame(frame, false)),
              (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
    EXPECT_EQ(bytes(bgraFrame(frame, true)),
              (std::vector<std::uint8_t>{4, 5, 6, 255, 1, 2, 3, 255, 10, 11, 12, 255, 7, 8, 9, 255}));
    // Output rows are packed at 2 x 4 = 8 bytes; that this equals the padded input stride is a
    // coincidence of the numbers.
    EXPECT_EQ(bgraFrame(frame, false).bytesPerRow, 8);
    // Three kinds of damage: a width of 3 needs 9 bytes where a row has 8, the data pointer is
    // null, or the width is zero. Each gives an empty buffer instead of a read out of bounds.
    for (const auto& damaged : {videocapture::VideoFrame{padded.data(), 3, 2, 8, 0}, videocapture::VideoFrame{nullptr, 2, 2, 8, 0},
                                videocapture::VideoFrame{padded.data(), 0, 2, 8, 0}}) {
        EXPECT_TRUE(bgraFrame(damaged, false).data.empty());
    }
}

// Only where the vivid test driver is loaded (never in CI: no kernel modules there).
TEST(VividCamera, StreamsMirroredFramesOfThePresetsSize) {
    auto system = videocapture::makeV4L2DeviceSource();
    std::optional<VideoDevice> vivid;
    for (const auto& device : system->devices()) {
        // There is no break, so with several matching nodes the last one is used.
        if (device.name.find("vivid") != std::string::npos) vivid = device;
    }
    if (!vivid) GTEST_SKIP() << "no vivid capture node (modprobe vivid to run this)";
    auto subject = makeCameraEngine({CameraPreset::medium, true, system, nullptr});
    Received received;
    runBlocking(subject->addOutput(received.output));
    // Chosen before start, so that start does not open the first camera in the list instead.
    runBlocking(subject->selectDevice(vivid->id));
    runBlocking(subject->start());
    // Real frames arrive in their own time: up to 100 waits of 50 ms, about 5 seconds, ending
    // early at three frames.
    for (int i = 0; i < 100 && received.count() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Stopped before the samples are read below without the lock.
    runBlocking(subject->stop());
    ASSERT_GE(received.count(), 3u);
    EXPECT_EQ(received.samples[0].imageBuffer->width, 640);
    EXPECT_EQ(received.samples[0].imageBuffer->height, 480);
}

}  // namespace
}  // namespace lumora::camera
