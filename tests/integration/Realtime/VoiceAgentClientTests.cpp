// Our voice-agent client end to end: the start request against the backend
// peer, then the transport against the web-socket peer playing the agent.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "ConcurrencyKit/Executor.h"
#include "Foundation/JSONCoding.h"
#include "HTTP/URLError.h"
#include "PipecatTransportWebsocket/WebSocketTransport.h"
#include "PipecatWebSocketProto/PipecatFrame.h"
#include "VoiceAgentClient/RTVIClient.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/backend/WebSocketPeer.h"

namespace lumora::voiceagentclient {
namespace {

namespace ck = concurrencykit;
namespace proto = pipecatwebsocketproto;
using ck::testing::eventually;
using pipecattransportwebsocket::PipecatWebSocketTransportConnectionParams;

class ReadyDelegate final : public RTVIClientDelegate {
public:
    void onBotReady(const BotReadyData& data) override {
        std::lock_guard lock(mutex);
        versions.push_back(data.version);
    }
    void onTransportStateChanged(TransportState state) override {
        std::lock_guard lock(mutex);
        states.push_back(state);
    }
    std::mutex mutex;
    std::vector<std::string> versions;
    std::vector<TransportState> states;
};

std::any decodeParams(const nlohmann::json& json) {
    return platform::decodeValue<PipecatWebSocketTransportConnectionParams>(json);
}

std::vector<std::uint8_t> messageFrame(const std::string& json) {
    proto::PipecatFrame frame;
    frame.mutableMember<proto::PipecatMessageFrame>().data = json;
    return proto::serializedBytes(frame);
}

class VoiceAgentClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ck::setMainExecutor(main);
        backend.setVoiceSessionAnswer(nlohmann::json{{"wsUrl", agent.url("/ws?stt_mode=ptt")},
                                                     {"token", "agent-token"},
                                                     {"sessionId", "s-1"}}
                                          .dump());
        auto transport = pipecattransportwebsocket::WebSocketTransport::make(
            [](const PipecatWebSocketTransportConnectionParams& params) {
                return lumora::testing::plainWebSocketTo(params.wsUrl);
            },
            std::nullopt, api::TokenDestinationPolicy{{}, true});
        client = RTVIClient::make(transport, {});
        client->setDelegate(delegate);
    }
    void TearDown() override {
        ck::runBlocking(client->disconnect());
        ck::setMainExecutor(nullptr);
    }

    StartBotParams params(std::string token) {
        return {backend.baseURL() + "api/voice/session",
                {{"Authorization", "Bearer " + token}},
                {{"characterId", "ivy"}},
                10};
    }

    std::shared_ptr<ck::SerialExecutor> main = ck::SerialExecutor::makeWithThread("main");
    peers::BackendPeer backend;
    peers::WebSocketPeer agent;
    std::shared_ptr<ReadyDelegate> delegate = std::make_shared<ReadyDelegate>();
    std::shared_ptr<RTVIClient> client;
};

TEST_F(VoiceAgentClientTest, StartsTheBotConnectsAndSendsOnceReady) {
    const auto result = ck::runBlocking(client->startBot(params(backend.issueToken()), decodeParams));
    const auto& started = std::any_cast<const PipecatWebSocketTransportConnectionParams&>(result);
    EXPECT_EQ(started.token, "agent-token");
    EXPECT_EQ(started.sessionId, "s-1");
    const auto request = backend.requests().back();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{{"characterId", "ivy"}}));

    ck::runBlocking(client->connect(result));
    EXPECT_EQ(agent.upgradeRequests().at(0).header("Authorization"), "Bearer agent-token");
    EXPECT_EQ(agent.upgradeRequests().at(0).target, "/ws?stt_mode=ptt");
    EXPECT_THROW(client->sendText("too early"), RTVIError);

    agent.sendRaw(lumora::testing::serverBinaryFrame(
        messageFrame(R"({"label":"rtvi-ai","type":"bot-ready","id":"1","data":{"version":"1.0.0"}})")));
    // The delegate hears of it on its own executor, after the client is ready.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(delegate->mutex);
        return client->isReady() && !delegate->versions.empty() && !delegate->states.empty() && delegate->states.back() == TransportState::ready;
    }));
    {
        std::lock_guard lock(delegate->mutex);
        EXPECT_EQ(delegate->versions, std::vector<std::string>{"1.0.0"});
        EXPECT_EQ(delegate->states.back(), TransportState::ready);
    }
    ck::runBlocking([](std::shared_ptr<RTVIClient> c) -> ck::Task<void> {
        co_await ck::on(ck::mainExecutor());
        c->sendText("hello");
    }(client));
    // "client-ready", sent on connect, may still be on its way: look for the text.
    const auto sentText = [&]() -> std::optional<nlohmann::json> {
        for (const auto& binary : agent.binaries()) {
            auto sent = nlohmann::json::parse(proto::decodeMessage<proto::PipecatFrame>(binary).message().data);
            if (sent.at("type") == "send-text") return sent;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(eventually([&] { return sentText().has_value(); }));
    EXPECT_EQ(sentText()->at("data").at("content"), "hello");
}

TEST_F(VoiceAgentClientTest, StartFailuresSayWhatWentWrong) {
    try {
        ck::runBlocking(client->startBot(params("not-issued"), decodeParams));
        ADD_FAILURE() << "started";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.statusCode(), 401);
    }

    backend.setVoiceSessionAnswer(R"({"wsUrl":"ws://127.0.0.1:1/ws","sessionId":"s"})");
    EXPECT_THROW(ck::runBlocking(client->startBot(params(backend.issueToken()), decodeParams)), StartBotError);

    // Qt resends once on a reused connection that closes; every try is dropped.
    backend.failNext({peers::PeerFailure::Kind::drop}, 3);
    try {
        ck::runBlocking(client->startBot(params(backend.issueToken()), decodeParams));
        ADD_FAILURE() << "started";
    } catch (const StartBotError& error) {
        ASSERT_TRUE(error.underlyingError());
        EXPECT_THROW(std::rethrow_exception(error.underlyingError()), http::URLError);
    }
}

}  // namespace
}  // namespace lumora::voiceagentclient
