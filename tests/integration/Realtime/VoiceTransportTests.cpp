// The voice transport over URLSessionWebSocket and a real loopback connection
// to the voice-agent peer.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "ConcurrencyKit/Executor.h"
#include "PipecatTransportWebsocket/WebSocketTransport.h"
#include "PipecatWebSocketProto/PipecatFrame.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"

namespace lumora::pipecattransportwebsocket {
namespace {

namespace ck = concurrencykit;
namespace proto = pipecatwebsocketproto;
using ck::testing::eventually;
using peers::VoiceAgentPeer;
using voiceagentclient::RTVIMessageInbound;
using voiceagentclient::RTVIMessageOutbound;
using voiceagentclient::TransportState;

// What the client's delegate was told, from the main thread.
class RecordingDelegate final : public voiceagentclient::RTVIClientDelegate {
public:
    void onConnected() override { add("connected"); }
    void onDisconnected() override { add("disconnected"); }
    void onError(const RTVIMessageInbound& message) override { add("error: " + message.errorText()); }
    void onTransportStateChanged(TransportState state) override { add(std::string("state ") + displayName(state)); }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool saw(const std::string& prefix) const {
        return eventually([&] {
            for (const auto& call : calls()) {
                if (call.rfind(prefix, 0) == 0) return true;
            }
            return false;
        });
    }

private:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

VoiceAgentPeer::Options agentOptions() {
    VoiceAgentPeer::Options options;
    options.token = "tok";
    options.requiredQuery = {{"stt_mode", "fast"}};
    return options;
}

class VoiceTransport : public ::testing::Test {
protected:
    void SetUp() override { ck::setMainExecutor(main); }
    void TearDown() override {
        if (transport) onMain([&] { transport->release(); });
        ck::setMainExecutor(nullptr);
    }

    template <class F>
    void onMain(F f) {
        ck::runBlocking([](std::shared_ptr<ck::Executor> executor, F fn) -> ck::Task<void> {
            co_await ck::on(executor);
            fn();
        }(main, std::move(f)));
    }

    void makeTransport(bool developerBuild = true, std::optional<UplinkAudioLink> uplink = std::nullopt) {
        transport = WebSocketTransport::make(
            [this](const PipecatWebSocketTransportConnectionParams& params) {
                factoryURLs.push_back(params.wsUrl);
                return lumora::testing::plainWebSocketTo(params.wsUrl);
            },
            std::move(uplink), api::TokenDestinationPolicy{{}, developerBuild});
        transport->setDelegate(delegate);
        transport->setOnMessage([this](const RTVIMessageInbound& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        });
        transport->setOnEvent([this](const WebSocketTransportEvent& event) {
            std::lock_guard lock(mutex);
            audio.push_back(event.audioFrame);
        });
    }

    void connect() {
        ck::runBlocking(transport->connect(PipecatWebSocketTransportConnectionParams{peer.url("/voice?stt_mode=fast"), "tok", {}}));
    }

    std::vector<RTVIMessageInbound> receivedMessages() {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::vector<AudioRawFrame> receivedAudio() {
        std::lock_guard lock(mutex);
        return audio;
    }

    std::shared_ptr<ck::SerialExecutor> main = ck::SerialExecutor::makeWithThread("main");
    VoiceAgentPeer peer{agentOptions()};
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<WebSocketTransport> transport;
    std::vector<std::string> factoryURLs;
    std::mutex mutex;
    std::vector<RTVIMessageInbound> messages;
    std::vector<AudioRawFrame> audio;
};

TEST_F(VoiceTransport, ConnectsWithTheBearerAndAnnouncesTheClient) {
    makeTransport();
    EXPECT_THROW(transport->sendMessageFrame(RTVIMessageOutbound::sendText("early")), WebSocketTransportError);
    connect();
    EXPECT_EQ(factoryURLs, std::vector<std::string>{peer.url("/voice?stt_mode=fast")});
    EXPECT_EQ(peer.refusals(), 0u);
    EXPECT_EQ(transport->state(), TransportState::connected);

    // "client-ready" goes out on its own; the agent's "bot-ready" comes back to it.
    ASSERT_TRUE(eventually([&] { return peer.messages("client-ready").size() == 1; }));
    ASSERT_TRUE(eventually([&] { return !receivedMessages().empty(); }));
    EXPECT_EQ(receivedMessages()[0].type, "bot-ready");
    EXPECT_EQ(receivedMessages()[0].id, peer.messages("client-ready")[0].at("id").get<std::string>());
    const auto calls = delegate->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "connected"), 1);
    EXPECT_EQ(calls.front(), "state connecting");
}

TEST_F(VoiceTransport, CarriesAudioBothWaysAndPicturesAsTheirFrames) {
    auto [blocks, producer] = ck::makeStream<std::vector<std::uint8_t>>();
    auto shared = std::make_shared<ck::AsyncStream<std::vector<std::uint8_t>>>(std::move(blocks));
    makeTransport(true, UplinkAudioLink([shared] { return std::move(*shared); }, uplinkFormat()));
    connect();
    ck::runBlocking(transport->setMicEnabled(true));
    ck::runBlocking(transport->setMicEnabled(true));  // once is enough
    const std::vector<std::uint8_t> block(640, 0x11);  // 20 ms at 16 kHz
    producer.yield(block);
    ASSERT_TRUE(eventually([&] { return peer.audio().size() == 1; }));
    EXPECT_EQ(peer.audio()[0].bytes, block);
    EXPECT_EQ(peer.audio()[0].sampleRate, 16000u);
    EXPECT_EQ(peer.audio()[0].channels, 1u);

    // The agent's speech: 24 kHz blocks, as they were sent.
    peer.sendSpeech(2);
    ASSERT_TRUE(eventually([&] { return receivedAudio().size() == 2; }));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(receivedAudio()[i].bytes, VoiceAgentPeer::sineBlock(i, 440));
        EXPECT_EQ(receivedAudio()[i].sampleRate, 24000u);
        EXPECT_EQ(receivedAudio()[i].numChannels, 1u);
    }

    ck::runBlocking(transport->setMicEnabled(false));
    producer.yield({0x05, 0x06});
    ck::runBlocking(transport->sendVisual({VisualFrameKind::camera, std::vector<std::uint8_t>{0xFF, 0xD8}, "image/jpeg", "t", true}));
    ASSERT_TRUE(eventually([&] { return peer.pictures().size() == 1; }));
    EXPECT_TRUE(peer.pictures()[0].camera);
    EXPECT_TRUE(peer.pictures()[0].attachOnly);
    EXPECT_EQ(peer.audio().size(), 1u);  // the block after the mic went off stayed home
}

TEST_F(VoiceTransport, AClientMessageWithAPayloadTravelsAsText) {
    makeTransport();
    connect();
    onMain([&] { transport->sendMessage(RTVIMessageOutbound::clientMessage("plain", std::nullopt)); });
    const std::string longText(200, 'x');
    onMain([&] { transport->sendMessage(RTVIMessageOutbound::clientMessage("long", nlohmann::json{{"x", longText}})); });
    ASSERT_TRUE(eventually([&] { return peer.socket().texts().size() == 1; }));
    EXPECT_EQ(nlohmann::json::parse(peer.socket().texts()[0]), (nlohmann::json{{"x", longText}}));
    ASSERT_TRUE(eventually([&] { return peer.messages("client-message").size() == 1; }));
    EXPECT_EQ(peer.messages("client-message")[0].at("data"), (nlohmann::json{{"t", "plain"}}));
}

TEST_F(VoiceTransport, TextFromTheAgentEndsTheConnection) {
    makeTransport();
    connect();
    ASSERT_TRUE(eventually([&] { return peer.socket().openConnections() == 1; }));
    peer.sendTextFrame(std::string(200, 'x'));
    // A protocol error: error state, socket closed, the reason cut to 120 characters.
    ASSERT_TRUE(delegate->saw("error: Unexpected text payload: "));
    for (const auto& call : delegate->calls()) {
        if (call.rfind("error: Unexpected", 0) == 0) {
            EXPECT_EQ(call.size(), std::string("error: Unexpected text payload: ").size() + 120) << call;
        }
    }
    EXPECT_TRUE(eventually([&] { return transport->state() == TransportState::error; }));
    EXPECT_TRUE(eventually([&] { return peer.socket().openConnections() == 0; }));
    EXPECT_THROW(onMain([&] { transport->sendMessageFrame(RTVIMessageOutbound::sendText("late")); }), WebSocketTransportError);
}

TEST_F(VoiceTransport, OversizeCorruptAndUndecodableFramesEndTheConnection) {
    const std::pair<const char*, std::function<void(VoiceAgentPeer&)>> cases[] = {
        {"oversize", [](VoiceAgentPeer& p) { p.sendOversizeFrame(); }},
        {"corrupt", [](VoiceAgentPeer& p) { p.sendCorruptFrame(); }},
        {"notJSON", [](VoiceAgentPeer& p) { p.sendMessageText("{not json"); }},
    };
    for (const auto& [name, send] : cases) {
        SCOPED_TRACE(name);
        delegate = std::make_shared<RecordingDelegate>();
        makeTransport();
        connect();
        ASSERT_TRUE(eventually([&] { return peer.socket().openConnections() == 1; }));
        send(peer);
        EXPECT_TRUE(delegate->saw("error: Failed to deserialize websocket protobuf frame: "));
        EXPECT_TRUE(eventually([&] { return transport->state() == TransportState::error; }));
        EXPECT_TRUE(eventually([&] { return peer.socket().openConnections() == 0; }));
        onMain([&] { transport->release(); });
    }
}

TEST_F(VoiceTransport, TheTokenGoesOverPlainWebSocketsOnlyInDeveloperBuilds) {
    makeTransport(/*developerBuild=*/false);
    EXPECT_THROW(connect(), api::AuthenticatedWebSocket::DestinationRefusedError);
    EXPECT_TRUE(peer.socket().upgradeRequests().empty());
    EXPECT_TRUE(delegate->saw("error: Failed to connect WebSocket: "));
    EXPECT_EQ(transport->state(), TransportState::error);
}

TEST_F(VoiceTransport, LifecycleCallbacksFollowTheStates) {
    makeTransport();
    ck::runBlocking(transport->disconnect());
    EXPECT_TRUE(delegate->calls().empty());
    ck::runBlocking(transport->initDevices());
    EXPECT_EQ(delegate->calls(), (std::vector<std::string>{"state initializing", "state initialized"}));
    EXPECT_THROW(transport->transformStartBotResultToConnectionParams(std::string("x")), voiceagentclient::RTVIError);
    connect();
    peer.socket().closeConnections(1000);
    EXPECT_TRUE(eventually([&] { return transport->state() == TransportState::disconnected; }));
    EXPECT_TRUE(delegate->saw("disconnected"));
}

}  // namespace
}  // namespace lumora::pipecattransportwebsocket
