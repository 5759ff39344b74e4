/*
 * Streams a synthetic tone as speech into the renderer's child process and checks that the same
 * bytes come back in the same order, with one piece marked first and a completion for the same
 * speech. The fixture's callback keeps only speech events, in order of arrival, and the test pumps
 * the base fixture's main executor until the state it waits for shows up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "RendererChild.h"
#include "RenderingProtocol/SpeechCommand.h"

namespace lumora::scenerunner {
namespace {

namespace rp = renderingprotocol;
namespace cmd = rp::renderingcommand;
using namespace std::chrono_literals;

// The built renderer, headless with motion on (its library and packs beside
// it), as the host starts it.
class MotionRendererTest : public RendererChildTest {
protected:
    // The callback writes into this fixture and may still run while TearDown pumps the executor.
    // That works because gtest destroys the fixture, and speechEvents with it, only after
    // TearDown.
    void SetUp() override {
        start({{"QT_QPA_PLATFORM", "offscreen"}, {"LUMORA_SCENERUNNER_MOTION", "on"}}, [this](const rp::RenderingEvent& event) {
            if (const auto* speech = event.as<rp::renderingevent::Speech>()) speechEvents.push_back(speech->event);
        });
    }

    template <class Case>
    std::vector<Case> eventsOf() const {
        std::vector<Case> found;
        for (const auto& event : speechEvents) {
            if (const auto* value = std::get_if<Case>(&event.value)) found.push_back(*value);
        }
        return found;
    }

    std::vector<rp::SpeechEvent> speechEvents;
};

TEST_F(MotionRendererTest, ReturnsEveryByteInOrderWithItsMotion) {
    runUntil([&] { return ready(); });
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});

    // 2.05 s of speech in 100 ms appends and a short tail: every byte comes back.
    std::vector<float> samples(49'200);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.013f * static_cast<float>(i));
    std::vector<std::uint8_t> sent;
    // 49,200 samples make 20 appends of 2400 and a last one of 1200, so the tail takes the shorter
    // count.
    for (std::size_t at = 0; at < samples.size(); at += 2400) {
        const auto count = std::min<std::size_t>(2400, samples.size() - at);
        auto append = rp::makeAppend("s1", std::span(samples).subspan(at, count));
        // The bytes are copied before the append is moved into its command.
        sent.insert(sent.end(), append.audio.begin(), append.audio.end());
        supervisor->send(rp::RenderingCommand{cmd::Speech{rp::SpeechCommand{std::move(append)}}});
    }
    supervisor->send(rp::RenderingCommand{cmd::Speech{rp::SpeechCommand{rp::speechcommand::Complete{"s1"}}}});
    runUntil([&] { return !eventsOf<rp::speechevent::SpeechCompleted>().empty(); });

    std::vector<std::uint8_t> received;
    int firsts = 0;
    const auto pieces = eventsOf<rp::speechevent::Audio>();
    for (const auto& piece : pieces) {
        received.insert(received.end(), piece.audio.begin(), piece.audio.end());
        firsts += piece.isFirst ? 1 : 0;
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(firsts, 1);
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(pieces.empty());
    EXPECT_TRUE(pieces.front().isFirst);
    EXPECT_EQ(eventsOf<rp::speechevent::SpeechCompleted>().front().id, "s1");
}

}  // namespace
}  // namespace lumora::scenerunner
