// The voice-agent conversation provider end to end, with our client and
// transport: the start request to the backend peer, the voice socket to the
// voice-agent peer, and what the call sees.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "PipecatConversationProvider/PipecatConversationProvider.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "tests/integration/Realtime/RealtimeTestSupport.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"

namespace lumora::pipecatconversationprovider {
namespace {

namespace ck = concurrencykit;
namespace ptw = pipecattransportwebsocket;
using ck::testing::eventually;
using lumora::testing::SequenceRecorder;
using peers::VoiceAgentPeer;
using socket::ServerMessage;
using namespace std::chrono_literals;

// Gives each event a short name so a test can compare a whole event history with one vector
// equality. The success flag and the presence of an error become part of the name, so a clean
// "Disconnect" and a "Disconnect(error)" never compare equal.
std::string eventName(const websocket::WebSocketEvent& event) {
    if (const auto* end = std::get_if<websocket::ReconnectEnd>(&event)) return end->success ? "ReconnectEnd(true)" : "ReconnectEnd(false)";
    if (const auto* disconnect = std::get_if<websocket::Disconnect>(&event)) return disconnect->error ? "Disconnect(error)" : "Disconnect";
    return websocket::describe(event);
}

// The peer checks these query values, so each must match what `makeProvider` configures: the vad
// mode, the fixed time zone, and the languages {"en", "de"} joined as "en,de".
VoiceAgentPeer::Options agentOptions() {
    VoiceAgentPeer::Options options;
    options.requiredQuery = {{"stt_mode", "vad"}, {"tz", "Europe/Berlin"}, {"languages", "en,de"}};
    // The peer does not answer "client-ready" by itself; the test calls `sendBotReady` and so
    // decides how long a start has to wait.
    options.botReady = VoiceAgentPeer::BotReady::onRequest;
    return options;
}

// Holds one provider between two loopback peers, with a manual clock and recorders for what the
// provider emits. A test calls `makeProvider` first, since the provider and both recorders are
// empty until then.
class ConversationProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ck::setMainExecutor(main);
        // The answer points the provider at the agent peer's own address. The session id "s-1" is
        // the one that later start requests must send back when the provider reconnects.
        backend.setVoiceSessionAnswer(
            nlohmann::json{{"wsUrl", agent.url("/ws")}, {"token", "agent-token"}, {"sessionId", "s-1"}}.dump());
    }
    // Stopping comes first, while the main executor is still set and the members that the downlink
    // closure reaches through `this` still exist. This also runs after a failed start, so `stop`
    // has to accept a provider without a live call.
    void TearDown() override {
        if (provider) ck::runBlocking(provider->stop());
        ck::setMainExecutor(nullptr);
    }

    void makeProvider(std::string token, std::int64_t attempts = 2, std::optional<double> timeout = 5) {
        // "characterId" is given twice on purpose: "ivy" as the configured character and "other"
        // in the extra fields, so a test can see which one wins. The 1000 is the first retry delay
        // in milliseconds, which the retry test steps through exactly.
        ConversationStartConfiguration configuration{backend.baseURL(), "api/voice/session", "ivy", PipecatSTTMode::vad,
                                                     {"en", "de"}, {{"pushRefId", "p-1"}, {"characterId", "other"}},
                                                     {{"Authorization", "Bearer " + token}}, timeout,
                                                     ConversationRetryPolicy::make(attempts, 1000, 4000, 0), std::nullopt};
        // Each start of the microphone gets a new sequence, as the audio engine gives.
        auto uplink = [producers = uplinkProducers] {
            // The closure holds the producers by shared pointer rather than through `this`, so it
            // stays valid however long the provider keeps it. A restart replaces the stored
            // producer with that of the newest stream.
            auto [blocks, producer] = ck::makeStream<std::vector<std::uint8_t>>();
            std::lock_guard lock(producers->mutex);
            producers->latest.emplace(producer);
            return std::move(blocks);
        };
        // The network parts are real, while the analytics id and the time zone are fixed closures.
        // Without the fixed zone, the query would depend on the machine that runs the test.
        provider = PipecatConversationProvider::make(
            configuration, ptw::UplinkAudioLink(uplink, ptw::uplinkFormat()),
            ptw::DownlinkAudioLink(
                [this](ptw::AudioFrame frame) {
                    // Frames can arrive on a thread other than the test's, so they are appended
                    // under the same mutex that `downlinkFrames` takes.
                    std::lock_guard lock(mutex);
                    downlink.push_back(std::move(frame));
                },
                ptw::downlinkFormat()),
            [] { return std::optional<std::string>("analytics-1"); },
            {http::sharedNetworking(), platform::QtWebSocketSession::shared(), api::TokenDestinationPolicy{{}, true},
             [] { return std::string("Europe/Berlin"); }});
        // Recording begins before any start, so the first "Connecting" is not missed. On a second
        // call `emplace` destroys the old recorders, which cancels their tasks, and the new
        // provider's history begins empty.
        events.emplace(provider->events());
        messages.emplace(provider->messages());
    }

    // Starts on `clock` with a bot that gets ready.
    void startWithReadyBot() {
        // The start runs as its own task because the test thread has to answer the bot handshake
        // meanwhile. Its waits follow `clock`, so they end only when a test advances it.
        auto started = ck::spawn(ck::globalExecutor(), provider->start(), {"start", {}, clock});
        answerClientReady(1);
        finish(started);
    }

    // Answers the n-th "client-ready" once it arrives, and waits until the
    // provider has heard of the ready bot: only then may its clock move on,
    // so its wait for the bot never times out on the way.
    void answerClientReady(std::size_t n) {
        // Counts run from the beginning of the test, not per connection: the first connection uses
        // 1, the first reconnection 2. A failed ASSERT here leaves only this helper, and the
        // calling test goes on.
        ASSERT_TRUE(eventually([&] { return agent.messages("client-ready").size() >= n; }));
        ASSERT_TRUE(agent.sendBotReady());
        ASSERT_TRUE(eventually([&] { return seen<ServerMessage::sessionResumed>().size() >= n; }));
    }

    // Moves time on in steps of the provider's polling until `task` ends.
    template <class T>
    void finish(ck::TaskHandle<T>& task) {
        // The advance sits inside the polled condition because the task may begin its next wait
        // after any single advance; one large step could come too early and leave it waiting.
        ASSERT_TRUE(eventually([&] {
            clock->advance(50ms);
            return task.isDone();
        }));
        // Taking the value rethrows whatever the task threw, so a failed start fails the test here
        // instead of passing as merely done.
        ck::runBlocking(task.value());
    }

    std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        for (const auto& event : events->values()) names.push_back(eventName(event));
        return names;
    }

    // Copies out the messages that hold `Case`, in order of arrival. It sees only what has been
    // recorded so far, so a test waits with `eventually` before it relies on an exact count.
    template <class Case>
    std::vector<Case> seen() {
        std::vector<Case> found;
        for (const auto& message : messages->values()) {
            if (const auto* value = message.get<Case>()) found.push_back(*value);
        }
        return found;
    }

    // Returns a copy, so a test can index into it while further frames are still being appended.
    std::vector<ptw::AudioFrame> downlinkFrames() {
        std::lock_guard lock(mutex);
        return downlink;
    }

    // Has a thread of its own, so work for the main executor goes on while the test thread blocks
    // in `runBlocking`.
    std::shared_ptr<ck::SerialExecutor> main = ck::SerialExecutor::makeWithThread("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    peers::BackendPeer backend;
    VoiceAgentPeer agent{agentOptions()};
    // Declared after both peers and therefore destroyed before them, so its connections never
    // outlive the servers they talk to.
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

TEST_F(ConversationProviderTest, StartsWaitsForTheBotAndCarriesTheCall) {
    makeProvider(backend.issueToken());
    EXPECT_EQ(provider->sessionId(), std::nullopt);
    auto started = ck::spawn(ck::globalExecutor(), provider->start(), {"start", {}, clock});
    ASSERT_TRUE(eventually([&] { return agent.messages("client-ready").size() == 1; }));
    // Connected but the bot is not ready yet: the start keeps waiting.
    clock->advance(1s);
    EXPECT_FALSE(started.isDone());
    answerClientReady(1);
    finish(started);
    EXPECT_EQ(provider->sessionId(), "s-1");
    EXPECT_EQ(agent.refusals(), 0u);  // the bearer and the query were as the agent expects

    const auto request = backend.requests().back();
    EXPECT_EQ(request.path, "api/voice/session");
    // The whole body is compared, so an additional field would fail too. "ivy" shows that the
    // configured character overrides the extra field "other", and no "sessionId" is sent on a
    // first start.
    EXPECT_EQ(nlohmann::json::parse(request.body),
              (nlohmann::json{{"pushRefId", "p-1"}, {"characterId", "ivy"}, {"posthogSessionId", "analytics-1"}}));
    ASSERT_TRUE(messages->waitForCount(2));
    EXPECT_TRUE(messages->values()[0].get<ServerMessage::callStarted>());
    EXPECT_EQ(messages->values()[1], ServerMessage{ServerMessage::sessionResumed{}});

    // Up: typed text, a client message, a camera picture and a screenshot.
    ck::runBlocking(provider->send(socket::ClientMessage::conversationItemCreate("hello")));
    ck::runBlocking(provider->send(socket::ClientMessage::sessionPause()));
    ck::runBlocking(provider->sendVisual({std::vector<std::uint8_t>{0xFF, 0xD8, 0x01}, "image/jpeg", {4, 3}},
                                         socket::VisualKind::camera, true));
    ck::runBlocking(provider->sendVisual({std::vector<std::uint8_t>{0x89, 0x50}, "image/png", {2, 1}},
                                         socket::VisualKind::screenshot, false));
    // The two kinds of upload are awaited together, since a finished `send` does not mean that the
    // peer has already read the frame.
    ASSERT_TRUE(eventually([&] { return agent.messages("send-text").size() == 1 && agent.pictures().size() == 2; }));
    EXPECT_EQ(agent.messages("send-text")[0].at("data").at("content"), "hello");
    // A client message with a payload travels as that payload, in a text frame.
    // (The keep-alive's text pings go the same way.)
    const auto payloads = [&] {
        std::vector<nlohmann::json> found;
        for (const auto& text : agent.socket().texts()) {
            if (auto json = nlohmann::json::parse(text); json.at("type") != "ping") found.push_back(json);
        }
        return found;
    };
    ASSERT_TRUE(eventually([&] { return !payloads().empty(); }));
    // Exact equality also shows that the typed "hello" did not go out as a text frame; it arrived
    // as the "send-text" message checked above.
    EXPECT_EQ(payloads(), (std::vector<nlohmann::json>{{{"type", "session.pause"}}}));
    const auto pictures = agent.pictures();
    EXPECT_TRUE(pictures[0].camera);
    EXPECT_EQ(pictures[0].bytes, (std::vector<std::uint8_t>{0xFF, 0xD8, 0x01}));
    EXPECT_EQ(pictures[0].mimeType, "image/jpeg");
    // The last argument of `sendVisual` is the opposite of the peer's flag: true for the camera
    // picture arrives as `attachOnly` false, and false for the screenshot as true.
    EXPECT_FALSE(pictures[0].attachOnly);
    EXPECT_FALSE(pictures[1].camera);
    EXPECT_TRUE(pictures[1].attachOnly);

    // Down: the agent's speech reaches the downlink as float samples.
    agent.sendSpeech(3);
    ASSERT_TRUE(eventually([&] { return downlinkFrames().size() >= 3; }));
    const auto frames = downlinkFrames();
    for (int block = 0; block < 3; ++block) {
        const auto* chunk = std::get_if<ptw::AudioFrame::chunk>(&frames[block].value);
        ASSERT_TRUE(chunk);
        ASSERT_EQ(chunk->samples.size(), 480u);
        const auto sent = VoiceAgentPeer::sineBlock(block, 440);
        // A step of 97 checks five samples of each block: 0, 97, 194, 291 and 388.
        for (std::size_t i = 0; i < 480; i += 97) {
            // Samples are 16-bit, low byte first: bytes 0x34, 0x12 give 0x1234 = 4660, expected as
            // 4660 / 32767, about 0.1422. The cast restores the sign, so 0xFF, 0xFF is -1 and not
            // 65535.
            const auto sample = static_cast<std::int16_t>(sent[2 * i] | (sent[2 * i + 1] << 8));
            EXPECT_NEAR(chunk->samples[i], sample / 32767.0f, 1e-6f) << block << ":" << i;
        }
    }

    // Transcripts and spoken output become server messages; unspoken output does not.
    agent.sendUserTranscription("hel", false);
    // The final transcript is expected without its outer spaces, and it arrives as a completed
    // message, while the interim "hel" arrives as a delta.
    agent.sendUserTranscription("  hello there ", true);
    agent.sendMessage("bot-output", {{"text", "unsaid"}, {"spoken", false}, {"aggregated_by", "sentence"}});
    agent.sendMessage("bot-output", {{"text", "Hi!"}, {"spoken", true}, {"aggregated_by", "sentence"}});
    // Sent last as a marker. Messages keep their order, so once this one is seen the earlier ones
    // have been handled, and a count of one proves that "unsaid" was dropped and is not just late.
    agent.sendMessage("bot-started-speaking");
    ASSERT_TRUE(eventually([&] { return !seen<ServerMessage::botStartedSpeaking>().empty(); }));
    ASSERT_EQ(seen<ServerMessage::inputAudioDelta>().size(), 1u);
    EXPECT_EQ(seen<ServerMessage::inputAudioDelta>()[0].event.delta, "hel");
    ASSERT_EQ(seen<ServerMessage::inputAudioCompleted>().size(), 1u);
    EXPECT_EQ(seen<ServerMessage::inputAudioCompleted>()[0].event.transcript, "hello there");
    ASSERT_EQ(seen<ServerMessage::botOutput>().size(), 1u);
    EXPECT_EQ(seen<ServerMessage::botOutput>()[0].text, "Hi!");

    ck::runBlocking(provider->stop());
    ASSERT_TRUE(eventually([&] { return eventNames().size() >= 2; }));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"Connecting", "Disconnect"}));
    EXPECT_TRUE(eventually([&] { return agent.socket().openConnections() == 0; }));
    // With the provider gone, `TearDown` skips its own stop.
    provider.reset();
}

// Speech and messages arrive on one socket but reach the provider by two
// roads; a reply's first audio, right behind its start, still belongs to it.
TEST_F(ConversationProviderTest, SpeechRightBehindItsReplysStartCarriesThatReply) {
    makeProvider(backend.issueToken());
    startWithReadyBot();
    agent.sendResponseStart("r-1");
    agent.sendSpokenReply(3);
    // Three blocks of speech and the closing `completed` piece make four frames.
    ASSERT_TRUE(eventually([&] { return downlinkFrames().size() >= 4; }));
    const auto frames = downlinkFrames();
    // Each alternative of the frame carries a `speechID`, so the visit checks the closing piece as
    // well as the audio.
    for (const auto& frame : frames) std::visit([](const auto& piece) { EXPECT_EQ(piece.speechID, "r-1"); }, frame.value);
    EXPECT_TRUE(std::holds_alternative<ptw::AudioFrame::completed>(frames.back().value));
}

TEST_F(ConversationProviderTest, AServerMessageThatDoesNotDecodeCostsOnlyItself) {
    makeProvider(backend.issueToken());
    startWithReadyBot();
    // The number 7 stands where a string id is expected, so this message fails to decode. The
    // valid one behind it shows that the connection and the reading loop survived.
    agent.sendServerMessage({{"type", "response.start"}, {"data", {{"id", 7}}}});
    agent.sendServerMessage({{"type", "response.start"}, {"data", {{"id", "r-1"}}}});
    ASSERT_TRUE(eventually([&] { return !seen<ServerMessage::responseStart>().empty(); }));
    EXPECT_EQ(seen<ServerMessage::responseStart>().size(), 1u);
    EXPECT_EQ(seen<ServerMessage::responseStart>()[0].id, "r-1");
    EXPECT_EQ(agent.socket().openConnections(), 1u);
}

TEST_F(ConversationProviderTest, MigratesTheSessionToANewConnection) {
    makeProvider(backend.issueToken());
    startWithReadyBot();
    agent.sendMigrate();
    // The second "client-ready" comes from the new connection, which goes through the same
    // handshake as the first.
    answerClientReady(2);
    ASSERT_TRUE(eventually([&] {
        // The provider's wait for the new bot runs on the clock, so "ReconnectEnd(true)" does not
        // appear until time moves.
        clock->advance(50ms);
        return eventNames().size() >= 3;
    }));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"Connecting", "ReconnectStart", "ReconnectEnd(true)"}));
    EXPECT_EQ(agent.socket().upgradeRequests().size(), 2u);
    // The repeated start request names the running session, which is what makes this a migration
    // and not a new call.
    EXPECT_EQ(nlohmann::json::parse(backend.requests().back().body).at("sessionId"), "s-1");
    EXPECT_EQ(seen<ServerMessage::sessionMigrate>().size(), 1u);

    // With the new bot ready, the new connection carries the call on.
    ck::runBlocking(provider->send(socket::ClientMessage::conversationItemCreate("still there?")));
    ASSERT_TRUE(eventually([&] { return agent.messages("send-text").size() == 1; }));
}

TEST_F(ConversationProviderTest, RetriesALostStartOnTheClockButNotARefusal) {
    // Every try of the first start request is dropped (Qt repeats once on its
    // own): the provider waits the policy's first delay, then tries again.
    makeProvider(backend.issueToken());
    backend.failNext({peers::PeerFailure::Kind::drop}, 2);
    auto started = ck::spawn(ck::globalExecutor(), provider->start(), {"start", {}, clock});
    // Waits until the retry delay is really pending. An advance made before that would not count
    // towards it, and the 999 ms and 1 ms steps would no longer meet its end.
    ASSERT_TRUE(eventually([&] { return clock->pendingTimers() >= 1; }));
    const auto triesBefore = backend.requests().size();
    clock->advance(999ms);
    EXPECT_EQ(backend.requests().size(), triesBefore);
    EXPECT_FALSE(started.isDone());
    clock->advance(1ms);
    answerClientReady(1);
    finish(started);
    ASSERT_TRUE(eventually([&] { return !eventNames().empty(); }));
    // The retry stays within the same attempt to connect, so no second "Connecting" and no
    // "Disconnect" is emitted.
    EXPECT_EQ(eventNames(), std::vector<std::string>{"Connecting"});
    // This provider is about to be replaced, and `TearDown` stops only the last one.
    ck::runBlocking(provider->stop());

    // A refusal is final: one log line, Connecting then a Disconnect carrying the failure.
    auto log = fernhollowlogger::testing::CapturingLog::install();
    makeProvider("not-issued");
    try {
        // Nothing advances the clock during this call, so it can return only if the refusal is not
        // followed by a retry delay.
        ck::runBlocking(provider->start(), {"start", {}, clock});
        ADD_FAILURE() << "started";
    } catch (const ConversationProviderError& error) {
        EXPECT_EQ(error.kind(), ConversationProviderError::Kind::startFailed);
    }
    ASSERT_TRUE(eventually([&] { return eventNames().size() == 2; }));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"Connecting", "Disconnect(error)"}));
    const auto errors = log->take("pipecat-connection", fernhollowlogger::LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    // The 0 is the number of retries made and the 2 is the `attempts` default of `makeProvider`;
    // only the prefix is compared, as the rest depends on the failure.
    EXPECT_EQ(errors[0].rfind("Conversation connection failed (retries: 0/2): ", 0), 0u) << errors[0];
}

TEST_F(ConversationProviderTest, ABotThatNeverGetsReadyTimesOut) {
    agent.setBotReady(VoiceAgentPeer::BotReady::never);
    makeProvider(backend.issueToken(), 2, 5);
    auto started = ck::spawn(ck::globalExecutor(), provider->start(), {"start", {}, clock});
    ASSERT_TRUE(eventually([&] { return agent.messages("client-ready").size() == 1; }));
    ASSERT_TRUE(eventually([&] {
        clock->advance(100ms);
        return started.isDone();
    }));
    try {
        ck::runBlocking(started.value());
        ADD_FAILURE() << "started";
    } catch (const ConversationProviderError& error) {
        EXPECT_EQ(error, ConversationProviderError::startFailed("Timed out waiting for bot ready"));
    }
    ASSERT_TRUE(eventually([&] { return eventNames().size() >= 2; }));
    // Unlike a refused start, the timeout ends in a plain "Disconnect"; the reason reaches the
    // caller through the error that `start` throws.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"Connecting", "Disconnect"}));
}

// All four failures hit the same provider one after another, so each case also shows that the
// previous reconnection left a usable session.
TEST_F(ConversationProviderTest, ABrokenFrameOrALostConnectionReconnectsTheSession) {
    const std::pair<const char*, std::function<void(VoiceAgentPeer&)>> cases[] = {
        {"oversize", [](VoiceAgentPeer& a) { a.sendOversizeFrame(); }},
        {"corrupt", [](VoiceAgentPeer& a) { a.sendCorruptFrame(); }},
        {"text", [](VoiceAgentPeer& a) { a.sendTextFrame("hello"); }},
        {"dropped", [](VoiceAgentPeer& a) { a.socket().dropConnections(); }},
    };
    makeProvider(backend.issueToken());
    startWithReadyBot();
    // `startWithReadyBot` has used the first handshake. Each case adds one, so the last of the
    // four expects the fifth "client-ready" and the fifth upgrade request.
    std::size_t readies = 1;
    for (const auto& [name, breakIt] : cases) {
        SCOPED_TRACE(name);
        breakIt(agent);
        answerClientReady(++readies);
        clock->advance(50ms);  // the reconnection's wait for the bot ends
        EXPECT_EQ(agent.socket().upgradeRequests().size(), readies);
        EXPECT_EQ(nlohmann::json::parse(backend.requests().back().body).at("sessionId"), "s-1");
    }
    // Connections abandoned along the way must close as well, leaving just the current one.
    ASSERT_TRUE(eventually([&] { return agent.socket().openConnections() == 1; }));
}

TEST_F(ConversationProviderTest, TheAgentClosingEndsTheCall) {
    makeProvider(backend.issueToken());
    startWithReadyBot();
    // A regular close with code 1000 ends the call, whereas the dropped connection in the previous
    // test leads to a reconnection. The single upgrade request confirms that none was tried.
    agent.socket().closeConnections(1000);
    ASSERT_TRUE(eventually([&] { return eventNames().size() >= 2; }));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"Connecting", "Disconnect"}));
    EXPECT_EQ(agent.socket().upgradeRequests().size(), 1u);
}

}  // namespace
}  // namespace lumora::pipecatconversationprovider
