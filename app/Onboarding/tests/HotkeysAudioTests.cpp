// The meter over a real engine on the null backend, and the scripted reply
// against a recording renderer whose events come through a real stream.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <thread>

#include "Audio/AudioTypes.h"
#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/BufferPlayer.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "Onboarding/HotkeysAudio.h"

namespace lumora::onboarding {
namespace {

using namespace std::chrono_literals;
using audioengine::AudioEngineFactory::makeEngine;
using platform::audio::AudioFormat;
using platform::audio::CommonFormat;
using platform::audio::PCMBuffer;
namespace ev = renderingcontracts::renderingevent;

// Fills channel zero alone; a test that uses a second channel has to write it itself.
std::shared_ptr<PCMBuffer> buffer(const AudioFormat& format, const std::vector<float>& samples) {
    auto made = PCMBuffer::make(format, static_cast<std::uint32_t>(samples.size()));
    made->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), made->floatChannel(0));
    return made;
}

// Waits in real time, up to 20 s, for effects that arrive from other threads and that the test
// clock does not control. It reports a timeout by returning false, so the result has to be
// asserted.
template <class P>
bool eventually(P condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A WAV file of 32-bit floats (format 3) or 16-bit integers (format 1), channels interleaved.
std::vector<std::uint8_t> wav(const std::vector<std::vector<float>>& channels, std::uint32_t rate, bool floats) {
    const std::uint16_t count = static_cast<std::uint16_t>(channels.size());
    const std::uint16_t bytesPerSample = floats ? 4 : 2;
    // The frame count comes from the first channel, so the others must be at least as long.
    const std::uint32_t frames = static_cast<std::uint32_t>(channels[0].size());
    std::vector<std::uint8_t> out;
    // Writes the low `size` bytes of the value, lowest first, as WAV requires: 16 in four bytes
    // becomes 16, 0, 0, 0.
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const std::uint32_t data = frames * count * bytesPerSample;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own eight-byte header: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data header make 36. Two channels of three float frames add 24 bytes of data,
    // giving 60.
    put(36 + data, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(floats ? 3 : 1, 2);
    put(count, 2);
    put(rate, 4);
    // Bytes per second, then bytes per frame: stereo floats at 24000 Hz give 192000 and 8.
    put(rate * count * bytesPerSample, 4);
    put(count * bytesPerSample, 2);
    put(bytesPerSample * 8, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (const auto& channel : channels) {
            // Floats keep their exact bits; integers are scaled and cut off towards zero, so 0.1
            // becomes 3276.
            if (floats) put(std::bit_cast<std::uint32_t>(channel[f]), 4);
            else put(static_cast<std::uint16_t>(static_cast<std::int16_t>(channel[f] * 32767)), 2);
        }
    return out;
}

TEST(HotkeysAudioClip, LoadsChannelZeroOfAFloatFileAndRefusesOthers) {
    // The second channel is all -1, so a mixdown or the wrong channel would show: averaging would
    // turn the last sample from 0.3 into -0.35.
    const auto clip = loadClip(wav({{0.1F, 0.2F, 0.3F}, {-1, -1, -1}}, 24000, true), "test");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->format(), AudioFormat(CommonFormat::float32, 24000, 1, false));
    ASSERT_EQ(clip->frameLength(), 3U);
    EXPECT_FLOAT_EQ(clip->floatChannel(0)[2], 0.3F);
    EXPECT_FALSE(loadClip(wav({{0.1F, 0.2F}}, 24000, false), "ints")) << "not float: absent";
    // Begins like a WAV file but ends after seven bytes, before the header is complete.
    const std::vector<std::uint8_t> junk{'R', 'I', 'F', 'F', 1, 2, 3};
    EXPECT_FALSE(loadClip(junk, "junk"));
    EXPECT_FALSE(loadClip({}, "empty"));
}

TEST(HotkeysAudioMeter, RaisesThePeakOnlyForLouderFloatBlocks) {
    const AudioFormat mono(CommonFormat::float32, 16000, 1, false);
    // The peak is a float stored as its bit pattern; the integer 0 is also the pattern of 0.0F, so
    // it starts silent.
    std::atomic<std::uint32_t> peak{0};
    struct Case {
        std::vector<float> samples;
        float expected;
    };
    // The rows share one peak, so their order matters: the 0.3 set by the second row has to
    // survive the quieter and the equal block until 0.75 replaces it.
    const Case cases[] = {
        {{}, 0.0F},                      // an empty block measures 0
        {{0.1F, -0.3F, 0.2F}, 0.3F},     // magnitude, also of a negative sample
        {{0.05F}, 0.3F},                 // quieter: kept
        {{-0.3F}, 0.3F},                 // equal: kept
        {{0.0F, 0.75F}, 0.75F},
    };
    for (const auto& c : cases) {
        if (c.samples.empty()) continue;
        raisePeak(peak, *buffer(mono, c.samples));
        EXPECT_FLOAT_EQ(std::bit_cast<float>(peak.load()), c.expected);
    }
    auto ints = PCMBuffer::make(AudioFormat(CommonFormat::int16, 16000, 1, false), 4);
    ints->setFrameLength(4);
    raisePeak(peak, *ints);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(peak.load()), 0.75F) << "a block that is not float is ignored";
}

TEST(HotkeysAudioMeter, MetersTheInputBusOfARealEngineAndClosesItAgain) {
    audioengine::NullBackend::Options options;
    options.inputSamples.resize(48000);
    // The amplitude of 0.4 sets the bounds below: a peak above 0.3 shows that the signal arrived,
    // and 0.41 leaves a little room above the true maximum.
    for (std::size_t i = 0; i < options.inputSamples.size(); ++i)
        options.inputSamples[i] = 0.4F * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * double(i) / 48000));
    auto engine = makeEngine(options);
    concurrencykit::runBlocking(engine->open().value());
    // The record intent is held until release() near the end, so the input closing after
    // stopMetering() is the meter's doing and not that of a dropped intent.
    auto release = engine->acquire({audioenginecore::Intent::record});

    HotkeysAudio audio([]() -> concurrencykit::Task<bool> { co_return true; }, nullptr);
    audio.startMetering();  // no engine: nothing happens
    EXPECT_FALSE(audio.isMetering());
    audio.attach(engine.get());
    ASSERT_TRUE(eventually([&] { return !engine->state().input.isEnabled; })) << "attaching closes the microphone";

    audio.startMetering();
    EXPECT_EQ(audio.peak(), 0.0F);
    ASSERT_TRUE(eventually([&] { return audio.peak() > 0.3F; })) << "the tap saw the loud input";
    EXPECT_LE(audio.peak(), 0.41F);
    EXPECT_TRUE(engine->state().input.isEnabled);

    // A second start keeps one tap (the new one) and resets the peak.
    audio.startMetering();
    EXPECT_LT(audio.peak(), 0.41F);
    // A count of two would mean that the first start's tap was left behind.
    ASSERT_TRUE(eventually([&] { return engine->state().input.tapCount == 1; }));

    audio.stopMetering();
    EXPECT_FALSE(audio.isMetering());
    // Both conditions are read in one poll, because the engine's state follows the call with a
    // delay: the tap has to be gone and the microphone closed.
    ASSERT_TRUE(eventually([&] { return engine->state().input.tapCount == 0 && !engine->state().input.isEnabled; }));
    release();
    concurrencykit::runBlocking(engine->close().value());
}

// Records what a playback sends and lets the test play the renderer's part through `events`. Each
// renderingEvents() call opens its own subscription, so successive playbacks do not share a
// stream.
struct RecordingRenderer final : ScriptedReplyRenderer {
    std::shared_ptr<concurrencykit::Multicast<renderingcontracts::RenderingEvent>> events =
        concurrencykit::Multicast<renderingcontracts::RenderingEvent>::make();
    std::vector<std::pair<std::string, std::vector<float>>> appended;
    std::vector<std::string> completed;
    int interruptions = 0;
    void appendSpeechAudio(const std::string& id, const std::vector<float>& samples) override { appended.emplace_back(id, samples); }
    void completeSpeech(const std::string& id) override { completed.push_back(id); }
    void interruptInference() override { ++interruptions; }
    concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> renderingEvents() override { return events->subscribe(); }
};

// Installs a hand-driven main executor for the whole process, with an engine that needs no audio
// device. The watchdogs therefore move when a test runs `main` and advances `clock`, while
// forwarding is awaited in real time.
struct ScriptedReplyFixture : ::testing::Test {
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    std::unique_ptr<audioengine::AudioEngine> engine = makeEngine(audioengine::AudioEngineFactory::BackendChoice::null);
    RecordingRenderer renderer;
    void SetUp() override { concurrencykit::setMainExecutor(main); }
    void TearDown() override {
        // Drained before it is uninstalled, so that work still queued runs while this is the main
        // executor.
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }
};

TEST_F(ScriptedReplyFixture, SendsChannelZeroOfAStereoClipAndPlaysWhatComesBackAtTheClipRate) {
    const AudioFormat stereo(CommonFormat::float32, 24000, 2, false);
    auto clip = buffer(stereo, {0.1F, 0.2F, 0.3F});
    // With -1 in the second channel, any mixing would change the samples compared below.
    std::fill_n(clip->floatChannel(1), 3, -1.0F);
    OnboardingScriptedReply reply(nullptr, clip, clock);
    OnboardingScriptedReply interleaved(nullptr, PCMBuffer::make(AudioFormat(CommonFormat::float32, 24000, 2, true), 3), clock);
    interleaved.playReply("nothing", renderer, *engine);  // no float channel data: nothing is sent

    reply.playIntro("intro-1", renderer, *engine);  // the intro failed to load: nothing is sent
    EXPECT_TRUE(renderer.appended.empty());
    EXPECT_EQ(renderer.interruptions, 0);

    reply.playReply("reply-1", renderer, *engine);
    ASSERT_EQ(renderer.appended.size(), 1U);
    EXPECT_EQ(renderer.appended[0].first, "reply-1");
    EXPECT_EQ(renderer.appended[0].second, (std::vector<float>{0.1F, 0.2F, 0.3F}));
    EXPECT_EQ(renderer.completed, std::vector<std::string>{"reply-1"});
    ASSERT_TRUE(reply.player());
    EXPECT_EQ(reply.player()->format(), AudioFormat(CommonFormat::float32, 24000, 1, false)) << "mono at the clip's rate";

    // Another id's completion does not end forwarding; returned audio reaches the player.
    renderer.events->yield(ev::EngineAudioIsComplete{"other"});
    // Sent after the foreign completion on purpose: once this audio has started the player, the
    // earlier event has been passed too, so the unfinished task below really survived it and is
    // not merely late.
    renderer.events->yield(ev::InferenceAudioReady{{0.5F, 0.5F, 0.5F, 0.5F}, true});
    ASSERT_TRUE(eventually([&] { return reply.player()->state() == audioengine::PlaybackState::playing; }));
    EXPECT_FALSE(reply.outputSubscriberTask()->isDone());
    renderer.events->yield(ev::EngineAudioIsComplete{"reply-1"});
    ASSERT_TRUE(eventually([&] { return reply.outputSubscriberTask()->isDone(); }));
}

TEST_F(ScriptedReplyFixture, ANewPlaybackCancelsTheOldForwardingAndTheWatchdogCutsOffASilentRenderer) {
    const AudioFormat mono(CommonFormat::float32, 24000, 1, false);
    OnboardingScriptedReply reply(buffer(mono, {0.1F}), buffer(mono, {0.2F}), clock);
    reply.playIntro("intro", renderer, *engine);
    // The handle is copied because outputSubscriberTask() refers to the newer task once the reply
    // starts.
    auto intro = *reply.outputSubscriberTask();
    main->runUntilIdle();  // the intro's watchdog starts sleeping
    clock->advance(10s);
    reply.playReply("reply", renderer, *engine);
    auto answer = *reply.outputSubscriberTask();
    ASSERT_TRUE(eventually([&] { return intro.isDone(); })) << "the new playback cancelled the intro's forwarding";
    // Lets the reply's watchdog begin its sleep at 10 s; if it began after the next advance, its
    // 30 s would be counted from the wrong moment.
    main->runUntilIdle();
    // The clock now stands at 30 s, the limit for the intro begun at 0 s. The reply began at 10 s,
    // so its own limit is 40 s, reached by the next advance.
    clock->advance(20s);  // the intro's watchdog fires: it cancels only its own task
    main->runUntilIdle();
    EXPECT_FALSE(answer.isDone());
    clock->advance(10s);  // 30 s after the reply: cut off
    main->runUntilIdle();
    ASSERT_TRUE(eventually([&] { return answer.isDone(); }));

    // An interruption from the renderer stops the player; stop() always interrupts the renderer.
    reply.playReply("again", renderer, *engine);
    renderer.events->yield(ev::InferenceAudioInterrupted{});
    ASSERT_TRUE(eventually([&] { return reply.outputSubscriberTask()->isDone(); }));
    reply.stop(renderer);
    // Three playbacks, a watchdog cut-off and an interruption coming from the renderer have
    // passed, yet the count is one: of all these steps, stop() alone tells the renderer to
    // interrupt.
    EXPECT_EQ(renderer.interruptions, 1);
    // stop() lets go of the task altogether, so there is no handle left, not even a finished one.
    EXPECT_FALSE(reply.outputSubscriberTask());
    OnboardingScriptedReply idle(nullptr, nullptr, clock);
    idle.stop(renderer);
    EXPECT_EQ(renderer.interruptions, 2) << "without a player or a task the renderer is still told";
}

}  // namespace
}  // namespace lumora::onboarding
