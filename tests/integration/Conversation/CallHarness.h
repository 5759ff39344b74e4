/*
 * Gives a test a whole voice call to drive from both ends: it acts on `viewModel`, and scripts or
 * inspects the far side through `agent`. SetUp adds the audio controller and mutes to the base's
 * stage; the test then calls makeCall itself. When the call asks for a connection, makeConnection
 * ties `uplink` and the base's `downlink` to a new provider. What the call sent is read back from
 * the agent's socket by clientMessages, on which sent, sentCount and speechReport build. The main
 * executor is run by hand, so tests must wait through runUntil or finish for its work to progress.
 */
#pragma once

// One call composed as the call factory composes it, over the character's
// side of ConversationHarness.h: the voice-agent provider against the
// backend and voice-agent peers, the audio engine over the null backend
// playing a recorded phrase into the microphone once.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/Conversation/CallController.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "Core/Conversation/ConversationMuteController.h"
#include "Core/Conversation/TranscriptionProcessor.h"
#include "PipecatConversationProvider/PipecatConversationProvider.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "tests/integration/Conversation/ConversationHarness.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"

namespace lumora::core::testing {

namespace ptw = pipecattransportwebsocket;
namespace pcp = pipecatconversationprovider;
using peers::VoiceAgentPeer;

inline const std::string kPhrase = std::string(CONVERSATION_FIXTURES) + "/hello.wav";

// What the agent heard of the microphone, as 16-bit samples.
inline std::vector<std::int16_t> samplesOf(const std::vector<VoiceAgentPeer::Audio>& frames) {
    std::vector<std::int16_t> samples;
    for (const auto& frame : frames) {
        const std::size_t first = samples.size();
        samples.resize(first + frame.bytes.size() / 2);
        // Halving and doubling the size drops an odd trailing byte: 5 bytes give 2 samples and
        // copy 4 bytes, so the copy never passes the resized vector. memcpy also avoids reading
        // 16-bit values from unaligned bytes.
        std::memcpy(samples.data() + first, frame.bytes.data(), (frame.bytes.size() / 2) * 2);
    }
    return samples;
}

// GoogleTest builds a new instance for each test, so the peers and the messages they recorded do
// not carry over.
class CallHarness : public ConversationHarness {
protected:
    CallHarness() {
        // Set in the constructor because the base's SetUp builds the audio engine from these
        // options; a later change would not reach it.
        engineOptions.inputFile = kPhrase;
        engineOptions.loopInput = false;  // the phrase once, then silence
    }

    void SetUp() override {
        // Has to run first: `animation`, `speech` and `audio`, used below, are created there.
        ConversationHarness::SetUp();
        // Directs the voice session to the agent peer's socket, so this must be in place before a
        // call starts.
        backend.setVoiceSessionAnswer(
            nlohmann::json{{"wsUrl", agent.url("/ws")}, {"token", "agent-token"}, {"sessionId", "s-1"}}.dump());
        router = std::make_shared<CharacterSpeechRouter>(animation, speech);
        // The tap publishes the microphone into `uplink`, whose link makeConnection hands to the
        // provider; that is the path from the recorded phrase to the agent.
        audioController = DefaultConversationAudioController::make(*audio, router, makeOutgoingAudioTap(uplink.publisher()),
                                                                   audioenginecore::microphonepermission::current, nullptr);
        mutes = std::make_shared<ConversationMuteController>(*audio);
        mutes->start();
    }

    void TearDown() override {
        // Null when the test never called makeCall. A test that retired the call itself gets here
        // too, so retiring must tolerate a second run. EXPECT rather than ASSERT lets the
        // remaining cleanup proceed after a failure.
        if (viewModel) EXPECT_TRUE(finish(viewModel->retireCallAndAwait()));
        viewModel.reset();
        call.reset();
        for (const auto& connection : connections) EXPECT_TRUE(finish(connection->stop()));
        audioController->stop();
        audioController.reset();
        mutes.reset();
        // Comes last because it stops the speech player and closes the audio engine that the
        // objects released above were built on.
        ConversationHarness::TearDown();
    }

    // The call and its view model, as the call factory makes them.
    void makeCall() {
        call = CallController::make(audioController, ConversationAudioMonitor(*audio, audioenginecore::microphonepermission::current, nullptr),
                                    mutes, router, animation, [this] { return makeConnection(); }, transcription,
                                    nullptr, nullptr, analytics);
        viewModel = CallViewModel::make(call, "Ivy", std::string("ivy-asset"), lifecycle, analytics);
    }

    // Records what `stream` yields, on the main executor.
    template <class T>
    concurrencykit::TaskHandle<void> record(concurrencykit::AsyncStream<T> stream, std::vector<T>* into) {
        // The lambda captures nothing on purpose: coroutine parameters are kept in its frame,
        // while captures would die with the temporary lambda. `into` stays a raw pointer, so the
        // vector must outlive the reading.
        return concurrencykit::spawn(main, [](concurrencykit::AsyncStream<T> values, std::vector<T>* out) -> concurrencykit::Task<void> {
            while (auto value = co_await values.next()) out->push_back(std::move(*value));
        }(std::move(stream), into));
    }
    template <class T>
    static bool contains(const std::vector<T>& values, const T& value) {
        return std::find(values.begin(), values.end(), value) != values.end();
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
        // The downlink callback holds its own reference to the broadcast instead of `this`. The
        // speech player subscribes to the same broadcast, which is how the agent's audio reaches
        // the speaker.
        auto connection = pcp::PipecatConversationProvider::make(
            configuration, uplink.link(),
            ptw::DownlinkAudioLink([frames = downlink](ptw::AudioFrame frame) { frames->send(std::move(frame)); },
                                   ptw::downlinkFormat()),
            [] { return std::optional<std::string>("analytics-1"); },
            {http::sharedNetworking(), platform::QtWebSocketSession::shared(), api::TokenDestinationPolicy{{}, true},
             [] { return std::string("Europe/Berlin"); }});
        // Kept so that TearDown can stop every provider made, including earlier ones if the call
        // started more than once.
        connections.push_back(connection);
        return connection;
    }

    // The agent's memory card of step "step-7": two facts, tea and the sea.
    void sendFactCard() {
        agent.sendServerMessage({{"type", "onboarding.card"},
                                 {"data",
                                  {{"card", "bio_confirm"},
                                   {"stepId", "step-7"},
                                   {"facts", {"tea", "the sea"}},
                                   {"summary", "I know <fact1>you like tea</fact1> and <fact2>you live by the sea</fact2>."}}}});
    }
    // The data of each "onboarding.bio_confirm" the call sent, in order.
    std::vector<nlohmann::json> bioConfirmations() {
        std::vector<nlohmann::json> found;
        for (const auto& message : agent.messages("client-message")) {
            // The contains check must come first, since operator[] on a const json object is
            // undefined for a missing key. The whole "data" object is returned; its payload sits
            // under "d".
            if (message.contains("data") && message["data"].value("t", "") == "onboarding.bio_confirm") found.push_back(message["data"]);
        }
        return found;
    }

    // The agent heard at least `samples` samples of the microphone.
    bool agentHeard(std::size_t samples) const { return samplesOf(agent.audio()).size() >= samples; }

    // The client messages the call sent, in order (the socket's pings left out).
    std::vector<nlohmann::json> clientMessages() {
        std::vector<nlohmann::json> messages;
        for (const auto& text : agent.socket().texts()) {
            // With exceptions off, malformed text parses to a discarded value, which is_object
            // then rejects before value() could throw on it.
            auto json = nlohmann::json::parse(text, nullptr, false);
            if (json.is_object() && json.value("type", "") != "ping") messages.push_back(std::move(json));
        }
        return messages;
    }
    std::vector<std::string> sent() {
        std::vector<std::string> types;
        for (const auto& message : clientMessages()) types.push_back(message.value("type", ""));
        return types;
    }
    std::size_t sentCount(const std::string& type) {
        const auto types = sent();
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
    }
    // The payloads of the speech reports of `type`, without their type.
    std::vector<nlohmann::json> speechReport(const std::string& type) {
        std::vector<nlohmann::json> reports;
        // Iterates by copy so that "type" can be erased. A start report for "r1" comes back as
        // just {"speechId": "r1"}, letting tests compare the entire payload.
        for (auto message : clientMessages()) {
            if (message.value("type", "") != type) continue;
            message.erase("type");
            reports.push_back(std::move(message));
        }
        return reports;
    }

    // Members are destroyed in reverse order, so the peers and `uplink` outlive the connections
    // declared at the end.
    peers::BackendPeer backend;
    VoiceAgentPeer agent;
    OutgoingAudioBroadcast uplink;
    std::shared_ptr<CharacterSpeechRouter> router;
    std::shared_ptr<DefaultConversationAudioController> audioController;
    std::shared_ptr<ConversationMuteController> mutes;
    std::shared_ptr<TranscriptionProcessor> transcription = std::make_shared<TranscriptionProcessor>();
    std::shared_ptr<ConversationAnalyticsProtocol> analytics = std::make_shared<ConversationAnalyticsProvider>();
    // Neither SetUp nor makeCall starts this; the test does so before the view appears.
    std::shared_ptr<AppLifecycleMonitor> lifecycle = AppLifecycleMonitor::make();
    std::shared_ptr<CallController> call;
    std::shared_ptr<CallViewModel> viewModel;
    std::vector<std::shared_ptr<pcp::PipecatConversationProvider>> connections;
};

}  // namespace lumora::core::testing
