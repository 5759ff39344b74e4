#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "RenderingProtocol/SpeechCommand.h"

namespace lumora::scenerunner {
namespace {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
namespace cmd = rp::renderingcommand;
using namespace std::chrono_literals;

// The built renderer, headless with motion on (its library and packs beside
// it), as the host starts it.
class MotionRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        supervisor = renderinghost::RenderProcessSupervisor::make(renderinghost::RenderProcessLauncher{SCENERUNNER_PATH},
                                                                  main, clock);
        supervisor->receivedEvent = [this](const rp::RenderingEvent& event) {
            if (const auto* speech = event.as<rp::renderingevent::Speech>()) speechEvents.push_back(speech->event);
        };
        supervisor->launch({{"QT_QPA_PLATFORM", "offscreen"}, {"LUMORA_SCENERUNNER_MOTION", "on"}});
    }

    void TearDown() override {
        auto quitting = ck::spawn(main, supervisor->quit());
        clock->advance(20s);
        runUntil([&] { return quitting.isDone(); });
    }

    void runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "gave up waiting";
            main->runOneWaiting(20ms);
        }
    }

    template <class Case>
    std::vector<Case> eventsOf() const {
        std::vector<Case> found;
        for (const auto& event : speechEvents) {
            if (const auto* value = std::get_if<Case>(&event.value)) found.push_back(*value);
        }
        return found;
    }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<renderinghost::RenderProcessSupervisor> supervisor;
    std::vector<rp::SpeechEvent> speechEvents;
};

TEST_F(MotionRendererTest, ReturnsEveryByteInOrderWithItsMotion) {
    runUntil([&] { return supervisor->phase().kind == renderinghost::RenderProcessPhase::Kind::ready; });
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});

    // 2.05 s of speech in 100 ms appends and a short tail: every byte comes back.
    std::vector<float> samples(49'200);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.013f * static_cast<float>(i));
    std::vector<std::uint8_t> sent;
    for (std::size_t at = 0; at < samples.size(); at += 2400) {
        const auto count = std::min<std::size_t>(2400, samples.size() - at);
        auto append = rp::makeAppend("s1", std::span(samples).subspan(at, count));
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
    ASSERT_FALSE(pieces.empty());
    EXPECT_TRUE(pieces.front().isFirst);
    EXPECT_EQ(eventsOf<rp::speechevent::SpeechCompleted>().front().id, "s1");
}

}  // namespace
}  // namespace lumora::scenerunner
