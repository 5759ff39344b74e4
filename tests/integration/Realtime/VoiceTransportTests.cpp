// The voice transport over URLSessionWebSocket and a real loopback connection
// to the web-socket peer. The peer echoes what it gets, so what the transport
// sends comes back to it as what an agent would send.

#include <gtest/gtest.h>

#include <mutex>

#include "ConcurrencyKit/Executor.h"
#include "PipecatTransportWebsocket/WebSocketTransport.h"
#include "PipecatWebSocketProto/PipecatFrame.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/backend/WebSocketPeer.h"

namespace lumora::pipecattransportwebsocket {
namespace {

namespace ck = concurrencykit;
namespace proto = pipecatwebsocketproto;
using ck::testing::eventually;
using peers::WebSocketPeer;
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
    WebSocketPeer peer;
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
    ASSERT_EQ(peer.upgradeRequests().size(), 1u);
    EXPECT_EQ(peer.upgradeRequests()[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(transport->state(), TransportState::connected);

    ASSERT_TRUE(eventually([&] { return !peer.binaries().empty(); }));
    const auto ready = proto::decodeMessage<proto::PipecatFrame>(peer.binaries()[0]).message();
    EXPECT_EQ(nlohmann::json::parse(ready.data).at("type"), "client-ready");
    // The echo comes back as the agent's message.
    ASSERT_TRUE(eventually([&] { return !receivedMessages().empty(); }));
    EXPECT_EQ(receivedMessages()[0].type, "client-ready");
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
    producer.yield({0x01, 0x02, 0x03, 0x04});
    ASSERT_TRUE(eventually([&] { return peer.binaries().size() >= 2; }));
    const auto sent = proto::decodeMessage<proto::PipecatFrame>(peer.binaries()[1]).audio();
    EXPECT_EQ(sent.audio, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(sent.sampleRate, 16000u);
    EXPECT_EQ(sent.numChannels, 1u);
    // Echoed: the agent's speech.
    ASSERT_TRUE(eventually([&] { return !receivedAudio().empty(); }));
    EXPECT_EQ(receivedAudio()[0], (AudioRawFrame{0, {1, 2, 3, 4}, 16000, 1}));

    ck::runBlocking(transport->setMicEnabled(false));
    producer.yield({0x05, 0x06});
    ck::runBlocking(transport->sendVisual({VisualFrameKind::camera, std::vector<std::uint8_t>{0xFF, 0xD8}, "image/jpeg", "t", true}));
    ASSERT_TRUE(eventually([&] { return peer.binaries().size() >= 3; }));
    const auto picture = proto::decodeMessage<proto::PipecatFrame>(peer.binaries()[2]);
    ASSERT_TRUE(picture.frame && std::holds_alternative<proto::PipecatClientCameraFrame>(*picture.frame));
    EXPECT_TRUE(picture.camera().attachOnly);
}

TEST_F(VoiceTransport, AClientMessageWithAPayloadTravelsAsTextAndTextFromTheAgentEndsTheConnection) {
    makeTransport();
    connect();
    onMain([&] { transport->sendMessage(RTVIMessageOutbound::clientMessage("plain", std::nullopt)); });
    const std::string longText(200, 'x');
    onMain([&] { transport->sendMessage(RTVIMessageOutbound::clientMessage("long", nlohmann::json{{"x", longText}})); });
    ASSERT_TRUE(eventually([&] { return peer.texts().size() == 1; }));
    EXPECT_EQ(nlohmann::json::parse(peer.texts()[0]), (nlohmann::json{{"x", longText}}));
    EXPECT_EQ(peer.binaries().size(), 2u);  // client-ready and the message without "d"

    // The echoed text is a protocol error: error state, socket closed with the reason.
    ASSERT_TRUE(delegate->saw("error: Unexpected text payload: "));
    for (const auto& call : delegate->calls()) {
        if (call.rfind("error: Unexpected", 0) == 0) {
            EXPECT_EQ(call.size(), std::string("error: Unexpected text payload: ").size() + 120) << call;
        }
    }
    EXPECT_TRUE(eventually([&] { return transport->state() == TransportState::error; }));
    EXPECT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
    EXPECT_THROW(onMain([&] { transport->sendMessageFrame(RTVIMessageOutbound::sendText("late")); }), WebSocketTransportError);
}

TEST_F(VoiceTransport, OversizeAndCorruptFramesEndTheConnection) {
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"oversize", std::vector<std::uint8_t>(1'048'577, 0)},
        {"corrupt", {0x12, 0x7F, 0x01}},
    };
    for (const auto& [name, payload] : cases) {
        SCOPED_TRACE(name);
        makeTransport();
        connect();
        ASSERT_TRUE(eventually([&] { return peer.openConnections() == 1; }));
        peer.sendRaw(lumora::testing::serverBinaryFrame(payload));
        EXPECT_TRUE(delegate->saw("error: Failed to deserialize websocket protobuf frame: "));
        EXPECT_TRUE(eventually([&] { return transport->state() == TransportState::error; }));
        EXPECT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
        onMain([&] { transport->release(); });
    }
}

TEST_F(VoiceTransport, TheTokenGoesOverPlainWebSocketsOnlyInDeveloperBuilds) {
    makeTransport(/*developerBuild=*/false);
    EXPECT_THROW(connect(), api::AuthenticatedWebSocket::DestinationRefusedError);
    EXPECT_TRUE(peer.upgradeRequests().empty());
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
    peer.closeConnections(1000);
    EXPECT_TRUE(eventually([&] { return transport->state() == TransportState::disconnected; }));
    EXPECT_TRUE(delegate->saw("disconnected"));
}

}  // namespace
}  // namespace lumora::pipecattransportwebsocket
