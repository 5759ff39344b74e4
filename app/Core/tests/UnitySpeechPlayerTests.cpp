#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Broadcast.h"
#include "ConcurrencyKit/Multicast.h"
#include "Core/Conversation/UnitySpeechPlayer.h"
#include "MainThreadTest.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
namespace ae = sdk::audioevent;
using pipecattransportwebsocket::AudioFrame;

// The renderer side of a call as the speech player sees it: what it was fed,
// and the audio events the test sends back.
struct RendererSide final : ConversationAnimationController {
    struct Appended {
        std::string speechID;
        std::vector<float> samples;
        double sampleRate;
        bool operator==(const Appended&) const = default;
    };
    std::shared_ptr<ck::Multicast<sdk::AudioEvent>> audio = ck::Multicast<sdk::AudioEvent>::make();
    std::vector<Appended> appended;
    std::vector<std::string> done, effects;
    std::vector<bool> listening;
    std::vector<socket::NamedConversationCommand> commands;
    int interrupts = 0;

    ck::AsyncStream<sdk::AudioEvent> events() override { return audio->subscribe(); }
    ck::Task<void> start() override { co_return; }
    ck::Task<void> waitIsReady() override { co_return; }
    ck::Task<void> stop() override { co_return; }
    ck::Task<void> terminate() override { co_return; }
    void interrupt() override { ++interrupts; }
    void setListening(bool value) override { listening.push_back(value); }
    void execute(socket::NamedConversationCommand command) override { commands.push_back(std::move(command)); }
    void play(std::string effect) override { effects.push_back(std::move(effect)); }
    void append(const audioutils::RawAudioBuffer& buffer, std::string speechID) override {
        appended.push_back({std::move(speechID), buffer.copySamples(), buffer.sampleRate});
    }
    void markAudioDone(std::string speechID) override { done.push_back(std::move(speechID)); }
};

SpeechEvent started(std::string id) { return {SpeechEvent::Started{std::move(id)}}; }
SpeechEvent completed(std::string id) { return {SpeechEvent::Completed{std::move(id)}}; }
SpeechEvent interrupted(std::string id, std::optional<SpeechStop> stop = std::nullopt) {
    return {SpeechEvent::Interrupted{std::move(id), std::move(stop)}};
}

class UnitySpeechPlayerTest : public testing::MainThreadTest {
protected:
    void SetUp() override {
        MainThreadTest::SetUp();
        speechPlayer = UnitySpeechPlayer::make(
            *engine, bufferPlayer, renderer, [this] { return downlink->subscribe(); }, *pipecattransportwebsocket::downlinkFormat());
        heard = speechPlayer->events();
    }
    void TearDown() override {
        speechPlayer.reset();
        MainThreadTest::TearDown();
    }

    void frame(AudioFrame value) {
        downlink->send(std::move(value));
        main->runUntilIdle();
    }
    void chunk(const std::string& id, std::vector<float> samples = {0.25F, -0.5F}) {
        frame({AudioFrame::chunk{id, std::move(samples)}});
    }
    void fromRenderer(sdk::AudioEvent event) {
        renderer->audio->yield(event);
        main->runUntilIdle();
    }
    // The events emitted so far; `heardEnded` once the stream has ended.
    std::vector<SpeechEvent> takeHeard() {
        std::vector<SpeechEvent> events;
        while (!heardEnded) {
            if (!pending.valid()) pending = ck::spawn(main, heard.next());
            main->runUntilIdle();
            if (!pending.isDone()) break;
            auto value = std::exchange(pending, {}).result();
            if (value) {
                events.push_back(std::move(*value));
            } else {
                heardEnded = true;
            }
        }
        return events;
    }
    // Holders of the speech buffer player once the engine has taken every change.
    long holders() {
        ck::runBlocking(audioenginecore::AudioWorker::shared().submit([] {}).value());
        return bufferPlayer.use_count();
    }

    std::unique_ptr<audioengine::AudioEngine> engine = audioengine::AudioEngineFactory::makeEngine();
    std::shared_ptr<audioengine::BufferPlayer> bufferPlayer = std::make_shared<audioengine::BufferPlayer>(
        "speech", platform::audio::AudioFormat(platform::audio::CommonFormat::float32, 24'000, 1, true), true,
        audioengine::PlayerStateBlock<audioengine::PlaybackState>{}, 5.0);
    std::shared_ptr<RendererSide> renderer = std::make_shared<RendererSide>();
    std::shared_ptr<ck::Broadcast<AudioFrame>> downlink = ck::Broadcast<AudioFrame>::make(64);
    std::shared_ptr<UnitySpeechPlayer> speechPlayer;
    ck::AsyncStream<SpeechEvent> heard;
    ck::TaskHandle<std::optional<SpeechEvent>> pending;
    bool heardEnded = false;
};

TEST(UnreportedSpeechTest, TakingAStopReportsWhatWasHeardOnce) {
    using Playback = UnreportedSpeech::Playback;
    struct Case {
        const char* name;
        std::optional<Playback> playback;
        std::optional<double> reading;
        std::optional<long long> playedMs;
    };
    const Case cases[] = {
        {"never played", std::nullopt, 2.0, 0},
        {"another speech played", Playback{"b", 1.0}, 2.0, 0},
        {"no start reading", Playback{"a", std::nullopt}, 2.0, std::nullopt},
        {"no clock now", Playback{"a", 1.0}, std::nullopt, std::nullopt},
        {"half a millisecond rounds away from zero", Playback{"a", 1.0}, 1.0625, 63},
        {"half a second", Playback{"a", 1.0}, 1.5, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnreportedSpeech speech{"a", std::nullopt, c.playback};
        EXPECT_EQ(speech.takeStop(c.reading), (SpeechStop{"a", c.playedMs}));
        EXPECT_EQ(speech, (UnreportedSpeech{std::nullopt, "a", c.playback}));
        EXPECT_EQ(speech.takeStop(c.reading), std::nullopt);
    }
}

TEST_F(UnitySpeechPlayerTest, DownlinkAudioGoesWholeToTheRendererAndOnlyItsAudioIsHeard) {
    speechPlayer->start();
    main->runUntilIdle();
    const std::vector<float> tenSeconds(240'000, 0.125F);
    chunk("a", tenSeconds);
    frame({AudioFrame::completed{"a"}});
    EXPECT_EQ(renderer->appended, (std::vector<RendererSide::Appended>{{"a", tenSeconds, 24'000}}));
    EXPECT_EQ(renderer->done, std::vector<std::string>{"a"});
    EXPECT_EQ(bufferPlayer->state(), audioengine::PlaybackState::idle);

    fromRenderer(ae::Started{"a"});
    fromRenderer(ae::Chunk{"a", {0.5F, 0.5F, 0.5F}});
    EXPECT_EQ(bufferPlayer->state(), audioengine::PlaybackState::playing);
    fromRenderer(ae::Completed{"a"});
    EXPECT_EQ(takeHeard(), (std::vector<SpeechEvent>{started("a"), completed("a")}));

    // A late chunk of a finished speech still reaches the renderer but is not reported again.
    chunk("a");
    EXPECT_EQ(renderer->appended.size(), 2U);
    EXPECT_EQ(speechPlayer->interrupt(), std::nullopt);
}

TEST_F(UnitySpeechPlayerTest, InterruptReportsTheCutOnceAndAlwaysStopsTheRenderer) {
    speechPlayer->start();
    main->runUntilIdle();
    EXPECT_EQ(speechPlayer->interrupt(), std::nullopt);
    EXPECT_EQ(renderer->interrupts, 1);

    // Streamed but never played: nothing of it was heard.
    chunk("a");
    EXPECT_EQ(speechPlayer->interrupt(), interrupted("a", SpeechStop{"a", 0}));
    EXPECT_EQ(renderer->interrupts, 2);
    fromRenderer(ae::Interrupted{"a"});
    EXPECT_EQ(takeHeard(), std::vector<SpeechEvent>{interrupted("a")});
    EXPECT_TRUE(takeHeard().empty()) << "the returned event is not emitted";
}

TEST_F(UnitySpeechPlayerTest, RendererEndsOfOtherSpeechLeaveTheUnreportedOneAlone) {
    speechPlayer->start();
    main->runUntilIdle();
    chunk("a");
    fromRenderer(ae::Started{"a"});
    fromRenderer(ae::Completed{"b"});
    fromRenderer(ae::Interrupted{"b"});
    fromRenderer(ae::Started{"a"});
    EXPECT_EQ(takeHeard(), (std::vector<SpeechEvent>{started("a"), completed("b"), interrupted("b"), started("a")}));
    ASSERT_TRUE(speechPlayer->unreportedSpeech().playback);
    EXPECT_EQ(speechPlayer->unreportedSpeech().speechID, "a");

    // A repeated start keeps the first reading; a new speech replaces it.
    const auto first = speechPlayer->unreportedSpeech().playback;
    fromRenderer(ae::Started{"a"});
    EXPECT_EQ(speechPlayer->unreportedSpeech().playback, first);
    fromRenderer(ae::Started{"c"});
    EXPECT_EQ(speechPlayer->unreportedSpeech().playback->speechID, "c");

    fromRenderer(ae::Interrupted{"a"});
    auto events = takeHeard();
    ASSERT_EQ(events.size(), 3U);
    // "a" was the unreported one but its playback record is now "c"'s: nothing heard of it.
    EXPECT_EQ(events.back(), interrupted("a", SpeechStop{"a", 0}));
}

TEST_F(UnitySpeechPlayerTest, RestartingReplacesTheSourceAndBothLoops) {
    speechPlayer->stop();  // before start: only the buffer player stops
    const auto idle = holders();
    speechPlayer->start();
    main->runUntilIdle();
    const auto added = holders();
    EXPECT_GT(added, idle);
    speechPlayer->start();
    main->runUntilIdle();
    EXPECT_EQ(holders(), added) << "one source in the engine";
    chunk("a");
    fromRenderer(ae::Started{"a"});
    EXPECT_EQ(renderer->appended.size(), 1U);
    EXPECT_EQ(takeHeard(), std::vector<SpeechEvent>{started("a")});

    speechPlayer->stop();
    main->runUntilIdle();
    EXPECT_EQ(holders(), idle);
    chunk("b");
    fromRenderer(ae::Completed{"a"});
    EXPECT_EQ(renderer->appended.size(), 1U);
    EXPECT_TRUE(takeHeard().empty());
    EXPECT_EQ(speechPlayer->unreportedSpeech().speechID, "a") << "stopping keeps the bookkeeping";
}

TEST_F(UnitySpeechPlayerTest, PauseStopsTheRendererAndPlayerWithoutReporting) {
    speechPlayer->start();
    main->runUntilIdle();
    chunk("a");
    fromRenderer(ae::Started{"a"});
    takeHeard();
    speechPlayer->pause();
    main->runUntilIdle();
    EXPECT_EQ(renderer->interrupts, 1);
    EXPECT_TRUE(takeHeard().empty());
    EXPECT_EQ(speechPlayer->unreportedSpeech().speechID, "a");
    speechPlayer->resume();
    main->runUntilIdle();
    EXPECT_TRUE(takeHeard().empty());
}

TEST_F(UnitySpeechPlayerTest, ReleasingThePlayerRemovesItsSourceAndEndsItsEvents) {
    const auto idle = holders();
    speechPlayer->start();
    main->runUntilIdle();
    speechPlayer.reset();
    main->runUntilIdle();
    EXPECT_EQ(holders(), idle - 1) << "only the test holds it";
    chunk("a");
    EXPECT_TRUE(renderer->appended.empty());
    EXPECT_TRUE(takeHeard().empty());
    EXPECT_TRUE(heardEnded);
}

TEST_F(UnitySpeechPlayerTest, RouterPassesSpeechToThePlayerAndAnimationToTheController) {
    CharacterSpeechRouter router(renderer, speechPlayer);
    router.start();
    main->runUntilIdle();
    chunk("a");
    EXPECT_EQ(router.interrupt(), interrupted("a", SpeechStop{"a", 0}));
    router.animationController()->setListening(true);
    router.animationController()->execute({"wave", {socket::ConversationCommand::Heartbeat{1}}});
    router.animationController()->play("confetti");
    EXPECT_EQ(renderer->listening, std::vector<bool>{true});
    ASSERT_EQ(renderer->commands.size(), 1U);
    EXPECT_EQ(renderer->commands[0].name, "wave");
    EXPECT_EQ(renderer->effects, std::vector<std::string>{"confetti"});
    router.stop();
}

}  // namespace
}  // namespace lumora::core
