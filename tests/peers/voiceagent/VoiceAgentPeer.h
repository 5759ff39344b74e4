#pragma once

// A voice agent on loopback for tests: a scripted behaviour of the web-socket
// peer that speaks RTVI 1.0 (JSON messages labelled "rtvi-ai") inside binary
// protobuf frames, the way a hosted voice agent does. It checks the bearer
// token and the query of the upgrade, answers "client-ready" with "bot-ready"
// (at once, when the test says, or never), sends what a test scripts (server
// messages, transcripts, bot output, errors, a session migration, 24 kHz
// speech, text and broken frames) and records what the client sent.
// Given a conversation, it also plays the agent on its own, as the
// development runs and the end-to-end tests need: every turn is answered as
// it ends (see Conversation).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/peers/backend/WebSocketPeer.h"

namespace lumora::peers {

class VoiceAgentPeer {
public:
    enum class BotReady {
        atOnce,     // answers every "client-ready" as it arrives
        onRequest,  // holds the answer until sendBotReady()
        never,
    };

    // The agent's side of every turn. A spoken turn opens with "ptt.start"
    // (or the microphone unmuted, "mute.stop") and ends with "ptt.stop" (or
    // "mute.start"): for each 0.5 s of speech received meanwhile the user's
    // transcript grows by a word (interim), and at the end, when any speech
    // came, the whole transcript is final and the reply follows:
    // "response.start", "bot-output", then its speech at the pace of speech
    // between "bot-started-speaking" and "bot-stopped-speaking". A typed
    // turn ("send-text") gets the same reply. A new turn or
    // "response.cancel" cuts a reply's speech short.
    struct Conversation {
        std::string heard = "Hello, how are you today?";
        std::string reply = "I am well, thank you.";
        // The reply's speech, 16-bit mono at 24 kHz (see speechFromFile).
        std::vector<std::int16_t> speech;
    };

    struct Options {
        // The upgrade must carry "Authorization: Bearer <token>" (else 401).
        std::string token = "agent-token";
        // Query items the upgrade must carry with these values (else 400).
        std::vector<std::pair<std::string, std::string>> requiredQuery;
        BotReady botReady = BotReady::atOnce;
        // The version "bot-ready" announces.
        std::string version = "1.0.0";
        std::optional<TLSIdentity> tls;
        // 0: a free port.
        std::uint16_t port = 0;
        // Answers every turn on its own when set.
        std::optional<Conversation> conversation;
    };

    // A picture the client sent, as a camera or screenshot frame.
    struct Picture {
        bool camera = false;
        std::string mimeType;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::string clientTs;
        bool attachOnly = false;
        std::vector<std::uint8_t> bytes;
        // How many RTVI messages had arrived before it (its place among them).
        std::size_t messagesBefore = 0;
    };

    struct Audio {
        std::uint32_t sampleRate = 0;
        std::uint32_t channels = 0;
        std::vector<std::uint8_t> bytes;
        // When the frame reached the peer (for latency measurements).
        std::chrono::steady_clock::time_point arrived;
    };

    // Listens on 127.0.0.1 at `port` (a free one by default). Needs a QCoreApplication.
    explicit VoiceAgentPeer(Options options);
    VoiceAgentPeer() : VoiceAgentPeer(Options{}) {}
    ~VoiceAgentPeer();
    VoiceAgentPeer(const VoiceAgentPeer&) = delete;
    VoiceAgentPeer& operator=(const VoiceAgentPeer&) = delete;

    // "ws://127.0.0.1:<port><pathAndQuery>" ("wss" with TLS).
    std::string url(const std::string& pathAndQuery = "/ws") const;
    // The socket underneath: upgrade requests, closes, drops, refusals.
    WebSocketPeer& socket() noexcept { return socket_; }

    void setBotReady(BotReady botReady);
    // Answers the oldest unanswered "client-ready" (with its id); false when none waits.
    bool sendBotReady();

    // Server to client: one RTVI message of `type` with `data` (no "data" when null).
    void sendMessage(const std::string& type, const nlohmann::json& data = nullptr);
    void sendServerMessage(const nlohmann::json& data) { sendMessage("server-message", data); }
    // A "server-message" asking the client to move the session to a new connection.
    void sendMigrate() { sendServerMessage({{"type", "session.migrate"}}); }
    void sendUserTranscription(const std::string& text, bool final, const std::string& userId = "user");
    void sendBotTranscription(const std::string& text) { sendMessage("bot-transcription", {{"text", text}}); }
    void sendBotLLMText(const std::string& text) { sendMessage("bot-llm-text", {{"text", text}}); }
    void sendBotTTSText(const std::string& text) { sendMessage("bot-tts-text", {{"text", text}}); }
    void sendError(const std::string& message, bool fatal) {
        sendMessage("error", {{"message", message}, {"fatal", fatal}});
    }
    // A message frame whose JSON text is given as it is (for undecodable messages).
    void sendMessageText(const std::string& json);

    // One turn of a call, as the agent plays it. The call began (its id).
    void sendCallStarted(const std::string& callId) { sendServerMessage({{"type", "call.started"}, {"callId", callId}}); }
    // The reply `id` begins: the speech that follows belongs to it.
    void sendResponseStart(const std::string& id) { sendServerMessage({{"type", "response.start"}, {"data", {{"id", id}}}}); }
    void sendBotOutput(const std::string& text, bool spoken = true) {
        sendMessage("bot-output", {{"text", text}, {"spoken", spoken}, {"aggregated_by", "sentence"}});
    }
    // The agent heard the user begin to speak (barge-in).
    void sendUserStartedSpeaking() { sendMessage("user-started-speaking"); }
    void sendBotStartedSpeaking() { sendMessage("bot-started-speaking"); }
    // Ends the current reply's speech.
    void sendBotStoppedSpeaking() { sendMessage("bot-stopped-speaking"); }
    // The current reply spoken whole: its speech begins, `blocks` blocks of
    // it (see sendSpeech), its speech ends; all at once.
    void sendSpokenReply(int blocks, double frequency = 440) {
        sendBotStartedSpeaking();
        sendSpeech(blocks, frequency);
        sendBotStoppedSpeaking();
    }
    // The same at the pace of speech, one block every 20 ms, as an agent
    // streams it, from a thread of the peer; returns at once. What is still
    // to be sent when the peer goes away is dropped.
    void streamSpokenReply(int blocks, double frequency = 440);
    // Milliseconds of speech sent so far, over all replies.
    long long speechMsSent() const { return speechBlocksSent_.load() * 20; }

    // A sound file as 16-bit mono at 24 kHz (its channels mixed, resampled
    // as the app resamples audio). Throws std::runtime_error when it cannot be read.
    static std::vector<std::int16_t> speechFromFile(const std::string& path);
    // Replies the conversation began so far (their speech may still stream).
    std::size_t repliesStarted() const;

    // Speech: `blocks` blocks of 20 ms of a sine at `frequency` Hz, 16-bit
    // mono at 24 kHz (960 bytes a block), one audio frame each.
    void sendSpeech(int blocks, double frequency = 440);
    static std::vector<std::uint8_t> sineBlock(int block, double frequency);
    // A text web-socket frame, which the voice protocol does not use.
    void sendTextFrame(const std::string& text) { socket_.sendText(text); }
    // A binary frame of 1 MiB + 1 bytes, and one that is not a valid frame.
    void sendOversizeFrame();
    void sendCorruptFrame();

    // What the client sent, in order: RTVI messages, audio frames, pictures.
    std::vector<nlohmann::json> messages() const;
    std::vector<nlohmann::json> messages(const std::string& type) const;
    std::vector<Audio> audio() const;
    std::vector<Picture> pictures() const;
    // Upgrades this peer refused (bad token or query).
    std::size_t refusals() const;

    struct State;

private:
    void sendSpeechBlock(int block, double frequency);
    void sendAudioBlock(std::vector<std::uint8_t> bytes);
    // `blocks` 20 ms blocks of speech (`block` makes each) at the pace of
    // speech, between "bot-started-speaking" and "bot-stopped-speaking";
    // stops early when `cut` says so or the peer goes away.
    void speakAtPace(int blocks, const std::function<std::vector<std::uint8_t>(int)>& block,
                     const std::function<bool()>& cut);
    // The conversation's answers, in order, on a thread of their own (the
    // socket's script runs on the socket's thread, which sends must not block).
    void answerTurns();
    void reply(const Conversation& conversation, std::uint64_t turn);

    WebSocketPeer socket_;
    std::shared_ptr<State> state_;
    std::atomic<bool> closing_{false};
    std::atomic<long long> speechBlocksSent_{0};
    std::vector<std::thread> streams_;
    std::thread answerer_;
};

}  // namespace lumora::peers
