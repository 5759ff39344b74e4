// The voice agent peer answering turns on its own, over a real web socket:
// what a client hears for a spoken turn, a typed one, an empty one and a
// turn that cuts a reply short; and the reply's speech read from a file.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "PipecatWebSocketProto/PipecatFrame.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"

namespace lumora::peers {
namespace {

namespace proto = pipecatwebsocketproto;
using namespace std::chrono_literals;
using nlohmann::json;

// Qt delivers the client's signals only while events are processed, so the loop pumps them between
// checks; a plain sleep would never see a message arrive. The condition is tested before the
// deadline, so one that already holds returns true at once.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A ramp, so that what arrives can be compared with what was given.
std::vector<std::int16_t> rampSpeech(std::size_t samples) {
    std::vector<std::int16_t> speech(samples);
    // The modulus keeps each value within 16 bits: sample 19999 is 19999, sample 20000 starts
    // again at 0. Ten seconds (240000 samples) are twelve such ramps.
    for (std::size_t i = 0; i < samples; ++i) speech[i] = static_cast<std::int16_t>(i % 20000);
    return speech;
}

// Plays the client's side. A test calls start(), sends a turn with send(), speak() or type(), then
// waits; the handler installed in SetUp() fills `received` and `heard` during that wait, on the
// test's own thread, so neither needs a lock.
class VoiceAgentConversation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        // QCoreApplication keeps references to argc and argv for as long as it lives, hence the
        // statics. The application itself is left alive for the tests that follow.
        static char name[] = "VoiceAgentPeerTests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        QObject::connect(&client, &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
            const auto frame = proto::decodeMessage<proto::PipecatFrame>(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size())));
            // A decoded frame may hold no member at all, so the optional is checked before
            // std::get_if looks into it.
            if (const auto* message = frame.frame ? std::get_if<proto::PipecatMessageFrame>(&*frame.frame) : nullptr) {
                received.push_back(json::parse(message->data));
            } else if (const auto* audio = frame.frame ? std::get_if<proto::PipecatAudioRawFrame>(&*frame.frame) : nullptr) {
                EXPECT_EQ(audio->sampleRate, 24000u);
                const auto* samples = reinterpret_cast<const std::int16_t*>(audio->audio.data());
                heard.insert(heard.end(), samples, samples + audio->audio.size() / 2);
                // Only a marker goes here, the samples being in `heard`; it keeps the audio's
                // place among the messages, which story() relies on.
                received.push_back({{"type", "audio"}});
            }
        });
    }

    void start(std::vector<std::int16_t> speech) {
        VoiceAgentPeer::Options options;
        options.token = "voice-token";
        // The default conversation supplies the texts that the expected stories quote; only the
        // speech differs from test to test.
        options.conversation = VoiceAgentPeer::Conversation{};
        options.conversation->speech = std::move(speech);
        peer = std::make_unique<VoiceAgentPeer>(options);
        // The port is picked when the peer starts listening, so the URL can only be asked for
        // afterwards.
        QNetworkRequest request(QUrl(QString::fromStdString(peer->url())));
        request.setRawHeader("Authorization", "Bearer voice-token");
        client.open(request);
        ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    }

    // The client is dropped before the peer it talks to. Running this twice does no harm, which
    // matters because one test calls it between its rounds.
    void TearDown() override {
        client.abort();
        peer.reset();
    }

    // Control messages travel as bare JSON in a text frame, unlike type(), which wraps its message
    // in a protobuf frame.
    void send(const std::string& type) { client.sendTextMessage(QString::fromStdString(json{{"type", type}}.dump())); }

    // `ms` of 16 kHz mono speech from the microphone, in 20 ms frames.
    void speak(int ms) {
        // The frames are sent in one burst, not at the pace of speech, so speak(1200) queues 60
        // frames at once. A length that is not a multiple of 20 is rounded up: 30 ms gives two
        // frames.
        for (int at = 0; at < ms; at += 20) {
            proto::PipecatFrame frame;
            auto& audio = frame.mutableAudio();
            // 20 ms at 16000 Hz are 320 samples of two bytes, hence 640. Each sample reads 0x1010,
            // or 4112, so the microphone is not silent.
            audio.audio = std::vector<std::uint8_t>(640, 0x10);
            audio.sampleRate = 16000;
            audio.numChannels = 1;
            const auto bytes = proto::serializedBytes(frame);
            client.sendBinaryMessage(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
        }
    }

    void type(const std::string& text) {
        proto::PipecatFrame frame;
        frame.mutableMember<proto::PipecatMessageFrame>().data =
            json{{"id", "c1"}, {"label", "rtvi-ai"}, {"type", "send-text"}, {"data", {{"content", text}}}}.dump();
        const auto bytes = proto::serializedBytes(frame);
        client.sendBinaryMessage(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }

    // What arrived, one line each: the type, with a transcript's text and
    // finality, a server message's own type and a bot output's text; the
    // audio frames of a reply as one "speech".
    std::vector<std::string> story() const {
        std::vector<std::string> lines;
        for (const auto& message : received) {
            const std::string type = message.value("type", "");
            // A message without "data" yields an empty object here, so the lookups below fall back
            // to their defaults instead of throwing.
            const auto data = message.value("data", json::object());
            std::string line = type;
            if (type == "user-transcription") {
                line += " " + data.value("text", "") + (data.value("final", false) ? " (final)" : "");
            } else if (type == "server-message") {
                // The id sits one level deeper than the type: {"type": "response.start", "data":
                // {"id": "reply-1"}} becomes "server-message response.start reply-1".
                line += " " + data.value("type", "") + " " + data.value("data", json::object()).value("id", "");
            } else if (type == "bot-output") {
                line += " " + data.value("text", "");
            } else if (type == "audio") {
                line = "speech";
                // Only neighbouring audio frames merge. A message in the middle of a reply's
                // speech would split it into two "speech" lines and fail the comparison.
                if (!lines.empty() && lines.back() == line) continue;
            }
            lines.push_back(line);
        }
        return lines;
    }

    // Searches everything since `received` was last cleared, so a message from an earlier reply
    // counts too.
    bool arrived(const std::string& type) const {
        for (const auto& message : received) {
            if (message.value("type", "") == type) return true;
        }
        return false;
    }

    std::unique_ptr<VoiceAgentPeer> peer;
    QWebSocket client;
    std::vector<json> received;
    std::vector<std::int16_t> heard;
};

TEST_F(VoiceAgentConversation, ASpokenTurnIsTranscribedAsItGrowsAndAnsweredWhenItEnds) {
    // 0.3 s, or 7200 samples: exactly 15 blocks of 480, so the sample-for-sample comparison below
    // involves no part-filled block.
    const auto speech = rampSpeech(24000 * 3 / 10);
    start(speech);
    // The turn as the app plays it, the microphone open for 1.2 s.
    send("ptt.start");
    // Both ways of opening a turn, and later both ways of ending it, are sent for the same turn;
    // together they must produce one reply, which the count at the end checks.
    send("mute.stop");
    speak(1200);
    send("ptt.stop");
    send("mute.start");
    ASSERT_TRUE(waitFor([&] { return arrived("bot-stopped-speaking"); })) << ::testing::PrintToString(story());
    // 1.2 s hold two full half seconds, hence two interim transcripts of one and two words. The
    // remaining 0.2 s add no word, and the final transcript carries the whole sentence.
    EXPECT_EQ(story(), (std::vector<std::string>{
                           "user-transcription Hello,",
                           "user-transcription Hello, how",
                           "user-transcription Hello, how are you today? (final)",
                           "server-message response.start reply-1",
                           "bot-output I am well, thank you.",
                           "bot-started-speaking",
                           "speech",
                           "bot-stopped-speaking",
                       }));
    EXPECT_EQ(heard, speech);
    EXPECT_EQ(peer->repliesStarted(), 1u);
}

TEST_F(VoiceAgentConversation, ATurnWithoutSpeechGetsNoAnswerAndATypedOneGetsTheReply) {
    start(rampSpeech(480));
    send("ptt.start");
    send("ptt.stop");
    // Muting and unmuting with nothing said, then a typed line.
    send("mute.stop");
    send("mute.start");
    type("hello there");
    // The typed turn goes last and serves as a fence: an answer to either empty turn would show up
    // in the story or raise the reply count, so no fixed wait for silence is needed.
    ASSERT_TRUE(waitFor([&] { return arrived("bot-stopped-speaking"); }));
    EXPECT_EQ(story(), (std::vector<std::string>{
                           "server-message response.start reply-1",
                           "bot-output I am well, thank you.",
                           "bot-started-speaking",
                           "speech",
                           "bot-stopped-speaking",
                       }));
    EXPECT_EQ(peer->repliesStarted(), 1u);
}

TEST_F(VoiceAgentConversation, ANewTurnOrACancelCutsTheReplyShort) {
    const auto speech = rampSpeech(24000 * 10);  // ten seconds
    for (const std::string cut : {"ptt.start", "response.cancel"}) {
        SCOPED_TRACE(cut);
        start(speech);
        type("tell me a story");
        // 4800 samples are 0.2 s of speech, which proves that the reply is streaming before it is
        // cut.
        ASSERT_TRUE(waitFor([&] { return heard.size() >= 4800; }));
        send(cut);
        ASSERT_TRUE(waitFor([&] { return arrived("bot-stopped-speaking"); }));
        // Half is 120000 samples, or five seconds. The cut comes after about 0.2 s, which leaves
        // ample slack for a slow machine while still telling a cut reply from a whole one.
        EXPECT_LT(heard.size(), speech.size() / 2);
        EXPECT_EQ(story().back(), "bot-stopped-speaking");
        // Both rounds share one fixture, so the first is cleared away by hand. Otherwise arrived()
        // would find the old "bot-stopped-speaking" at once and `heard` would start out full. The
        // signal connection from SetUp() stays, as the same client is reopened.
        TearDown();
        received.clear();
        heard.clear();
    }
}

TEST(VoiceAgentSpeech, TheSynthesisedReplyIsReadAtTwentyFourKilohertzAndUnreadableFilesAreRefused) {
    const auto speech = VoiceAgentPeer::speechFromFile(LUMORA_VOICEAGENT_REPLY_SPEECH);
    // espeak-ng writes 22,050 Hz: the reply lasts a few seconds either way.
    EXPECT_GT(speech.size(), 24000u);
    // Between one and fifteen seconds at 24 kHz, wide enough for the synthesiser's pace to vary.
    EXPECT_LT(speech.size(), 24000u * 15);
    std::int64_t loudest = 0;
    // Widened before taking the magnitude, since -32768 has no positive counterpart in 16 bits.
    for (const auto sample : speech) loudest = std::max<std::int64_t>(loudest, std::abs(static_cast<int>(sample)));
    EXPECT_GT(loudest, 3000) << "silence";

    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("voiceagent-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "not-sound.wav") << "RIFF, but nothing more";
    // Three different failures: no file, a file that opens but holds no sound, and a directory.
    for (const auto& path : {folder / "missing.wav", folder / "not-sound.wav", folder}) {
        EXPECT_THROW(VoiceAgentPeer::speechFromFile(path.string()), std::runtime_error) << path;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumora::peers
