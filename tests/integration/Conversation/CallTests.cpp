// One call end to end, composed as the call factory composes it: the
// voice-agent provider against the backend and voice-agent peers, the audio
// engine over the null backend playing a recorded phrase into the
// microphone and recording what the speaker plays, the stand-in renderer
// spawned by the real supervisor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AudioEngine/AudioFileSamples.h"
#include "Core/ConversationAudioController.h"
#include "Core/ConversationMuteController.h"
#include "Core/TranscriptionProcessor.h"
#include "PipecatConversationProvider/PipecatConversationProvider.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "tests/integration/Conversation/ConversationHarness.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
namespace ptw = pipecattransportwebsocket;
namespace pcp = pipecatconversationprovider;
using peers::VoiceAgentPeer;

const std::string kPhrase = std::string(CONVERSATION_FIXTURES) + "/hello.wav";

// What the agent heard of the microphone, as 16-bit samples.
std::vector<std::int16_t> samplesOf(const std::vector<VoiceAgentPeer::Audio>& frames) {
    std::vector<std::int16_t> samples;
    for (const auto& frame : frames) {
        const std::size_t first = samples.size();
        samples.resize(first + frame.bytes.size() / 2);
        std::memcpy(samples.data() + first, frame.bytes.data(), (frame.bytes.size() / 2) * 2);
    }
    return samples;
}

template <class Sample>
double rms(const std::vector<Sample>& samples, double scale) {
    double sum = 0;
    for (auto s : samples) sum += (s / scale) * (s / scale);
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

class CallTest : public testing::ConversationHarness {
protected:
    CallTest() {
        engineOptions.inputFile = kPhrase;
        engineOptions.loopInput = false;  // the phrase once, then silence
    }

    void SetUp() override {
        ConversationHarness::SetUp();
        backend.setVoiceSessionAnswer(
            nlohmann::json{{"wsUrl", agent.url("/ws")}, {"token", "agent-token"}, {"sessionId", "s-1"}}.dump());
        router = std::make_shared<CharacterSpeechRouter>(animation, speech);
        audioController = DefaultConversationAudioController::make(*audio, router, makeOutgoingAudioTap(uplink.publisher()),
                                                                   audioenginecore::microphonepermission::current, nullptr);
        mutes = std::make_shared<ConversationMuteController>(*audio);
        mutes->start();
    }

    void TearDown() override {
        for (const auto& connection : connections) EXPECT_TRUE(finish(connection->stop()));
        audioController->stop();
        audioController.reset();
        mutes.reset();
        ConversationHarness::TearDown();
    }

    // A new voice connection, as the call makes one for each start.
    std::shared_ptr<pcp::PipecatConversationProvider> makeConnection() {
        pcp::ConversationStartConfiguration configuration{backend.baseURL(),
                                                          "api/voice/session",
                                                          "ivy",
                                                          pcp::PipecatSTTMode::ptt,
                                                          {"en"},
                                                          {},
                                                          {{"Authorization", "Bearer " + backend.issueToken()}},
                                                          30,
                                                          pcp::ConversationRetryPolicy::make(1, 1000, 4000, 0),
                                                          std::nullopt};
        auto connection = pcp::PipecatConversationProvider::make(
            configuration, uplink.link(),
            ptw::DownlinkAudioLink([frames = downlink](ptw::AudioFrame frame) { frames->send(std::move(frame)); },
                                   ptw::downlinkFormat()),
            [] { return std::optional<std::string>("analytics-1"); },
            {http::sharedNetworking(), platform::QtWebSocketSession::shared(), api::TokenDestinationPolicy{{}, true},
             [] { return std::string("Europe/Berlin"); }});
        connections.push_back(connection);
        serverMessages.emplace(connection->messages());
        return connection;
    }

    // The newest connection has told its readers of the reply `id`.
    bool sawResponse(const std::string& id) const {
        for (const auto& message : serverMessages->values()) {
            const auto* start = message.get<socket::ServerMessage::responseStart>();
            if (start && start->id == id) return true;
        }
        return false;
    }

    // The agent heard at least `samples` samples of the microphone.
    bool agentHeard(std::size_t samples) const { return samplesOf(agent.audio()).size() >= samples; }

    std::vector<std::string> clientMessageTypes() {
        std::vector<std::string> types;
        for (const auto& text : agent.socket().texts()) {
            auto json = nlohmann::json::parse(text, nullptr, false);
            if (json.is_object() && json.value("type", "") != "ping") types.push_back(json.value("type", ""));
        }
        return types;
    }

    peers::BackendPeer backend;
    VoiceAgentPeer agent;
    OutgoingAudioBroadcast uplink;
    std::shared_ptr<CharacterSpeechRouter> router;
    std::shared_ptr<DefaultConversationAudioController> audioController;
    std::shared_ptr<ConversationMuteController> mutes;
    std::shared_ptr<TranscriptionProcessor> transcription = std::make_shared<TranscriptionProcessor>();
    std::vector<std::shared_ptr<pcp::PipecatConversationProvider>> connections;
    std::optional<lumora::testing::SequenceRecorder<socket::ServerMessage>> serverMessages;
};

// The composed uplink and downlink without the call controller: the phrase
// played into the opened microphone reaches the agent whole, and the agent's
// spoken reply is heard through the renderer.
TEST_F(CallTest, ThePhraseReachesTheAgentAndItsReplyIsHeard) {
    const auto phrase = std::get<std::vector<float>>(audioengine::readMonoSamples(kPhrase, 16'000));
    ASSERT_GT(phrase.size(), 16'000u);

    auto connection = makeConnection();
    ASSERT_TRUE(finish(connection->start())) << "connection->start()";
    ASSERT_TRUE(finish(animation->start())) << "animation->start()";
    ASSERT_TRUE(finish(animation->waitIsReady())) << "animation->waitIsReady()";
    speech->start();
    ASSERT_TRUE(finish(audioController->start())) << "audioController->start()";
    audioController->resume();

    mutes->toggleInputMute();  // open
    ASSERT_TRUE(runUntil([&] { return agentHeard(phrase.size()); }));
    mutes->toggleInputMute();  // closed again

    const auto frames = agent.audio();
    for (const auto& frame : frames) {
        EXPECT_EQ(frame.sampleRate, 16'000u);
        EXPECT_EQ(frame.channels, 1u);
        EXPECT_EQ(frame.bytes.size() % 2, 0u);
    }
    auto heard = samplesOf(frames);
    heard.resize(phrase.size());
    // The phrase, not silence: its level survives the voice processing.
    EXPECT_GT(rms(heard, 32768.0), 0.2 * rms(phrase, 1.0));

    // Two seconds of speech for the reply "r1", once the call knows the reply.
    loudspeaker.threshold = 0.1F;
    std::vector<SpeechEvent> events;
    auto reader = ck::spawn(main, [](ck::AsyncStream<SpeechEvent> stream, std::vector<SpeechEvent>* into) -> ck::Task<void> {
        while (auto event = co_await stream.next()) into->push_back(std::move(*event));
    }(speech->events(), &events));
    agent.sendResponseStart("r1");
    ASSERT_TRUE(runUntil([&] { return sawResponse("r1"); }));
    agent.sendSpokenReply(100);
    ASSERT_TRUE(runUntil([&] { return std::find(events.begin(), events.end(), SpeechEvent{SpeechEvent::Completed{"r1"}}) != events.end(); }));
    EXPECT_EQ(events.front(), (SpeechEvent{SpeechEvent::Started{"r1"}}));
    ASSERT_TRUE(runUntil([&] { return loudspeaker.heardLoud() >= 48'000; }));  // most of 2 s at 48 kHz
    reader.cancel();
}

}  // namespace
}  // namespace lumora::core
