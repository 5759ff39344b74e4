// The voice-agent conversation provider end to end: the start request to the
// backend peer, the voice socket to the web-socket peer playing the agent
// (the test sends the agent's frames), and what the call sees.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "PipecatConversationProvider/PipecatConversationProvider.h"
#include "PipecatWebSocketProto/PipecatFrame.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/backend/WebSocketPeer.h"

namespace lumora::pipecatconversationprovider {
namespace {

namespace ck = concurrencykit;
namespace proto = pipecatwebsocketproto;
namespace ptw = pipecattransportwebsocket;
using ck::testing::eventually;
using lumora::testing::SequenceRecorder;
using socket::ServerMessage;

// One RTVI message from the agent, as the binary frame the peer sends.
std::vector<std::uint8_t> agentFrame(const nlohmann::json& message) {
    proto::PipecatFrame frame;
    frame.mutableMember<proto::PipecatMessageFrame>().data = message.dump();
    return lumora::testing::serverBinaryFrame(proto::serializedBytes(frame));
}

const nlohmann::json kBotReady = {{"label", "rtvi-ai"}, {"type", "bot-ready"}, {"id", "1"}, {"data", {{"version", "1.0.0"}}}};

std::string eventName(const websocket::WebSocketEvent& event) {
    if (const auto* end = std::get_if<websocket::ReconnectEnd>(&event)) return end->success ? "ReconnectEnd(true)" : "ReconnectEnd(false)";
    if (const auto* disconnect = std::get_if<websocket::Disconnect>(&event)) return disconnect->error ? "Disconnect(error)" : "Disconnect";
    return websocket::describe(event);
}

class ConversationProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ck::setMainExecutor(main);
        backend.setVoiceSessionAnswer(
            nlohmann::json{{"wsUrl", agent.url("/ws")}, {"token", "agent-token"}, {"sessionId", "s-1"}}.dump());
    }
    void TearDown() override {
        if (provider) ck::runBlocking(provider->stop());
        ck::setMainExecutor(nullptr);
    }

    void makeProvider(std::string token, std::int64_t attempts = 2, std::optional<double> timeout = 5) {
        ConversationStartConfiguration configuration{backend.baseURL(), "api/voice/session", "ivy", PipecatSTTMode::vad,
                                                     {"en", "de"}, {{"pushRefId", "p-1"}, {"characterId", "other"}},
                                                     {{"Authorization", "Bearer " + token}}, timeout,
                                                     ConversationRetryPolicy::make(attempts, 10, 20, 0), std::nullopt};
        // Each start of the microphone gets a new sequence, as the audio engine gives.
        auto uplink = [producers = uplinkProducers] {
            auto [blocks, producer] = ck::makeStream<std::vector<std::uint8_t>>();
            std::lock_guard lock(producers->mutex);
            producers->latest.emplace(producer);
            return std::move(blocks);
        };
        provider = PipecatConversationProvider::make(
            configuration, ptw::UplinkAudioLink(uplink, ptw::uplinkFormat()),
            ptw::DownlinkAudioLink(
                [this](ptw::AudioFrame frame) {
                    std::lock_guard lock(mutex);
                    downlink.push_back(std::move(frame));
                },
                ptw::downlinkFormat()),
            [] { return std::optional<std::string>("analytics-1"); },
            {http::sharedNetworking(), platform::QtWebSocketSession::shared(), api::TokenDestinationPolicy{{}, true},
             [] { return std::string("Europe/Berlin"); }});
        events.emplace(provider->events());
        messages.emplace(provider->messages());
    }

    // The number of "client-ready" messages the agent has received.
    std::size_t clientReadies() {
        std::size_t count = 0;
        for (const auto& bytes : agent.binaries()) {
            const auto data = proto::decodeMessage<proto::PipecatFrame>(bytes).message().data;
            if (!data.empty() && nlohmann::json::parse(data).value("type", "") == "client-ready") ++count;
        }
        return count;
    }

    // Answers the n-th "client-ready" with "bot-ready", as the agent does.
    void answerClientReady(std::size_t n) {
        ASSERT_TRUE(eventually([&] { return clientReadies() >= n && agent.openConnections() == 1; }));
        agent.sendRaw(agentFrame(kBotReady));
    }

    // Starts in the background and plays a ready bot on the connection the provider opens.
    void startWithReadyBot() {
        auto started = ck::spawn(ck::globalExecutor(), provider->start());
        answerClientReady(clientReadies() + 1);
        ck::runBlocking(started.value());
    }

    std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        for (const auto& event : events->values()) names.push_back(eventName(event));
        return names;
    }

    std::shared_ptr<ck::SerialExecutor> main = ck::SerialExecutor::makeWithThread("main");
    peers::BackendPeer backend;
    peers::WebSocketPeer agent;
    std::shared_ptr<PipecatConversationProvider> provider;
    struct Producers {
        std::mutex mutex;
        std::optional<ck::StreamContinuation<std::vector<std::uint8_t>>> latest;
    };
    std::shared_ptr<Producers> uplinkProducers = std::make_shared<Producers>();
    std::optional<SequenceRecorder<websocket::WebSocketEvent>> events;
    std::optional<SequenceRecorder<ServerMessage>> messages;
    std::mutex mutex;
    std::vector<ptw::AudioFrame> downlink;
};

TEST_F(ConversationProviderTest, StartsASessionWaitsForTheBotAndCarriesTheCall) {
    makeProvider(backend.issueToken());
    EXPECT_EQ(provider->sessionId(), std::nullopt);
    startWithReadyBot();
    EXPECT_EQ(provider->sessionId(), "s-1");

    const auto request = backend.requests().back();
    EXPECT_EQ(request.path, "api/voice/session");
    EXPECT_EQ(nlohmann::json::parse(request.body),
              (nlohmann::json{{"pushRefId", "p-1"}, {"characterId", "ivy"}, {"posthogSessionId", "analytics-1"}}));
    const auto upgrade = agent.upgradeRequests().at(0);
    EXPECT_EQ(upgrade.target, "/ws?stt_mode=vad&tz=Europe/Berlin&languages=en,de");
    EXPECT_EQ(upgrade.header("Authorization"), "Bearer agent-token");

    ASSERT_TRUE(messages->waitForCount(2));
    EXPECT_TRUE(messages->values()[0].get<ServerMessage::callStarted>());
    EXPECT_EQ(messages->values()[1], ServerMessage{ServerMessage::sessionResumed{}});

    // Typed text goes to the bot; a picture as its frame; the agent's speech to the downlink.
    const auto before = agent.binaries().size();
    ck::runBlocking(provider->send(socket::ClientMessage::conversationItemCreate("hello")));
    ck::runBlocking(provider->sendVisual({std::vector<std::uint8_t>{0xFF, 0xD8}, "image/jpeg", {1, 1}},
                                         socket::VisualKind::camera, true));
    ASSERT_TRUE(eventually([&] { return agent.binaries().size() >= before + 2; }));
    const auto text = nlohmann::json::parse(proto::decodeMessage<proto::PipecatFrame>(agent.binaries()[before]).message().data);
    EXPECT_EQ(text.at("type"), "send-text");
    EXPECT_EQ(text.at("data").at("content"), "hello");
    const auto picture = proto::decodeMessage<proto::PipecatFrame>(agent.binaries()[before + 1]).camera();
    EXPECT_FALSE(picture.attachOnly);
    EXPECT_EQ(picture.clientTs.size(), 20u);

    proto::PipecatFrame speech;
    speech.mutableAudio() = {0, "audio", {0xFF, 0x7F}, 24000, 1, std::nullopt, {}};
    agent.sendRaw(lumora::testing::serverBinaryFrame(proto::serializedBytes(speech)));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !downlink.empty();
    }));
    {
        std::lock_guard lock(mutex);
        const auto* chunk = std::get_if<ptw::AudioFrame::chunk>(&downlink[0].value);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->samples, std::vector<float>{1.0f});
    }

    ck::runBlocking(provider->stop());
    ASSERT_TRUE(eventually([&] { return eventNames().size() >= 2; }));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"Connecting", "Disconnect"}));
    provider.reset();
}

TEST_F(ConversationProviderTest, MigratesTheSessionToANewConnection) {
    makeProvider(backend.issueToken());
    startWithReadyBot();
    agent.sendRaw(agentFrame({{"label", "rtvi-ai"}, {"type", "server-message"}, {"data", {{"type", "session.migrate"}}}}));
    answerClientReady(2);
    EXPECT_EQ(agent.upgradeRequests().size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(backend.requests().back().body).at("sessionId"), "s-1");
    ASSERT_TRUE(eventually([&] { return eventNames().size() >= 3; }));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"Connecting", "ReconnectStart", "ReconnectEnd(true)"}));
    const auto seen = messages->values();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const ServerMessage& m) { return m.get<ServerMessage::sessionMigrate>(); }));
}

TEST_F(ConversationProviderTest, RetriesLostConnectionsButNotRefusals) {
    // A dropped start request is repeated; it then succeeds.
    makeProvider(backend.issueToken());
    backend.failNext({peers::PeerFailure::Kind::drop}, 2);
    startWithReadyBot();
    EXPECT_EQ(eventNames(), std::vector<std::string>{"Connecting"});
    ck::runBlocking(provider->stop());

    // A refusal is final: one log line, Connecting then a Disconnect carrying the failure.
    auto log = fernhollowlogger::testing::CapturingLog::install();
    makeProvider("not-issued");
    try {
        ck::runBlocking(provider->start());
        ADD_FAILURE() << "started";
    } catch (const ConversationProviderError& error) {
        EXPECT_EQ(error.kind(), ConversationProviderError::Kind::startFailed);
    }
    ASSERT_TRUE(eventually([&] { return eventNames().size() == 2; }));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"Connecting", "Disconnect(error)"}));
    const auto errors = log->take("pipecat-connection", fernhollowlogger::LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Conversation connection failed (retries: 0/2): ", 0), 0u) << errors[0];
}

TEST_F(ConversationProviderTest, ABotThatNeverGetsReadyTimesOut) {
    // A short limit: the agent here never answers "client-ready".
    makeProvider(backend.issueToken(), 2, 0.3);
    try {
        ck::runBlocking(provider->start());
        ADD_FAILURE() << "started";
    } catch (const ConversationProviderError& error) {
        EXPECT_EQ(error, ConversationProviderError::startFailed("Timed out waiting for bot ready"));
    }
    ASSERT_TRUE(eventually([&] { return eventNames().size() >= 2; }));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"Connecting", "Disconnect"}));
}

}  // namespace
}  // namespace lumora::pipecatconversationprovider
