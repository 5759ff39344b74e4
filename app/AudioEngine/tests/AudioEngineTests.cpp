/*
 * Drives a whole audio engine through its public calls and checks what its buses deliver, how its
 * state changes and when its clock runs. Work is queued on a worker, so a test has to wait before
 * it checks: runBlocking() for a returned result, drain() for queued jobs, waitFor() and
 * waitForLevel() for audio that reaches a tap. Taps deliver on a thread of their own into a local
 * collector guarded by a mutex. acquire(), attach(), mute(), addSource() and install() hand back
 * closures that undo them, and a tap has to be detached before its collector is destroyed.
 */
#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/AudioPlayer.h"
#include "AudioEngine/BufferPlayer.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "PlayerRig.h"

using namespace lumora::audioengine;
using namespace lumora::audioenginecore;
using namespace lumora::platform::audio;
using lumora::concurrencykit::runBlocking;
using namespace std::chrono_literals;

namespace {

// Counts the state changes it is told of. The count is atomic because the engine's notifications
// and the test's reads can come from different threads.
struct CountingPlugin final : AudioEnginePlugin {
    std::atomic<int> notifications{0};
    void engineDidChange(const EngineState&) override { notifications.fetch_add(1); }
};

// Collects the int16 blocks of a tap for the test thread. The closure from deliver() holds a plain
// pointer to this object, so the object must stay in place and outlive the deliveries.
struct Blocks {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::int16_t>> blocks;
    Tap::Deliver deliver() {
        return [this](const PCMBuffer& buffer, const AudioTime&) {
            const auto bytes = buffer.interleavedData();
            // Two bytes make one int16 sample. The buffer is copied before the lock is taken,
            // which keeps the locked part down to one move into the list.
            std::vector<std::int16_t> samples(bytes.size() / 2);
            std::memcpy(samples.data(), bytes.data(), bytes.size());
            std::lock_guard lock(mutex);
            blocks.push_back(std::move(samples));
            arrived.notify_all();
        };
    }
    // True once n blocks have arrived in total, false after 20 seconds without them. The predicate
    // is also checked before sleeping, so blocks that came before the call count and no wake-up is
    // missed.
    bool waitFor(std::size_t n) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 20s, [&] { return blocks.size() >= n; });
    }
};

// Two calls in a row also wait out a job that was queued by a job ahead of the first call, since
// that one lands behind the first statistics request.
void drain(AudioEngine& engine) {
    runBlocking(engine.statistics());  // hops onto the worker behind every earlier job
}

}  // namespace

TEST(AudioEngine, TheConversationPathDeliversProcessedVoiceOverTheNullBackend) {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log(lumora::fernhollowlogger::LogLevel::info);
    NullBackend::Options options;
    // One second of a 300 Hz tone at 48 kHz stands in for the microphone: 160 samples a period,
    // with a peak of 0.3 of full scale.
    options.inputSamples.resize(48000);
    for (std::size_t i = 0; i < options.inputSamples.size(); ++i)
        options.inputSamples[i] = 0.3F * static_cast<float>(std::sin(2 * std::numbers::pi * 300 * static_cast<double>(i) / 48000));
    auto engine = AudioEngineFactory::makeEngine(options);
    runBlocking(engine->open().value());
    // Opening alone does not start audio: without an acquired intent the phase is dormant. It
    // turns active once intents are held and stopped after close().
    EXPECT_EQ(engine->state().phase, EnginePhase::dormant());

    auto release = engine->acquire({Intent::playback, Intent::voiceProcessing});
    Blocks outgoing;
    auto detach = engine->voiceProcessingUnit().attach(
        std::make_shared<Tap>("outgoing audio", AudioFormat(CommonFormat::int16, 16000, 1, true), outgoing.deliver()));
    ASSERT_TRUE(outgoing.waitFor(3));
    {
        // The tap is still attached, so another block may be pushed meanwhile. Without the lock,
        // growing the vector could move the block that `last` refers to.
        std::lock_guard lock(outgoing.mutex);
        // 100 ms at 16 kHz mono is 1600 samples, so the 48 kHz input has been brought down to the
        // tap's own rate by here.
        EXPECT_EQ(outgoing.blocks[0].size(), 1600U);
        // The newest block, at least the third, is judged rather than the first, which leaves the
        // processing some time to settle.
        const auto& last = outgoing.blocks.back();
        const auto peak = *std::max_element(last.begin(), last.end());
        // The tone's peak of 0.3 is about 9830 in int16 and the limit is about 6554, so processing
        // may take up to a third of the level before this fails.
        EXPECT_GT(peak, 0.2 * 32768);  // the voice passed the open gate
    }
    EXPECT_EQ(engine->state().phase, EnginePhase::active());
    EXPECT_TRUE(engine->state().input.isActive);
    // `outgoing` was declared after the engine and is destroyed before it, so the tap must be gone
    // first or it would write into a dead collector.
    detach();
    release();
    drain(*engine);
    drain(*engine);
    EXPECT_EQ(engine->state().input.consumerCount, 0);
    runBlocking(engine->close().value());
    EXPECT_EQ(engine->state().phase, EnginePhase::stopped());
}

// Mutes add up per caller: the bus stays muted until each closure from mute() has been called, and
// calling one of them again changes nothing.
TEST(AudioEngine, UndoClosuresActOnce) {
    auto engine = AudioEngineFactory::makeEngine(AudioEngineFactory::BackendChoice::null);
    auto& output = engine->bus(BusKind::output);
    auto first = output.mute();
    auto second = output.mute();
    first();
    first();  // a second call of one undo does not take back the other client's mute
    drain(*engine);
    drain(*engine);
    EXPECT_TRUE(engine->state().output.isMuted);
    second();
    drain(*engine);
    drain(*engine);
    EXPECT_FALSE(engine->state().output.isMuted);
}

// The backend has to end with the engine object, not with the last job that mentions the engine.
// The order is what matters: block the worker, queue a job through mute(), destroy the engine,
// look at the backend, and only then let the worker go on.
TEST(AudioEngine, DestroyingTheEngineEndsItsBackendWhileAQueuedJobStillHoldsIt) {
    std::weak_ptr<EngineBackend> backend;
    auto engine = std::make_unique<AudioEngine>(
        BusKind::output, 100ms, 100ms, 256,
        [&backend](TapBlock tapBlock, const VoiceProcessingUnit::ThreadOutcome& thread, AudioWorker&) -> std::shared_ptr<EngineBackend> {
            auto made = std::make_shared<NullBackend>(NullBackend::Options{}, tapBlock, thread, loggers::engine());
            // Only a weak pointer is kept here. A shared one would hold the backend alive by
            // itself, and expired() could never become true.
            backend = made;
            return made;
        });
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // Shared with the job, which may still be waiting on the mutex and condition when the test
    // function returns early.
    auto gate = std::make_shared<Gate>();
    // Holds the worker until the engine is gone (or briefly, if its destructor waits),
    // so the next job, which captures the engine, is still queued at destruction.
    AudioWorker::shared().submit([gate] {
        std::unique_lock lock(gate->mutex);
        // The time limit prevents a deadlock: if the engine's destructor waits for the worker,
        // nobody reaches the notify below, and the job has to give up by itself after 50 ms.
        gate->opened.wait_for(lock, 50ms, [&] { return gate->open; });
    });
    auto undo = engine->bus(BusKind::output).mute();
    engine.reset();
    // Read before the gate opens. Later the queued job could have run and dropped its hold, and a
    // backend kept alive by that job would go unnoticed.
    const bool backendGone = backend.expired();
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    EXPECT_TRUE(backendGone);
    undo();  // kept past the engine: does nothing, holds nothing
    // An empty job queued last: once it has run, the jobs before it have too, and none of them may
    // have brought the backend back.
    runBlocking(AudioWorker::shared().submit([] {}).value());
    EXPECT_TRUE(backend.expired());
}

TEST(AudioEngine, PluginsAreNotifiedOnceAtInstallationAndStopAfterUninstall) {
    auto engine = AudioEngineFactory::makeEngine(AudioEngineFactory::BackendChoice::null);
    auto plugin = std::make_shared<CountingPlugin>();
    auto uninstall = engine->install(plugin);
    // Installing the same plugin again must not register it twice, so the count below stays at one
    // notification instead of two.
    auto again = engine->install(plugin);
    drain(*engine);
    EXPECT_EQ(plugin->notifications.load(), 1);
    uninstall();
    drain(*engine);
    // Opening changes the phase, which an installed plugin would hear of. The count staying at 1
    // shows that the first closure alone removed the plugin, although `again` was not called.
    runBlocking(engine->open().value());
    drain(*engine);
    EXPECT_EQ(plugin->notifications.load(), 1);
    runBlocking(engine->close().value());
}

TEST(AudioEngine, BusStatesStartWithTheCurrentValue) {
    auto engine = AudioEngineFactory::makeEngine(AudioEngineFactory::BackendChoice::null);
    auto states = engine->bus(BusKind::input).states();
    // Arrives without any change having been made: a new subscriber gets the current value first,
    // so it needs no separate read of the state.
    auto first = runBlocking(states.next());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isEnabled);
    engine->bus(BusKind::input).setEnabled(false);
    // The stream may carry further values before the one with the change, so the loop reads on
    // until the bus shows as disabled. The assertion ends the test if the stream closes first.
    for (;;) {
        auto next = runBlocking(states.next());
        ASSERT_TRUE(next);
        if (!next->isEnabled) break;
    }
}

TEST(AudioDeviceManager, SelectionReachesTheStreamsAndForcesAnApply) {
    auto engine = AudioEngineFactory::makeEngine(AudioEngineFactory::BackendChoice::null);
    runBlocking(engine->open().value());
    auto& devices = engine->deviceManager();
    auto updates = devices.deviceUpdates();
    auto current = runBlocking(updates.next());  // at once, without a change
    ASSERT_TRUE(current);
    ASSERT_EQ(current->outputs.size(), 1U);
    // Taken before the selection, so that the route change it causes can be told from any made
    // while opening.
    const auto rebuildsBefore = runBlocking(engine->session().statistics()).routeChanges;
    devices.select(current->outputs[0], AudioPort::output);
    auto next = runBlocking(updates.next());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->preferredOutput, current->outputs[0]);
    // Polls for up to 50 times 10 ms and stops at the first difference. The check below then
    // requires exactly one more route change, not merely some.
    for (int i = 0; i < 50 && runBlocking(engine->session().statistics()).routeChanges == rebuildsBefore; ++i)
        std::this_thread::sleep_for(10ms);  // the change event travels through the engine's observer
    EXPECT_EQ(runBlocking(engine->session().statistics()).routeChanges, rebuildsBefore + 1);
    devices.select(std::nullopt, AudioPort::output);
    // Selecting nullopt takes the preference back and is published as an update like any other
    // selection.
    EXPECT_FALSE(runBlocking(updates.next())->preferredOutput);

    auto volumes = devices.volumeUpdates(AudioPort::output);
    EXPECT_EQ(runBlocking(volumes.next())->level, 1.0F);
    // 1.7 is cut to the upper limit of 1.0. The level is then the same as before, yet an update is
    // still published, or the next() below would have nothing to return.
    devices.setVolume(1.7F, AudioPort::output);
    EXPECT_EQ(runBlocking(volumes.next())->level, 1.0F);
    devices.setVolume(0.25F, AudioPort::output);
    EXPECT_EQ(runBlocking(volumes.next())->level, 0.25F);
    runBlocking(engine->close().value());
}

namespace {

// A playback source of a constant 24 kHz mono signal that asks for the output once bound.
struct ConstantSource final : AudioSource {
    std::string label = "constant";
    float value;
    std::atomic<int> resumes{0};
    // Kept after bind() so that a test can withdraw and renew the request for output itself
    // through onActive().
    PlaybackRequest request;
    explicit ConstantSource(float v) : value(v) {}
    const std::string& name() const override { return label; }
    void bind(PlaybackRequest bound) override {
        request = bound;
        request.onActive(true);
    }
    std::shared_ptr<AudioNode> makeNode(const AudioFormat&) override {
        // The node captures the value, not the source, so it can go on rendering after the source
        // is gone. It runs at 24 kHz while the recorders listen at 48 kHz, so the signal has to be
        // converted on the way.
        return std::make_shared<SourceNode>(AudioFormat(CommonFormat::float32, 24000, 1, true),
                                            [v = value](bool&, const AudioTimeStamp&, std::uint32_t, BufferList& out) {
                                                // The byte size divided by 4 is the number of float
                                                // samples, so the whole buffer offered is filled.
                                                std::fill_n(static_cast<float*>(out[0].data), out[0].dataByteSize / 4, v);
                                                return kNoErr;
                                            });
    }
    void detachNode() override {}
    void suspend() override {}
    void resume() override { resumes.fetch_add(1); }
};

// The float counterpart of Blocks, with four bytes a sample and the same demand that it outlive
// the tap's deliveries.
struct FloatBlocks {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<float>> blocks;
    Tap::Deliver deliver() {
        return [this](const PCMBuffer& buffer, const AudioTime&) {
            const auto bytes = buffer.interleavedData();
            std::vector<float> samples(bytes.size() / 4);
            std::memcpy(samples.data(), bytes.data(), bytes.size());
            std::lock_guard lock(mutex);
            blocks.push_back(std::move(samples));
            arrived.notify_all();
        };
    }
    // Waits for a block whose every sample is near `value`.
    bool waitForLevel(float value) {
        // Looks at the newest block only. A block that spans a change of level contains both
        // values and fails the test, so the wait goes on until a later block holds the new level
        // throughout.
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 20s, [&] {
            return !blocks.empty() && std::all_of(blocks.back().begin(), blocks.back().end(),
                                                  [&](float s) { return std::abs(s - value) < 1e-3F; });
        });
    }
};

}  // namespace

TEST(AudioEngine, TheNullBackendPlaysTheMixOfEverySourceOnTheOutputBus) {
    auto engine = AudioEngineFactory::makeEngine(AudioEngineFactory::BackendChoice::null);
    runBlocking(engine->open().value());
    auto release = engine->acquire({Intent::playback});
    auto first = std::make_shared<ConstantSource>(0.25F);
    auto second = std::make_shared<ConstantSource>(0.125F);
    auto removeFirst = engine->addSource(first);
    auto removeSecond = engine->addSource(second);
    FloatBlocks played;
    auto detach = engine->bus(BusKind::output).attach(
        std::make_shared<Tap>("recorder", AudioFormat(CommonFormat::float32, 48000, 1, true), played.deliver()));
    // The sources add up: 0.25 + 0.125 = 0.375.
    EXPECT_TRUE(played.waitForLevel(0.375F));
    EXPECT_GE(first->resumes.load(), 1);

    engine->bus(BusKind::output).setVolume(0.5F);
    // The tap hears the bus after its volume: 0.375 * 0.5 = 0.1875.
    EXPECT_TRUE(played.waitForLevel(0.1875F));
    removeSecond();
    // What is left is the first source at half volume, 0.25 * 0.5 = 0.125, and not the second
    // source, which happens to have that value at full volume.
    EXPECT_TRUE(played.waitForLevel(0.125F));
    auto unmute = engine->bus(BusKind::output).mute();
    EXPECT_TRUE(played.waitForLevel(0.0F));
    unmute();
    detach();
    removeFirst();
    release();
    runBlocking(engine->close().value());
}

// Speech and music are mixed at levels that tell them apart: 0.25 is speech alone, 0.125 music
// alone and 0.375 both. No intent is acquired here, and the players are still expected to be
// heard.
TEST(AudioEngine, SpeechAndMusicPlayThroughTheFacade) {
    auto engine = AudioEngineFactory::makeEngine();
    runBlocking(engine->open().value());
    FloatBlocks played;
    auto detach = engine->bus(BusKind::output).attach(
        std::make_shared<Tap>("recorder", AudioFormat(CommonFormat::float32, 48000, 1, true), played.deliver()));
    auto speech = std::make_shared<BufferPlayer>("speech", AudioFormat(CommonFormat::float32, 24000, 1, true), true,
                                                 PlayerStateBlock<PlaybackState>{}, 5);
    AudioPlayer music("music", {});
    auto removeSpeech = engine->addSource(speech);
    auto removeMusic = engine->addSource(music.source());

    speech->start();
    // Four seconds of speech, so that it is still playing when the music joins and when it is
    // interrupted.
    speech->enqueue(std::vector<float>(24000 * 4, 0.25F));
    EXPECT_TRUE(played.waitForLevel(0.25F));
    // One second long and looped below, so the music does not run out while the test waits for a
    // level.
    const lumora::audioengine::testing::TemporarySoundFile theme(std::vector<float>(48000, 0.125F), 1, 48000);
    music.play(theme.url(), true);
    music.resume();
    EXPECT_TRUE(played.waitForLevel(0.375F));
    speech->interrupt();
    EXPECT_TRUE(played.waitForLevel(0.125F));
    // An interrupt drops the speech that was still waiting but not the record of what had been
    // rendered before it.
    EXPECT_GT(*speech->renderedDuration(), 0.0);
    music.pause();
    EXPECT_TRUE(played.waitForLevel(0.0F));

    speech->stop();
    music.stop();
    detach();
    removeMusic();
    removeSpeech();
    runBlocking(engine->close().value());
}

namespace {

// The engine on a null backend kept at hand, for its clock's counts.
struct CountedClock {
    std::shared_ptr<NullBackend> backend;
    std::unique_ptr<AudioEngine> engine;
    explicit CountedClock(NullBackend::Options options) {
        engine = std::make_unique<AudioEngine>(
            BusKind::output, 100ms, 100ms, 256,
            [this, options](TapBlock tapBlock, const VoiceProcessingUnit::ThreadOutcome& thread, AudioWorker&) {
                backend = std::make_shared<NullBackend>(options, tapBlock, thread, loggers::engine());
                return std::static_pointer_cast<EngineBackend>(backend);
            });
        runBlocking(engine->open().value());
    }
    ~CountedClock() { runBlocking(engine->close().value()); }
    // The clock's wakes over a while in which nothing is asked of it.
    std::int64_t wakesOver(std::chrono::milliseconds span) const {
        // Jobs still queued from the caller's last change could wake the clock, so they are waited
        // out before the first reading.
        drain(*engine);
        drain(*engine);
        const auto before = backend->wakes();
        std::this_thread::sleep_for(span);  // the interval measured, not a wait for an event
        return backend->wakes() - before;
    }
    // `count` is an absolute total, so callers add to the current one. The final comparison
    // decides the result, which is false when 20 seconds pass without enough quanta.
    bool waitForQuanta(std::int64_t count) const {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (backend->quanta() < count && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        return backend->quanta() >= count;
    }
};

}  // namespace

TEST(AudioEngine, TheNullBackendSleepsWhileNothingPlaysOrRecords) {
    // Made first, so it outlives the engine's tap thread, which delivers to it.
    Blocks outgoing;
    CountedClock clock(NullBackend::Options{});
    // A live call's intents and its outgoing voice, the microphone off
    // between turns as the conversation's mute leaves it: nothing to render.
    auto release = clock.engine->acquire({Intent::playback, Intent::voiceProcessing});
    auto detach = clock.engine->voiceProcessingUnit().attach(
        std::make_shared<Tap>("outgoing audio", AudioFormat(CommonFormat::int16, 16000, 1, true), outgoing.deliver()));
    auto microphoneOn = clock.engine->bus(BusKind::input).disable();
    // Not a single wake in half a second although the phase is active: sleeping depends on whether
    // there is something to render or record, not on the phase.
    EXPECT_EQ(clock.wakesOver(500ms), 0);
    EXPECT_EQ(clock.engine->state().phase, EnginePhase::active());

    // A source that asks to play wakes the clock; its end puts it to sleep again.
    auto source = std::make_shared<ConstantSource>(0.25F);
    auto remove = clock.engine->addSource(source);
    EXPECT_TRUE(clock.waitForQuanta(clock.backend->quanta() + 20));
    // The source stays added and only withdraws its request, which must be enough to put the clock
    // to sleep.
    source->request.onActive(false);
    EXPECT_EQ(clock.wakesOver(500ms), 0);
    source->request.onActive(true);
    EXPECT_TRUE(clock.waitForQuanta(clock.backend->quanta() + 20));
    // Removed while its request still stands: a source that is gone must not keep the clock
    // running.
    remove();
    EXPECT_EQ(clock.wakesOver(500ms), 0);

    // The microphone on for a turn delivers, in silence here, as a
    // microphone does; off again, the clock sleeps.
    microphoneOn();
    // Quanta must advance with no source left, so the enabled input by itself drives the clock.
    EXPECT_TRUE(clock.waitForQuanta(clock.backend->quanta() + 20));
    EXPECT_TRUE(outgoing.waitFor(1));
    microphoneOn = clock.engine->bus(BusKind::input).disable();
    EXPECT_EQ(clock.wakesOver(500ms), 0);
    microphoneOn();
    detach();
    release();
}
