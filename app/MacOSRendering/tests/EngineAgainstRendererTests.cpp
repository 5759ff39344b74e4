/*
 * Runs the engine against a separate renderer process and checks a whole session: start, load,
 * speech, interruption. Commands go from the engine to the supervisor, wire events come back
 * through the supervisor into receive(), and a reader task collects the resulting application
 * events in `seen`. All of it runs on a manual executor, so nothing advances unless runUntil turns
 * it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "RenderingHost/RenderProcessSupervisor.h"

namespace lumora::macosrendering {
namespace {

namespace ck = concurrencykit;
namespace rc = renderingcontracts;
namespace rp = renderingprotocol;
using namespace std::chrono_literals;

// The engine wired to a real, headless stand-in renderer as the host wires it:
// commands through the supervisor, every event but the window's back in.
class EngineAgainstRendererTest : public ::testing::Test {
protected:
    // The event callback and the reader are in place before launch(), so the first events of the
    // renderer find both.
    void SetUp() override {
        supervisor = renderinghost::RenderProcessSupervisor::make(renderinghost::RenderProcessLauncher{SCENERUNNER_PATH},
                                                                  main, clock);
        engine = std::make_shared<MacOSRenderingEngine>(std::make_shared<RemoteTraceHeaders>(),
                                                        [this](rp::RenderingCommand command) { supervisor->send(std::move(command)); });
        supervisor->receivedEvent = [this](const rp::RenderingEvent& event) {
            // Copied before the event is passed on, so the engine's progress is current when it
            // handles that event.
            engine->downloadProgress = supervisor->renderer().downloadProgress;
            if (event.as<rp::renderingevent::CharacterLayer>() || event.as<rp::renderingevent::ClickThrough>()) return;
            engine->receive(event);
        };
        // The lambda captures nothing and takes the stream and the target as parameters.
        // Parameters live in the coroutine's frame, while captures would die with the temporary
        // lambda.
        reader = ck::spawn(main, [](ck::AsyncStream<rc::RenderingEvent> events,
                                    std::vector<rc::RenderingEvent>* into) -> ck::Task<void> {
            while (auto event = co_await events.next()) into->push_back(std::move(*event));
        }(engine->events(), &seen));
        supervisor->launch({});
    }

    void TearDown() override {
        auto quitting = ck::spawn(main, supervisor->quit());
        // Quitting waits on the test clock; moving it 20 seconds ahead lets those waits expire
        // without spending real time.
        clock->advance(20s);
        runUntil([&] { return quitting.isDone(); });
        // The engine is still alive, so its stream has not ended and the reader must be cancelled.
        reader.cancel();
        main->runUntilIdle();
    }

    // The deadline uses the real clock, because the renderer is another process and pays no heed
    // to the test clock. A timeout ends only this helper; the test body carries on to its own
    // checks.
    void runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "gave up waiting";
            main->runOneWaiting(20ms);
        }
    }

    // Picks the events of one kind out of `seen`, in order of arrival.
    template <class Case>
    std::vector<Case> eventsOf() const {
        std::vector<Case> found;
        for (const auto& event : seen) {
            if (const auto* value = std::get_if<Case>(&event)) found.push_back(*value);
        }
        return found;
    }

    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<renderinghost::RenderProcessSupervisor> supervisor;
    std::shared_ptr<MacOSRenderingEngine> engine;
    std::vector<rc::RenderingEvent> seen;
    ck::TaskHandle<void> reader;
};

TEST_F(EngineAgainstRendererTest, LoadsACharacterSpeaksAndIsInterrupted) {
    namespace re = rc::renderingevent;
    // Loading starts only after the renderer has reported itself ready.
    runUntil([&] { return !eventsOf<re::EngineLoaded>().empty(); });
    engine->loadCharacter("9", nullptr);
    runUntil([&] { return !eventsOf<re::CharacterLoaded>().empty(); });
    EXPECT_EQ(eventsOf<re::CharacterLoaded>()[0].characterId, "9");
    EXPECT_EQ(engine->activeCharacterId(), "9");
    EXPECT_EQ(engine->sceneDownloadProgress("9"), 1.0f);

    // A short speech plays to its end.
    engine->appendInferenceSpeech("s1", std::vector<float>(2400, 0.1f));
    engine->completeInferenceSpeech("s1");
    runUntil([&] { return !eventsOf<re::CharacterSpeechIsCompleted>().empty(); });
    EXPECT_EQ(eventsOf<re::CharacterSpeechIsCompleted>()[0].speechID, "s1");
    // Stops the test here if there is no audio, since the next line reads the first element.
    ASSERT_FALSE(eventsOf<re::InferenceAudioReady>().empty());
    EXPECT_TRUE(eventsOf<re::InferenceAudioReady>()[0].isFirstBatch);

    // Ten seconds of speech, more than one frame carries, cut short.
    engine->appendInferenceSpeech("s2", std::vector<float>(240'000, 0.2f));
    // Taken before the executor runs again, so any audio counted beyond it arrived after the
    // second speech was appended.
    const auto before = eventsOf<re::InferenceAudioReady>().size();
    runUntil([&] { return eventsOf<re::InferenceAudioReady>().size() > before; });
    engine->interruptInference();
    runUntil([&] { return !eventsOf<re::InferenceAudioInterrupted>().empty(); });
    ASSERT_EQ(eventsOf<re::CharacterSpeechInterrupted>().size(), 1u);
    EXPECT_EQ(eventsOf<re::CharacterSpeechInterrupted>()[0].speechID, "s2");
    // One completion in total, and that is the one of s1.
    EXPECT_TRUE(eventsOf<re::CharacterSpeechIsCompleted>().size() == 1u) << "the cut speech never completes";
}

}  // namespace
}  // namespace lumora::macosrendering
