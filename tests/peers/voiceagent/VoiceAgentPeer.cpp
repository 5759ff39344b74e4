/*
 * Plays the server end of a voice conversation over a WebSocket. The socket calls State, its
 * script, which checks upgrades, records what the client sends and, if a conversation is
 * configured, queues jobs. One answering thread takes those jobs in order and sends transcriptions
 * and spoken replies; without a conversation, tests drive the sending themselves. State's mutex
 * guards the recordings and the queue and is released before anything is sent. Turn numbers tie
 * the two sides together: a new turn or a cancel raises the number, and a reply holding an older
 * one stops speaking.
 */
#include "tests/peers/voiceagent/VoiceAgentPeer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "AudioEngine/AudioFileSamples.h"
#include "Foundation/URLComponents.h"
#include "PipecatWebSocketProto/PipecatFrame.h"

namespace lumora::peers {

namespace proto = pipecatwebsocketproto;

namespace {

// Speech is sent as mono 16-bit samples, so a full block is 480 samples, or 960 bytes.
constexpr int kSpeechRate = 24000;
constexpr int kBlockSamples = kSpeechRate / 50;  // 20 ms

std::vector<std::uint8_t> messageFrame(const std::string& json) {
    proto::PipecatFrame frame;
    frame.mutableMember<proto::PipecatMessageFrame>().data = json;
    return proto::serializedBytes(frame);
}

// Null data leaves the "data" key out instead of sending it as null.
nlohmann::json rtvi(const std::string& id, const std::string& type, const nlohmann::json& data) {
    nlohmann::json message{{"id", id}, {"label", "rtvi-ai"}, {"type", type}};
    if (!data.is_null()) message["data"] = data;
    return message;
}

// The first `count` words of `text` (all of them when it has fewer).
std::string firstWords(const std::string& text, std::size_t count) {
    // Splits at any whitespace and joins with single spaces, so runs of spaces and line breaks in
    // the text are not kept.
    std::istringstream words(text);
    std::string word, taken;
    for (std::size_t i = 0; i < count && words >> word; ++i) taken += (taken.empty() ? "" : " ") + word;
    return taken;
}

// Serves both camera and screenshot frames, which share these fields. messagesBefore is the number
// of JSON messages recorded so far, which places the picture among them.
template <class Image>
VoiceAgentPeer::Picture picture(const Image& image, bool camera, std::size_t messagesBefore) {
    return {camera,          image.mimeType,  image.width, image.height, image.clientTs, image.attachOnly,
            image.imageData, messagesBefore};
}

}  // namespace

// Held by shared pointers, one in the peer and one given to the socket as its script.
struct VoiceAgentPeer::State final : WebSocketPeer::Script {
    explicit State(Options options) : options(std::move(options)) {}

    // No value lets the upgrade proceed. The token is checked before the query, so a request wrong
    // in both gets 401, and a refused request is counted once.
    std::optional<int> refusal(const WebSocketPeer::UpgradeRequest& request) override {
        std::lock_guard lock(mutex);
        if (request.header("Authorization") != "Bearer " + options.token) {
            ++refused;
            return 401;
        }
        const auto target = platform::URLComponents::parse(request.target);
        const auto items = target ? target->queryItems() : std::nullopt;
        for (const auto& [name, value] : options.requiredQuery) {
            // A name that occurs more than once passes if one of its values matches. A target that
            // does not parse has no items and fails as soon as one is required.
            const bool present = items && std::any_of(items->begin(), items->end(), [&](const platform::URLQueryItem& item) {
                return item.name == name && item.value == value;
            });
            if (!present) {
                ++refused;
                return 400;
            }
        }
        return std::nullopt;
    }

    // What the answering thread does next; `turn` is the turn it answers.
    struct Job {
        // An interim job sends a partial transcription, a final one the whole text and then the
        // reply, and a typed one the reply alone, so its text stays empty.
        enum class Kind { interim, final, typed } kind;
        std::string text;
        std::uint64_t turn = 0;
    };

    // Client messages ("ptt.start", ...) travel as text frames of their own
    // (recorded by the socket); only a conversation reads them.
    void receivedText(const std::vector<std::uint8_t>& payload) {
        // With exceptions turned off, bad JSON gives a discarded value, which is not an object and
        // is dropped by the next check.
        const auto json = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
        if (!json.is_object() || !json.contains("type") || !json.at("type").is_string()) return;
        const auto type = json.at("type").get<std::string>();
        std::lock_guard lock(mutex);
        if (!options.conversation) return;
        if (type == "ptt.start" || type == "mute.stop") {
            // A repeated start is ignored, so it neither resets the speech counted so far nor
            // raises the turn. A real start does raise it, which cuts a reply still being spoken.
            if (turnOpen) return;
            turnOpen = true;
            ++turn;
            turnSpeechMs = 0;
            interims = 0;
        } else if (type == "ptt.stop" || type == "mute.start") {
            if (!turnOpen) return;
            turnOpen = false;
            // A turn that closes without any audio gets no transcription and no reply.
            if (turnSpeechMs > 0) post({Job::Kind::final, options.conversation->heard, turn});
        } else if (type == "response.cancel") {
            // Makes the running reply's number stale without opening or closing a turn.
            ++turn;
        }
    }

    // Under the lock.
    void heard(const proto::PipecatAudioRawFrame& frame) {
        if (!options.conversation || !turnOpen || frame.sampleRate == 0 || frame.numChannels == 0) return;
        // Two bytes per sample and channel: 3,200 bytes of mono at 16,000 Hz are 1,600 frames, or
        // 100 ms. The zero checks above keep both divisions valid.
        const double frames = static_cast<double>(frame.audio.size()) / (2.0 * frame.numChannels);
        turnSpeechMs += 1000.0 * frames / frame.sampleRate;
        // One interim for each 500 ms reached, each a word longer than the last. A single frame
        // that brings a new turn to 1,000 ms posts two, with one word and with two. Once the words
        // run out, the whole text is repeated.
        while (turnSpeechMs >= 500.0 * static_cast<double>(interims + 1)) {
            ++interims;
            post({Job::Kind::interim, firstWords(options.conversation->heard, interims), turn});
        }
    }

    // Under the lock.
    void post(Job job) {
        jobs.push_back(std::move(job));
        wake.notify_all();
    }

    void received(const WebSocketPeer::Frame& frame, const WebSocketPeer::Reply& reply) override {
        // Taken before decoding and before waiting for the lock, so neither delays the recorded
        // arrival time.
        const auto arrived = std::chrono::steady_clock::now();
        if (!frame.binary) {
            receivedText(frame.payload);
            return;
        }
        proto::PipecatFrame decoded;
        try {
            decoded = proto::decodeMessage<proto::PipecatFrame>(frame.payload);
        } catch (const proto::ProtoDecodingError&) {
            return;
        }
        if (!decoded.frame) return;
        // Filled in under the lock but sent after it is released.
        std::optional<std::vector<std::uint8_t>> answer;
        {
            std::lock_guard lock(mutex);
            // Frames of other kinds match no branch and are ignored without a record.
            std::visit(
                [&](const auto& member) {
                    using M = std::decay_t<decltype(member)>;
                    if constexpr (std::is_same_v<M, proto::PipecatMessageFrame>) {
                        auto json = nlohmann::json::parse(member.data, nullptr, false);
                        if (!json.is_object()) return;
                        inbound.push_back(json);
                        // A typed message is a turn of its own, so it also cuts the reply being
                        // spoken. Without a conversation it is merely recorded.
                        if (json.value("type", "") == "send-text" && options.conversation) {
                            ++turn;
                            post({Job::Kind::typed, {}, turn});
                            return;
                        }
                        if (json.value("type", "") != "client-ready") return;
                        const std::string id = json.value("id", "");
                        // Either answered straight away on this connection, or its id waits in
                        // order of arrival for sendBotReady.
                        if (options.botReady == BotReady::atOnce) {
                            answer = messageFrame(botReady(id).dump());
                        } else {
                            waitingReadies.push_back(id);
                        }
                    } else if constexpr (std::is_same_v<M, proto::PipecatAudioRawFrame>) {
                        audio.push_back({member.sampleRate, member.numChannels, member.audio, arrived});
                        heard(member);
                    } else if constexpr (std::is_same_v<M, proto::PipecatClientCameraFrame>) {
                        pictures.push_back(picture(member, true, inbound.size()));
                    } else if constexpr (std::is_same_v<M, proto::PipecatClientScreenshotFrame>) {
                        pictures.push_back(picture(member, false, inbound.size()));
                    }
                },
                *decoded.frame);
        }
        if (answer) reply({true, *answer});
    }

    // Takes the id of the client-ready it answers, not one from nextId. It reads options, so
    // callers hold the lock.
    nlohmann::json botReady(const std::string& id) const {
        return rtvi(id, "bot-ready", {{"version", options.version}, {"about", {{"library", "lumora-test-agent"}}}});
    }

    // The caller must hold the lock, as the counter is a plain number.
    std::string nextId() { return "srv-" + std::to_string(++sent); }

    mutable std::mutex mutex;
    Options options;
    std::deque<std::string> waitingReadies;
    std::vector<nlohmann::json> inbound;
    std::vector<Audio> audio;
    std::vector<Picture> pictures;
    std::size_t refused = 0;
    std::size_t sent = 0;

    // The conversation's turns.
    bool turnOpen = false;
    // Counts every turn and every cut: a reply whose turn is no longer this one stops.
    std::atomic<std::uint64_t> turn{0};
    double turnSpeechMs = 0;
    std::size_t interims = 0;
    std::size_t replies = 0;
    std::deque<Job> jobs;
    std::condition_variable wake;
    bool stopping = false;
};

// Members are initialised in the order of their declaration, so socket_ has to be declared before
// state_: it reads tls and port, and the move then empties options.
VoiceAgentPeer::VoiceAgentPeer(Options options)
    : socket_(WebSocketPeer::Options{options.tls, options.port}), state_(std::make_shared<State>(std::move(options))) {
    socket_.setScript(state_);
    // Started last, when state_ and the script are in place, and only with a conversation, which
    // answerTurns dereferences unchecked.
    if (state_->options.conversation) answerer_ = std::thread([this] { answerTurns(); });
}

// Two flags are needed: closing_ ends speech between two blocks, while stopping wakes an answerer
// that waits for a job. The threads use this object, so they are joined before the script is taken
// away.
VoiceAgentPeer::~VoiceAgentPeer() {
    closing_ = true;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->wake.notify_all();
    }
    if (answerer_.joinable()) answerer_.join();
    for (auto& stream : streams_) stream.join();
    socket_.setScript(nullptr);
}

void VoiceAgentPeer::answerTurns() {
    // Nothing here changes the conversation after construction, so it is read without the lock.
    const Conversation conversation = *state_->options.conversation;
    for (;;) {
        State::Job job;
        {
            std::unique_lock lock(state_->mutex);
            state_->wake.wait(lock, [&] { return state_->stopping || !state_->jobs.empty(); });
            // Checked before the queue, so jobs still waiting at shutdown are dropped. Otherwise a
            // job is taken under the lock and answered outside it, which lets the client cut the
            // turn meanwhile.
            if (state_->stopping) return;
            job = std::move(state_->jobs.front());
            state_->jobs.pop_front();
        }
        switch (job.kind) {
            case State::Job::Kind::interim:
                sendUserTranscription(job.text, false);
                break;
            case State::Job::Kind::final:
                sendUserTranscription(job.text, true);
                reply(conversation, job.turn);
                break;
            case State::Job::Kind::typed:
                reply(conversation, job.turn);
                break;
        }
    }
}

// A turn already cut when its job comes up still sends the response start, the text and both
// speaking marks, but no audio, because the cut is tested before the first block.
void VoiceAgentPeer::reply(const Conversation& conversation, std::uint64_t turn) {
    std::size_t number = 0;
    {
        std::lock_guard lock(state_->mutex);
        number = ++state_->replies;
    }
    sendResponseStart("reply-" + std::to_string(number));
    sendBotOutput(conversation.reply);
    const auto& speech = conversation.speech;
    // Rounds up, so a remainder gets a shorter block: 1,000 samples make 3 blocks, the last with
    // 40 samples, or 80 bytes. Empty speech makes none.
    const auto blocks = static_cast<int>((speech.size() + kBlockSamples - 1) / kBlockSamples);
    speakAtPace(
        blocks,
        [&](int block) {
            const std::size_t at = static_cast<std::size_t>(block) * kBlockSamples;
            std::vector<std::uint8_t> bytes(std::min<std::size_t>(kBlockSamples, speech.size() - at) * 2);
            std::memcpy(bytes.data(), speech.data() + at, bytes.size());  // little-endian, as the wire wants
            return bytes;
        },
        [&] { return state_->turn != turn; });
}

// Sends one block every 20 ms until the blocks run out, the peer closes or cut returns true. A cut
// still announces the end of speaking, so the client is not left waiting for it; closing does not.
void VoiceAgentPeer::speakAtPace(int blocks, const std::function<std::vector<std::uint8_t>(int)>& block,
                                 const std::function<bool()>& cut) {
    sendBotStartedSpeaking();
    auto due = std::chrono::steady_clock::now();
    for (int at = 0; at < blocks && !closing_ && !cut(); ++at) {
        sendAudioBlock(block(at));
        // Due times add up from the start instead of from each send, so time spent sending does
        // not pile up as drift. A late block is followed at once by the next until the pace is
        // regained.
        due += std::chrono::milliseconds(1000 * kBlockSamples / kSpeechRate);
        std::this_thread::sleep_until(due);
    }
    if (!closing_) sendBotStoppedSpeaking();
}

std::size_t VoiceAgentPeer::repliesStarted() const {
    std::lock_guard lock(state_->mutex);
    return state_->replies;
}

// Throws when the file cannot be read or holds no samples, so the result is never empty.
std::vector<std::int16_t> VoiceAgentPeer::speechFromFile(const std::string& path) {
    auto read = audioengine::readMonoSamples(path, kSpeechRate);
    if (const auto* why = std::get_if<std::string>(&read)) {
        throw std::runtime_error("cannot read the speech in " + path + ": " + *why);
    }
    const auto& samples = std::get<std::vector<float>>(read);
    if (samples.empty()) throw std::runtime_error("no speech in " + path);
    std::vector<std::int16_t> speech(samples.size());
    std::transform(samples.begin(), samples.end(), speech.begin(), [](float sample) {
        // Clamping first keeps the scaled value within 16 bits: 1.0 and anything louder become
        // 32767, -1.0 becomes -32767, and 0.5 rounds to 16384.
        return static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0F, 1.0F) * 32767.0F));
    });
    return speech;
}

std::string VoiceAgentPeer::url(const std::string& pathAndQuery) const { return socket_.url(pathAndQuery); }

void VoiceAgentPeer::setBotReady(BotReady botReady) {
    std::lock_guard lock(state_->mutex);
    state_->options.botReady = botReady;
}

// Answers the client-ready that has waited longest, and returns false without sending when none
// waits.
bool VoiceAgentPeer::sendBotReady() {
    std::string json;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->waitingReadies.empty()) return false;
        json = state_->botReady(state_->waitingReadies.front()).dump();
        state_->waitingReadies.pop_front();
    }
    socket_.sendBinary(messageFrame(json));
    return true;
}

// The lock covers just the id, so messages sent from several threads get different ids but may
// leave in another order.
void VoiceAgentPeer::sendMessage(const std::string& type, const nlohmann::json& data) {
    std::string id;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextId();
    }
    sendMessageText(rtvi(id, type, data).dump());
}

void VoiceAgentPeer::sendMessageText(const std::string& json) { socket_.sendBinary(messageFrame(json)); }

void VoiceAgentPeer::sendUserTranscription(const std::string& text, bool final, const std::string& userId) {
    sendMessage("user-transcription",
                {{"text", text}, {"final", final}, {"timestamp", "2026-01-01T00:00:00.000Z"}, {"user_id", userId}});
}

std::vector<std::uint8_t> VoiceAgentPeer::sineBlock(int block, double frequency) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kBlockSamples * 2);
    for (int i = 0; i < kBlockSamples; ++i) {
        // Time runs from block 0, so consecutive blocks join without a jump in phase: block 1
        // starts at sample 480, or 20 ms.
        const double t = static_cast<double>(block * kBlockSamples + i) / kSpeechRate;
        const auto sample = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * frequency * t)));
        const auto bits = static_cast<std::uint16_t>(sample);
        // Low byte first, whatever the host's byte order: -2 has the bits 0xFFFE and is sent as FE
        // FF.
        bytes.push_back(static_cast<std::uint8_t>(bits & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return bytes;
}

void VoiceAgentPeer::sendSpeechBlock(int block, double frequency) { sendAudioBlock(sineBlock(block, frequency)); }

void VoiceAgentPeer::sendAudioBlock(std::vector<std::uint8_t> bytes) {
    proto::PipecatFrame frame;
    auto& audio = frame.mutableAudio();
    audio.name = "speech";
    audio.audio = std::move(bytes);
    audio.sampleRate = kSpeechRate;
    audio.numChannels = 1;
    socket_.sendBinary(proto::serializedBytes(frame));
    ++speechBlocksSent_;
}

// Sends the blocks back to back without speakAtPace's timing, and without the marks for starting
// and stopping.
void VoiceAgentPeer::sendSpeech(int blocks, double frequency) {
    for (int block = 0; block < blocks; ++block) sendSpeechBlock(block, frequency);
}

// Returns at once and speaks on a thread of its own that the destructor joins. The values are
// captured by copy because the thread outlives this call. Its cut never returns true, so a
// client's cancel does not stop it; closing the peer does.
void VoiceAgentPeer::streamSpokenReply(int blocks, double frequency) {
    streams_.emplace_back([this, blocks, frequency] {
        speakAtPace(blocks, [frequency](int block) { return sineBlock(block, frequency); }, [] { return false; });
    });
}

// 1,048,577 zero bytes, one more than a mebibyte, sent raw instead of as a serialised frame.
void VoiceAgentPeer::sendOversizeFrame() { socket_.sendBinary(std::vector<std::uint8_t>(1024 * 1024 + 1, 0)); }

// Field 2 (audio), length-delimited, claiming 127 bytes of which one follows.
void VoiceAgentPeer::sendCorruptFrame() { socket_.sendBinary({0x12, 0x7F, 0x01}); }

// Returns a copy made under the lock, so a test can go through it while more messages arrive.
std::vector<nlohmann::json> VoiceAgentPeer::messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->inbound;
}

std::vector<nlohmann::json> VoiceAgentPeer::messages(const std::string& type) const {
    std::vector<nlohmann::json> matching;
    // messages() takes the lock itself, and the mutex is not recursive, so it must not be held
    // here. The entries moved out belong to that call's copy, not to the record.
    for (auto& message : messages()) {
        if (message.value("type", "") == type) matching.push_back(std::move(message));
    }
    return matching;
}

std::vector<VoiceAgentPeer::Audio> VoiceAgentPeer::audio() const {
    std::lock_guard lock(state_->mutex);
    return state_->audio;
}

std::vector<VoiceAgentPeer::Picture> VoiceAgentPeer::pictures() const {
    std::lock_guard lock(state_->mutex);
    return state_->pictures;
}

std::size_t VoiceAgentPeer::refusals() const {
    std::lock_guard lock(state_->mutex);
    return state_->refused;
}

}  // namespace lumora::peers
