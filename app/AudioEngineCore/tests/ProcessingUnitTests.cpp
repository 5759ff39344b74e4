/*
 * Drives the voice processing unit through its facade and through the unit behind it, and checks
 * the published state, the log lines and the calls that reach a client processor. Changes to the
 * unit run as jobs on one AudioWorker, and the tests wait for a job, or send an empty one behind
 * earlier jobs, before they read state. ClientProcessor holds its preparation open until a test
 * finishes it, which makes the preparing phase observable. The last test pushes audio through the
 * default chain to a tap.
 */
#include "AudioEngineCore/ProcessingUnit.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Continuation.h"
#include "FernhollowLogger/testing/CapturingLog.h"

using namespace lumora::audioenginecore;
using namespace lumora::concurrencykit;
using namespace lumora::platform::audio;
using lumora::echocancellationcore::NoiseSuppressionLevel;
using lumora::echocancellationcore::voiceProcessingFormat;
using lumora::fernhollowlogger::LogLevel;
using Failure = VoiceProcessingUnit::Failure;
using Phase = VoiceProcessingUnit::Phase;
using namespace std::chrono_literals;

namespace {

// A client-supplied processor whose preparation the test finishes by hand.
struct ClientProcessor final : lumora::echocancellationcore::VoiceProcessor {
    std::string processorName;
    std::mutex mutex;
    std::condition_variable started;
    std::optional<Continuation<void>> pending;
    lumora::echocancellationcore::FailureHandler onFailure;
    int recovers = 0, stops = 0, configures = 0;
    bool isBypassed = false;

    explicit ClientProcessor(std::string name) : processorName(std::move(name)) {}
    const std::string& name() const override { return processorName; }
    const AudioFormat& format() const override { return voiceProcessingFormat(); }
    bool bypassed() const override { return isBypassed; }
    void setBypassed(bool b) override { isBypassed = b; }
    // Suspends the caller and parks its continuation in pending. The mutex is needed because this
    // runs on the worker while finish is called from the test thread.
    Task<void> prepare() override {
        co_await withContinuation<void>([this](Continuation<void> c) {
            std::lock_guard lock(mutex);
            pending = c;
            started.notify_all();
        });
    }
    // Ends the parked preparation, with an exception carrying the given text or normally for
    // nullopt. It waits up to ten seconds for prepare to start, so a test may call it right after
    // the connect.
    void finish(std::optional<std::string> failure) {
        std::optional<Continuation<void>> c;
        {
            // The preparation runs as its own job on the worker.
            std::unique_lock lock(mutex);
            started.wait_for(lock, std::chrono::seconds(10), [&] { return pending.has_value(); });
            // Taking the continuation out empties pending, so one preparation can't be resumed
            // twice. It is resumed after the lock is released, because the resumed code may run at
            // once and call back into this object.
            c.swap(pending);
        }
        ASSERT_TRUE(c);
        if (failure) c->resumeThrowing(std::runtime_error(*failure));
        else c->resume();
    }
    void configure(int) override { ++configures; }
    void stop() override { ++stops; }
    void processCapture(const lumora::audioutils::SampleBufferView&) override {}
    void processReference(const lumora::audioutils::SampleBufferView&) override {}
    void setSuppressionLevel(NoiseSuppressionLevel) override {}
    void setFailureHandler(lumora::echocancellationcore::FailureHandler handler) override { onFailure = std::move(handler); }
    void recover() override { ++recovers; }
    std::shared_ptr<lumora::echocancellationcore::Statistics> statistics() const override {
        return std::make_shared<lumora::echocancellationcore::Metrics>();
    }
};

// The log capture comes first so that it also catches lines written while the facade is built.
// Members are destroyed in reverse order, so the unit and facade go before the thread and the
// worker they were given.
struct Fixture {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    AudioWorker worker;
    std::shared_ptr<lumora::audioutils::AudioThread> thread = std::make_shared<lumora::audioutils::AudioThread>("audio.tap");
    std::unique_ptr<VoiceProcessingUnit> facade;
    std::shared_ptr<ProcessingUnit> unit;

    explicit Fixture(VoiceProcessingUnit::ThreadOutcome outcome = {}, BusKind reference = BusKind::output) {
        // A null thread, which is what the default argument holds, is replaced by the fixture's
        // real one. An error outcome passes through untouched, and that is how a test simulates a
        // thread that couldn't start.
        if (std::holds_alternative<std::shared_ptr<lumora::audioutils::AudioThread>>(outcome) &&
            !std::get<std::shared_ptr<lumora::audioutils::AudioThread>>(outcome))
            outcome = thread;
        facade = std::make_unique<VoiceProcessingUnit>(BusKind::input, reference, TapBlock(100ms), outcome,
                                                       loggers::voiceProcessing(), worker);
        unit = facade->unit();
    }
    // Runs f as a worker job and blocks until it is done, so capturing locals by reference is fine
    // here. An empty f acts as a barrier: once it returns, the jobs queued before it have run.
    // Calling this from the worker itself would wait for a job that can't start.
    template <class F>
    auto onWorker(F&& f) {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            runBlocking(worker.submit([&] { f(); }).value());
        } else {
            // The optional lets the job hand back a type that has no default constructor.
            std::optional<R> result;
            runBlocking(worker.submit([&] { result.emplace(f()); }).value());
            return *result;
        }
    }
    std::vector<std::string> lines(LogLevel level) { return log->take("VOICE_PROCESSING", level); }
};

std::shared_ptr<Tap> quietTap(std::string name) {
    return std::make_shared<Tap>(std::move(name), std::nullopt, [](const PCMBuffer&, const AudioTime&) {});
}

}  // namespace

TEST(ProcessingUnit, OpensItsTapStreamAndListsTapsOnce) {
    Fixture f;
    // The block is 100 ms at 16000 Hz, which gives 1600 frames. Each take removes the lines it
    // returns, so later expectations list only what was logged since.
    EXPECT_EQ(f.lines(LogLevel::debug), std::vector<std::string>{"tap stream opened format=16000/1ch block=1600"});
    auto tap = quietTap("outgoing audio");
    f.onWorker([&] {
        f.unit->attach(tap);
        f.unit->attach(tap);
    });
    EXPECT_EQ(f.lines(LogLevel::debug), std::vector<std::string>{"attach tap=outgoing audio"});
    EXPECT_EQ(f.facade->state().tapFormat, voiceProcessingFormat());
    f.onWorker([&] { f.unit->detach(quietTap("other")); });
    EXPECT_TRUE(f.lines(LogLevel::debug).empty());
    // The tap is already listed, and attachments aren't counted: a single call of the returned
    // detach function removes it. That function only queues the work, hence the empty job before
    // the state is read. With no tap left, tapFormat becomes empty.
    auto detach = f.facade->attach(tap);
    detach();
    f.onWorker([] {});
    EXPECT_FALSE(f.facade->state().tapFormat);
}

TEST(ProcessingUnit, WithoutATapThreadTapsAreOnlyListed) {
    const auto error = AudioError::system(AudioError::Operation::thread, 11);
    Fixture f(error);
    EXPECT_EQ(f.lines(LogLevel::error),
              std::vector<std::string>{"tap stream failed format=16000/1ch error=system(AudioUtils.AudioError.Operation.thread, 11)"});
    EXPECT_EQ(f.facade->state().tapError, error);
    // Attaching must still be accepted without a stream. No format is published because nothing
    // can be delivered, and the original error stays visible in the state.
    f.onWorker([&] { f.unit->attach(quietTap("glow")); });
    EXPECT_FALSE(f.facade->state().tapFormat);
    EXPECT_EQ(f.facade->state().tapError, error);
}

TEST(ProcessingUnit, SettingsLogAndPublishOnlyRealChanges) {
    Fixture f(VoiceProcessingUnit::ThreadOutcome{}, BusKind::process);
    // The delay follows from the process bus being the reference. An override replaces it, and
    // clearing the override with nullopt brings the derived 170 ms back instead of keeping the
    // last value.
    EXPECT_EQ(f.facade->state().captureDelay, 170ms);
    f.onWorker([&] { f.unit->setSuppression(NoiseSuppressionLevel::high); });
    // Repeating the same level must be silent, so the single line expected below covers both
    // calls.
    f.onWorker([&] { f.unit->setSuppression(NoiseSuppressionLevel::high); });
    EXPECT_EQ(f.lines(LogLevel::info), std::vector<std::string>{"suppression level=high"});
    f.onWorker([&] { f.unit->setCaptureDelayOverride(50ms); });
    EXPECT_EQ(f.facade->state().captureDelay, 50ms);
    runBlocking(f.facade->setCaptureDelayOverride(std::nullopt).value());
    EXPECT_EQ(f.facade->state().captureDelay, 170ms);
    f.onWorker([&] {
        f.unit->setProcessorBypassed(true);
        f.unit->setExternalProcessorEnabled(true);  // with no external processor the default stays active
    });
    EXPECT_EQ(f.lines(LogLevel::info), (std::vector<std::string>{"processor bypassed=true", "external processor enabled=true phase=idle"}));
    // The bypass setting reaches the default processor, and the active capture consumer is still
    // the default one although the external processor is enabled, because none is connected.
    EXPECT_TRUE(f.unit->defaultConnection().processor->bypassed());
    EXPECT_EQ(f.onWorker([&] { return f.unit->activeConsumers().first->name(); }), "default capture");
}

TEST(ProcessingUnit, ExternalProcessorPhases) {
    Fixture f;
    auto studio = std::make_shared<ClientProcessor>("studio");
    auto task = f.facade->setExternalProcessor(studio);
    // The connect is queued on the worker, so the preparing phase can be read only after this
    // barrier. It then stays in that phase until the test calls finish.
    f.onWorker([] {});
    EXPECT_EQ(f.facade->state().phase, Phase::preparing());
    EXPECT_EQ(f.lines(LogLevel::info), std::vector<std::string>{"external processor phase=preparing connect processor=studio format=16000/1ch"});
    // The exception text becomes the payload of the preparation failure, so the expected phase
    // compares the same string.
    studio->finish("timeout");
    runBlocking(task.value());
    EXPECT_EQ(f.facade->state().phase, Phase::failed(Failure::preparation("timeout")));
    f.onWorker([&] { f.unit->recover(); });  // a preparation failure needs a new connect
    EXPECT_EQ(f.facade->state().phase.kind, Phase::Kind::failed);

    auto second = std::make_shared<ClientProcessor>("second");
    auto secondTask = f.facade->setExternalProcessor(second);
    f.onWorker([] {});
    second->finish(std::nullopt);
    runBlocking(secondTask.value());
    EXPECT_EQ(f.facade->state().phase, Phase::ready());
    // The unit has installed its failure handler on the processor by now. Calling it imitates a
    // failure during processing, and the phase change arrives through a worker job, hence the
    // barrier.
    second->onFailure(3);
    f.onWorker([] {});
    EXPECT_EQ(f.facade->state().phase, Phase::failed(Failure::processing(3)));
    EXPECT_NE(Phase::failed(Failure::processing(2)), Phase::failed(Failure::processing(3)));
    f.onWorker([&] { f.unit->recover(); });
    EXPECT_EQ(second->recovers, 1);
    EXPECT_EQ(f.facade->state().phase, Phase::ready());
    // The phase is ready again, so this second recover must not reach the processor and the count
    // stays at one.
    f.onWorker([&] { f.unit->recover(); });
    EXPECT_EQ(second->recovers, 1);
    runBlocking(f.facade->setExternalProcessor(nullptr).value());
    EXPECT_EQ(f.facade->state().phase, Phase::idle());
}

TEST(ProcessingUnit, AReplacedPreparationThatFinishesLateChangesNothing) {
    Fixture f;
    auto first = std::make_shared<ClientProcessor>("first"), second = std::make_shared<ClientProcessor>("second");
    f.facade->setExternalProcessor(first);
    auto secondTask = f.facade->setExternalProcessor(second);
    f.onWorker([] {});
    // The second connect has already taken over, so this late success belongs to a replaced
    // connection. Were it accepted, the phase would turn ready while the second processor is still
    // preparing.
    first->finish(std::nullopt);
    f.onWorker([] {});
    EXPECT_EQ(f.facade->state().phase, Phase::preparing());
    second->finish(std::nullopt);
    runBlocking(secondTask.value());
    EXPECT_EQ(f.facade->state().phase, Phase::ready());
}

TEST(ProcessingUnit, RetiredConnectionsAreStoppedOnceTheirConsumersAreOut) {
    Fixture f;
    auto client = std::make_shared<ClientProcessor>("client");
    auto task = f.facade->setExternalProcessor(client);
    f.onWorker([] {});
    client->finish(std::nullopt);
    runBlocking(task.value());
    // The pointer is kept because the connection is about to be retired, and the test needs its
    // capture consumer to decide when it counts as unused.
    auto capture = f.unit->externalConnection()->capture;
    capture->prepare(AudioFormat(CommonFormat::float32, 48000, 2, false), 480);  // the running chain holds it
    f.onWorker([&] { f.unit->configureProcessors(SessionConfiguration{}); });
    EXPECT_EQ(client->configures, 1);
    // Disconnecting moves the connection to the retired list without stopping its processor, since
    // a running chain may still call into it.
    runBlocking(f.facade->setExternalProcessor(nullptr).value());
    ASSERT_EQ(f.unit->retiredConnections().size(), 1U);
    f.onWorker([&] { f.unit->configureProcessors(SessionConfiguration{}); });
    EXPECT_EQ(client->stops, 0);  // still in use
    // Resetting the consumer marks it as out of the chain. The next configureProcessors pass then
    // stops the processor and drops the connection, and the pass after that finds nothing to stop,
    // so the count stays at one.
    capture->reset();
    f.onWorker([&] { f.unit->configureProcessors(SessionConfiguration{}); });
    f.onWorker([&] { f.unit->configureProcessors(SessionConfiguration{}); });
    EXPECT_EQ(client->stops, 1);
    EXPECT_TRUE(f.unit->retiredConnections().empty());
}

TEST(ProcessingUnit, TheDefaultChainDeliversProcessedVoiceInTapBlocks) {
    Fixture f;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::uint32_t> frames;
    auto tap = std::make_shared<Tap>("outgoing audio", AudioFormat(CommonFormat::int16, 16000, 1, true),
                                     [&](const PCMBuffer& buffer, const AudioTime&) {
                                         std::lock_guard lock(mutex);
                                         frames.push_back(buffer.frameLength());
                                         arrived.notify_all();
                                     });
    f.facade->attach(tap);
    const AudioFormat bus(CommonFormat::float32, 48000, 2, false);
    auto [captureConsumer, referenceConsumer] = f.onWorker([&] { return f.unit->activeConsumers(); });
    // Both consumers are prepared for the bus format before the processors are configured, and
    // capture is the block that the loop below feeds in place of an audio callback.
    auto capture = captureConsumer->prepare(bus, 480);
    referenceConsumer->prepare(bus, 480);
    f.onWorker([&] { f.unit->configureProcessors(SessionConfiguration{}); });
    std::vector<float> left(480, 0.3F), right(480, 0.3F);
    AudioBuffer buffers[] = {{1, 480 * 4, left.data()}, {1, 480 * 4, right.data()}};
    BufferList list{2, buffers};
    AudioTimeStamp time;
    // 25 buffers of 480 frames are 12000 frames at 48 kHz, or about 4000 at 16 kHz. That fills two
    // tap blocks of 1600 and leaves some 800 frames spare for delay in the converter.
    for (int i = 0; i < 25; ++i) capture.receive(lumora::audioutils::SampleBufferView(&list, 480, &time, bus.streamDescription()));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return frames.size() >= 2; }));
    EXPECT_EQ(frames[0], 1600U);
    // The tap callback takes this mutex on the tap thread, so it is released before the test
    // blocks on the statistics.
    lock.unlock();
    const auto statistics = runBlocking(f.facade->statistics());
    EXPECT_TRUE(statistics.capture.isConverting());
    ASSERT_TRUE(statistics.tapStream);
    EXPECT_GE(statistics.tapStream->deliveredBlocks, 2);
    EXPECT_GT(statistics.processor->metrics().captureFrames, 0);
}
