// The generation controller on the synthetic packs: one controller loaded
// once for the binary (ctest runs it whole), plus unloaded ones where the
// models do not matter. Runs in the thread-sanitizer tree too.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <variant>

#include "motionsynth/controller/GenerationController.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum::controller {
namespace {

// Loads the models once, on a worker thread, and aborts if that fails. The controller is never
// deleted, so the reference stays valid until the process ends, but state such as callbacks
// carries over from one test to the next.
AnimationGenerationController& loadedController() {
    static AnimationGenerationController* controller = [] {
        auto* c = new AnimationGenerationController;
        if (!testing::onWorker([c] { return c->loadModels(); })) std::abort();
        return c;
    }();
    return *controller;
}

// Every delivered record, in delivery order.
struct Collector {
    std::vector<ControllerResult> records;

    // The callbacks capture this, so a Collector must stay at its address while registered.
    // Registering replaces the callbacks of an earlier Collector on the same controller.
    explicit Collector(AnimationGenerationController& c) : controller(c) {
        c.setInBetweenResultCallback([this](const InBetweenAnimationResult& r) { records.emplace_back(r); });
        c.setFaceBatchResultCallback([this](const FaceBatchResult& r) { records.emplace_back(r); });
        c.setBodyBatchResultCallback([this](const BodyBatchResult& r) { records.emplace_back(r); });
        c.setFaceContextResultCallback([this](const FaceContextCreateResult& r) { records.emplace_back(r); });
        c.setBodyContextResultCallback([this](const BodyContextCreateResult& r) { records.emplace_back(r); });
    }
    // The shared controller outlives each Collector. Without this reset, a later poll would call
    // into a destroyed object.
    ~Collector() {
        controller.setInBetweenResultCallback(nullptr);
        controller.setFaceBatchResultCallback(nullptr);
        controller.setBodyBatchResultCallback(nullptr);
        controller.setFaceContextResultCallback(nullptr);
        controller.setBodyContextResultCallback(nullptr);
    }
    // Polls until `count` records have arrived in all.
    void await(size_t count) {
        // Callbacks run inside pollCallbacks on this thread, so records needs no lock. There is no
        // timeout: a missing record hangs the test.
        while (records.size() < count) {
            controller.pollCallbacks();
            std::this_thread::yield();
        }
    }
    // Queues a context request and polls until it arrives: everything queued
    // before it has then been run or dropped.
    void drain() {
        const size_t before = records.size();
        controller.requestFaceGenerationContext("sentinel", 0, {});
        for (;;) {
            // Waits for at least one more record per round and then scans again from the old end,
            // since other results may arrive before the sentinel.
            await(records.size() + 1);
            for (size_t i = before; i < records.size(); ++i)
                if (auto* r = std::get_if<FaceContextCreateResult>(&records[i]); r && r->requestId == "sentinel") {
                    // The sentinel is removed so that callers see only the records their own
                    // requests produced. Returning at once matters, because the erase invalidates
                    // r.
                    records.erase(records.begin() + std::ptrdiff_t(i));
                    return;
                }
        }
    }
    // Checks the kind as well as the position: a record of another type or an index past the end
    // throws, so a wrong delivery order fails the test.
    template <class T>
    const T& at(size_t i) const {
        return std::get<T>(records.at(i));
    }

    AnimationGenerationController& controller;
};

// A request that holds the worker until the test lets it go.
struct Blocker {
    std::promise<void> release;
    std::future<void> running;
    void queueOn(AnimationGenerationController& c) {
        // A promise hands out its future only once, so a Blocker can be queued a single time. The
        // shared future can be copied along with the task.
        auto gate = release.get_future().share();
        // A promise cannot be copied, so the shared pointer keeps the closure copyable.
        auto started = std::make_shared<std::promise<void>>();
        running = started->get_future();
        InBetweenAnimationResult record;
        record.requestId = "blocker";
        // Unless it is cancelled, the blocker reports like other work, as an in-between record
        // named "blocker" that tests have to count.
        c.executeOnThread(record, [gate, started] {
            started->set_value();
            gate.wait();
            return AnimationResult{};
        });
    }
};

std::shared_ptr<EncodedAudioResult> encoded(AnimationGenerationController& c, size_t seconds = 1) {
    std::vector<float> audio(18250 * seconds);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.2f * float(int(i % 97) - 48) / 48.0f;
    return c.encodeAudioBatch(audio);
}

// Gets a body and a face context for a test to build on. The requests are delivered in the order
// they were made, so body is at before and face at before + 1.
std::pair<std::shared_ptr<BodyGenerationContext>, std::shared_ptr<FaceGenerationContext>> contexts(Collector& collector) {
    const size_t before = collector.records.size();
    collector.controller.requestBodyGenerationContext("ctx", 5, testing::walkingPose(3), false);
    collector.controller.requestFaceGenerationContext("ctx", 6, testing::faceFrames(2));
    collector.await(before + 2);
    auto body = collector.at<BodyContextCreateResult>(before);
    auto face = collector.at<FaceContextCreateResult>(before + 1);
    EXPECT_TRUE(body.success && face.success);
    EXPECT_EQ(body.requestTag, 5u);
    // Drops the two context records again, so the calling test can count its own results from 0.
    collector.records.resize(before);
    return {body.context, face.context};
}

const std::vector<float> kTarget{0.5f, 0.0f, 1.0f};

TEST(GenerationController, ChainsRunInOrderAndEchoTheirValues) {
    auto& c = loadedController();
    Collector collector(c);
    auto [body, face] = contexts(collector);
    const auto batch = encoded(c);
    ASSERT_NE(batch, nullptr);
    std::shared_ptr<const BodyGenerationContext> bodyIn = body;
    std::shared_ptr<const FaceGenerationContext> faceIn = face;
    for (int k = 0; k < 2; ++k) {
        // Each call returns the successor context at once, and the next request takes it as input
        // while the earlier one may still be waiting. This works because the worker runs requests
        // in order.
        bodyIn = c.generateBodyFromBatch("speech", bodyIn, batch, k == 0, k == 1, kTarget, 0.0f, {}, k == 1);
        faceIn = c.generateFaceFromBatch("speech", faceIn, batch, {float(k), 2.0f}, 24000, k == 0, k == 1, {}, false);
        ASSERT_NE(bodyIn, nullptr);
        ASSERT_NE(faceIn, nullptr);
    }
    collector.await(4);
    for (int k = 0; k < 2; ++k) {
        // Body and face requests alternate, so round 1 is found at positions 2 and 3.
        const auto& b = collector.at<BodyBatchResult>(size_t(2 * k));
        const auto& f = collector.at<FaceBatchResult>(size_t(2 * k + 1));
        EXPECT_TRUE(b.success && f.success);
        EXPECT_EQ(b.result.frameCount, 12) << k;
        EXPECT_EQ(f.result.frameCount, 12) << k;
        EXPECT_EQ(b.isFirstBatch, k == 0);
        EXPECT_EQ(f.isFinalBatch, k == 1);
        EXPECT_EQ(f.samples, (std::vector<float>{float(k), 2.0f}));
        EXPECT_EQ(f.sampleRate, 24000);
        EXPECT_EQ(b.requestId, "speech");
        // The mean is negative for an untimed result. Only round 1 passed true as the last
        // argument, so only there may it be 0 or more.
        EXPECT_EQ(meanRolloutMs(b.result.timing) >= 0.0f, k == 1) << "only the timed request reports a time";
    }
    EXPECT_TRUE(bodyIn->generatorValid);
}

TEST(GenerationController, NullInputsFailAtOnceAndCanOvertakeQueuedWork) {
    auto& c = loadedController();
    Collector collector(c);
    Blocker blocker;
    // Holds up the worker so that "queued" cannot finish before the two refusals below are posted.
    blocker.queueOn(c);
    c.requestBodyGenerationContext("queued", 1, testing::walkingPose(1), false);
    EXPECT_EQ(c.generateBodyFromBatch("no batch", std::make_shared<BodyGenerationContext>(), nullptr, true, false, kTarget,
                                      0.0f, {}, false),
              nullptr);
    EXPECT_EQ(c.generateFaceFromBatch("no context", nullptr, encoded(c), {1.0f}, 16000, false, true, {}, false), nullptr);
    blocker.release.set_value();
    collector.await(4);
    // The refusals need no worker and come first, at 0 and 1. The blocker and the context request
    // follow in queue order.
    EXPECT_EQ(collector.at<BodyBatchResult>(0).requestId, "no batch");
    EXPECT_FALSE(collector.at<BodyBatchResult>(0).success);
    // A refused request still echoes its flags and sample rate, so the receiver can tell which
    // batch failed.
    EXPECT_TRUE(collector.at<BodyBatchResult>(0).isFirstBatch);
    EXPECT_FALSE(collector.at<FaceBatchResult>(1).success);
    EXPECT_EQ(collector.at<FaceBatchResult>(1).sampleRate, 16000);
    EXPECT_EQ(collector.at<InBetweenAnimationResult>(2).requestId, "blocker");
    EXPECT_EQ(collector.at<BodyContextCreateResult>(3).requestId, "queued");
}

TEST(GenerationController, CancellationDropsTheChainAndItsRunningResult) {
    auto& c = loadedController();
    Collector collector(c);
    auto [body, face] = contexts(collector);
    const auto batch = encoded(c);
    Blocker blocker;
    blocker.queueOn(c);
    // The blocker must already be running when the cancel comes; otherwise the test would cover
    // only queued requests and not the result of a running one.
    blocker.running.wait();
    const auto s1 = c.generateBodyFromBatch("cancelled", body, batch, true, false, kTarget, 0.0f, {}, false);
    const auto f1 = c.generateFaceFromBatch("cancelled", face, batch, {}, 24000, true, false, {}, false);
    c.cancelCurrentGenerationChain();
    blocker.release.set_value();
    // The sentinel is queued after the cancel, so once it arrives nothing older can still report.
    collector.drain();
    EXPECT_TRUE(collector.records.empty()) << "neither the running nor the queued requests report";
    EXPECT_TRUE(s1->history.data.empty());

    // Building on a successor that was never filled fails, once per link.
    ::testing::internal::CaptureStderr();
    // s1 was cancelled before it was filled, so this request fails and leaves s2 unfilled, which
    // makes the next one fail in turn.
    const auto s2 = c.generateBodyFromBatch("after", s1, batch, false, false, kTarget, 0.0f, {}, false);
    c.generateBodyFromBatch("after", s2, batch, false, true, kTarget, 0.0f, {}, false);
    c.generateFaceFromBatch("after", f1, batch, {}, 24000, false, false, {}, false);
    collector.await(3);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(collector.at<BodyBatchResult>(0).success);
    EXPECT_FALSE(collector.at<BodyBatchResult>(1).success);
    EXPECT_EQ(collector.at<BodyBatchResult>(1).requestId, "after");
    EXPECT_TRUE(collector.at<BodyBatchResult>(1).isFinalBatch);
    EXPECT_TRUE(collector.at<FaceBatchResult>(2).success) << "a face chain starts again from nothing";
    EXPECT_EQ(collector.at<FaceBatchResult>(2).result.frameCount, 12);
    EXPECT_NE(log.find("Task threw exception: generateBodyFromBatch: ctxIn was never generated (predecessor failed)\n"),
              std::string::npos)
        << log;
}

TEST(GenerationController, InBetweenRequestsStartANewChain) {
    auto& c = loadedController();
    Collector collector(c);
    auto [body, face] = contexts(collector);
    Blocker blocker;
    blocker.queueOn(c);
    // Makes the blocker the running task, so the transition has to supersede both a running and a
    // queued request.
    blocker.running.wait();
    c.generateBodyFromBatch("dropped", body, encoded(c), true, false, kTarget, 0.0f, {}, false);
    c.startInBetweenGeneration("transition", testing::walkingPose(4), testing::walkingPose(4),
                               InbetweenFrameCount::Frames24, false, false, 0, -1.0f, 0, true);
    blocker.release.set_value();
    // A single record is enough: the blocker and "dropped" belong to the old chain and do not
    // report, which puts the transition at index 0.
    collector.await(1);
    const auto& r = collector.at<InBetweenAnimationResult>(0);
    EXPECT_EQ(r.requestId, "transition");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.result.frameCount, 24);
    EXPECT_EQ(r.result.timing.rolloutCount, 1);
    // Flushes the queue; the count staying at 1 shows that no late record followed.
    collector.drain();
    EXPECT_EQ(collector.records.size(), 1u);
}

TEST(GenerationController, EncodingRunsBesideGeneration) {
    auto& c = loadedController();
    Collector collector(c);
    auto [body, face] = contexts(collector);
    const auto batch = encoded(c);
    std::shared_ptr<const BodyGenerationContext> bodyIn = body;
    for (int k = 0; k < 2; ++k) bodyIn = c.generateBodyFromBatch("busy", bodyIn, batch, false, false, kTarget, 0.0f, {}, false);
    // Encodes on a thread of its own while the two body requests are pending, so both kinds of
    // work can overlap on one controller.
    std::thread encoder([&] {
        for (int k = 0; k < 2; ++k) EXPECT_NE(encoded(c), nullptr);
    });
    encoder.join();
    collector.await(2);
    for (size_t k = 0; k < 2; ++k) EXPECT_TRUE(collector.at<BodyBatchResult>(k).success);
}

TEST(GenerationController, FailedTasksReportTheirOwnKind) {
    // Declared before the Collector, so it is destroyed after it and the Collector can still
    // unregister its callbacks.
    AnimationGenerationController c;  // no models needed
    Collector collector(c);
    ::testing::internal::CaptureStderr();
    BodyBatchResult record;
    record.requestId = "throws";
    record.isFinalBatch = true;
    // The exception is caught on the worker and turned into a failed record that keeps the id and
    // flags given here.
    c.executeOnThread(record, []() -> AnimationResult { throw std::runtime_error("boom"); });
    // An empty task fails as well, and its report has the type of the record passed in.
    c.executeOnThread(FaceBatchResult{}, {});
    collector.await(2);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(collector.at<BodyBatchResult>(0).requestId, "throws");
    EXPECT_FALSE(collector.at<BodyBatchResult>(0).success);
    EXPECT_TRUE(collector.at<BodyBatchResult>(0).isFinalBatch);
    EXPECT_FALSE(collector.at<FaceBatchResult>(1).success);
    EXPECT_NE(log.find("Task threw exception: boom\n"), std::string::npos) << log;

    // Unloaded: generation runs and produces nothing, which is no failure.
    c.requestBodyGenerationContext("unloaded", 2, testing::walkingPose(1), false);
    // The context request is the third in all, after the two failures, so its record is at index
    // 2.
    collector.await(3);
    EXPECT_FALSE(collector.at<BodyContextCreateResult>(2).success);
    EXPECT_EQ(collector.at<BodyContextCreateResult>(2).context, nullptr);
}

TEST(GenerationController, PollingDropsRecordsWithoutCallbacksAndSurvivesThrowingOnes) {
    AnimationGenerationController c;
    c.pollCallbacks();  // empty: returns at once
    int delivered = 0;
    c.setBodyBatchResultCallback([&](const BodyBatchResult&) {
        ++delivered;
        throw std::runtime_error("callback fails");
    });
    // Null inputs are refused on this thread, so all three records are waiting before the poll and
    // no worker has to be awaited.
    c.generateBodyFromBatch("a", nullptr, nullptr, false, false, {}, 0.0f, {}, false);
    c.generateBodyFromBatch("b", nullptr, nullptr, false, false, {}, 0.0f, {}, false);
    c.generateFaceFromBatch("no callback", nullptr, nullptr, {}, 0, false, false, {}, false);
    // Both body records are delivered although the first callback throws. The same poll also
    // consumes the face record, which has no callback yet.
    c.pollCallbacks();
    EXPECT_EQ(delivered, 2);
    int faces = 0;
    c.setFaceBatchResultCallback([&](const FaceBatchResult&) { ++faces; });
    c.pollCallbacks();
    EXPECT_EQ(faces, 0) << "a record without a callback is gone";
}

TEST(GenerationController, ShutdownRunsNothingMoreAndReleasesWhatRequestsHeld) {
    AnimationGenerationController c;
    auto context = std::make_shared<BodyGenerationContext>();
    // Watches the context without owning it, so the test can tell when the controller lets go.
    std::weak_ptr<BodyGenerationContext> queued = context;
    auto batch = std::make_shared<EncodedAudioResult>();
    Blocker blocker;
    blocker.queueOn(c);
    blocker.running.wait();
    c.generateBodyFromBatch("queued", context, batch, false, false, kTarget, 0.0f, {}, false);
    // From here the queued request is what keeps the context alive.
    context.reset();
    // Shutdown runs on another thread because it may have to wait for the running task, which ends
    // only after release is set below. Calling it here first could block forever.
    std::thread stopper([&] { c.shutdown(); });
    blocker.release.set_value();
    stopper.join();
    EXPECT_TRUE(queued.expired());

    auto later = std::make_shared<BodyGenerationContext>();
    std::weak_ptr<BodyGenerationContext> after = later;
    // The call still returns a successor after shutdown, so a non-null result does not mean that
    // the request will run.
    EXPECT_NE(c.generateBodyFromBatch("after", later, batch, false, false, kTarget, 0.0f, {}, false), nullptr);
    later.reset();
    EXPECT_TRUE(after.expired()) << "a request after shutdown is dropped at once";
    int immediate = 0;
    // Counts 1 for the expected record and 100 for a different one, so a total of 1 rules out a
    // stray report from "queued" or "after".
    c.setBodyBatchResultCallback([&](const BodyBatchResult& r) { immediate += r.requestId == "null" ? 1 : 100; });
    // The refusal of a null context is posted without the worker, so it is still delivered by
    // polling after shutdown.
    c.generateBodyFromBatch("null", nullptr, batch, false, false, kTarget, 0.0f, {}, false);
    c.pollCallbacks();
    EXPECT_EQ(immediate, 1);
    c.shutdown();  // twice is harmless
}

}  // namespace
}  // namespace lum::controller
