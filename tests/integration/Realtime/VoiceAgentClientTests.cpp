// Our voice-agent client end to end: the start request against the backend
// peer, then the transport against the voice-agent peer.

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
#include "tests/peers/voiceagent/VoiceAgentPeer.h"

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
    void onLLMFunctionCall(const LLMFunctionCallData& call, FunctionCallResultCallback onResult) override {
        std::lock_guard lock(mutex);
        calls.push_back(call);
        // The second call's result is dropped unanswered.
        if (calls.size() == 1 && onResult) onResult(nlohmann::json{{"weather", "sunny"}});
    }
    std::mutex mutex;
    std::vector<std::string> versions;
    std::vector<TransportState> states;
    std::vector<LLMFunctionCallData> calls;
};

std::any decodeParams(const nlohmann::json& json) {
    return platform::decodeValue<PipecatWebSocketTransportConnectionParams>(json);
}

peers::VoiceAgentPeer::Options agentOptions() {
    peers::VoiceAgentPeer::Options options;
    options.requiredQuery = {{"stt_mode", "ptt"}};
    options.botReady = peers::VoiceAgentPeer::BotReady::onRequest;
    return options;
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

    template <class F>
    void onMain(F f) {
        ck::runBlocking([](F fn) -> ck::Task<void> {
            co_await ck::on(ck::mainExecutor());
            fn();
        }(std::move(f)));
    }

    std::shared_ptr<ck::SerialExecutor> main = ck::SerialExecutor::makeWithThread("main");
    peers::BackendPeer backend;
    peers::VoiceAgentPeer agent{agentOptions()};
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
    EXPECT_EQ(agent.refusals(), 0u);
    ASSERT_TRUE(eventually([&] { return agent.messages("client-ready").size() == 1; }));
    const auto ready = agent.messages("client-ready")[0];
    EXPECT_EQ(ready.at("label"), "rtvi-ai");
    EXPECT_EQ(ready.at("data").at("version"), "1.0.0");
    EXPECT_TRUE(ready.at("data").at("about").at("library").is_string());
    EXPECT_THROW(client->sendText("too early"), RTVIError);
    EXPECT_THROW(client->sendClientMessage("early", std::nullopt), RTVIError);

    ASSERT_TRUE(agent.sendBotReady());
    // The delegate hears of it on its own executor, after the client is ready.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(delegate->mutex);
        return client->isReady() && !delegate->versions.empty() && !delegate->states.empty() &&
               delegate->states.back() == TransportState::ready;
    }));
    {
        std::lock_guard lock(delegate->mutex);
        EXPECT_EQ(delegate->versions, std::vector<std::string>{"1.0.0"});
    }
    onMain([&] {
        client->sendText("hello");
        client->sendClientMessage("mood.set", std::nullopt);
    });
    ASSERT_TRUE(eventually([&] { return !agent.messages("send-text").empty() && !agent.messages("client-message").empty(); }));
    EXPECT_EQ(agent.messages("send-text")[0].at("data").at("content"), "hello");
    const auto message = agent.messages("client-message")[0];
    EXPECT_EQ(message.at("data"), (nlohmann::json{{"t", "mood.set"}}));
    EXPECT_EQ(message.at("id").get<std::string>().size(), 8u);
}

TEST_F(VoiceAgentClientTest, AnswersFunctionCallsAndForgetsDroppedOnes) {
    ck::runBlocking(client->connect(ck::runBlocking(client->startBot(params(backend.issueToken()), decodeParams))));
    ASSERT_TRUE(eventually([&] { return agent.messages("client-ready").size() == 1; }));
    ASSERT_TRUE(agent.sendBotReady());
    ASSERT_TRUE(eventually([&] { return client->isReady(); }));

    agent.sendMessage("llm-function-call", {{"function_name", "weather"}, {"tool_call_id", "call-1"}, {"args", {{"city", "Oslo"}}}});
    agent.sendMessage("llm-function-call", {{"function_name", "weather"}, {"tool_call_id", "call-2"}, {"args", nlohmann::json::object()}});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(delegate->mutex);
        return delegate->calls.size() == 2;
    }));
    ASSERT_TRUE(eventually([&] { return agent.messages("llm-function-call-result").size() == 1; }));
    const auto result = agent.messages("llm-function-call-result")[0].at("data");
    EXPECT_EQ(result.at("tool_call_id"), "call-1");
    EXPECT_EQ(result.at("function_name"), "weather");
    EXPECT_EQ(result.at("arguments"), (nlohmann::json{{"city", "Oslo"}}));
    EXPECT_EQ(result.at("result"), (nlohmann::json{{"weather", "sunny"}}));

    // The dropped result sends nothing, and the connection carries on.
    onMain([&] { client->sendText("after"); });
    ASSERT_TRUE(eventually([&] { return agent.messages("send-text").size() == 1; }));
    EXPECT_EQ(agent.messages("llm-function-call-result").size(), 1u);
}

TEST_F(VoiceAgentClientTest, TheAgentRefusesAWrongTokenOrQuery) {
    backend.setVoiceSessionAnswer(nlohmann::json{{"wsUrl", agent.url("/ws?stt_mode=ptt")}, {"token", "stolen"}}.dump());
    const auto wrongToken = ck::runBlocking(client->startBot(params(backend.issueToken()), decodeParams));
    EXPECT_ANY_THROW(ck::runBlocking(client->connect(wrongToken)));
    backend.setVoiceSessionAnswer(nlohmann::json{{"wsUrl", agent.url("/ws")}, {"token", "agent-token"}}.dump());
    const auto noQuery = ck::runBlocking(client->startBot(params(backend.issueToken()), decodeParams));
    EXPECT_ANY_THROW(ck::runBlocking(client->connect(noQuery)));
    EXPECT_EQ(agent.refusals(), 2u);
    EXPECT_TRUE(agent.messages().empty());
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
