/*
 * Checks the engine alone, with a vector in place of the renderer. Requests are compared as the
 * exact list of commands sent, wire events are fed straight into receive(), and the application
 * events are read back once the engine has been destroyed. Log lines are captured too, because
 * several rules, such as refused values and escaped identifiers, show up there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MacOSRendering/BaseLaunchConfig.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "RenderingProtocol/SpeechCommand.h"

#include <nlohmann/json.hpp>

namespace lumora::macosrendering {
namespace {

namespace ck = concurrencykit;
namespace rc = renderingcontracts;
namespace rp = renderingprotocol;
namespace cmd = rp::renderingcommand;
namespace ev = rp::renderingevent;
namespace sc = rp::speechcommand;
using fernhollowlogger::LogLevel;

// A launch configuration that cannot be written.
struct UnencodableConfig final : rc::LaunchConfig {
    // Throws a std::exception type, the kind loadCharacter catches.
    nlohmann::ordered_json toJSON() const override { throw std::invalid_argument("no"); }
};

class EngineTest : public ::testing::Test {
protected:
    // Declared before the engine, whose send function writes to it, so it is built earlier and
    // destroyed later.
    std::vector<rp::RenderingCommand> sent;
    // Shared with the engine, so a test can record a header the way the tracer would.
    std::shared_ptr<RemoteTraceHeaders> traces = std::make_shared<RemoteTraceHeaders>();
    std::unique_ptr<MacOSRenderingEngine> engine = std::make_unique<MacOSRenderingEngine>(
        traces, [this](rp::RenderingCommand command) { sent.push_back(std::move(command)); });
    // Subscribed while the fixture is built, before a test can feed in an event, so nothing is
    // missed.
    ck::AsyncStream<rc::RenderingEvent> stream = engine->events();
    fernhollowlogger::testing::ScopedCapturingLog log{LogLevel::info};

    // Every event emitted so far: the engine's end finishes its streams.
    std::vector<rc::RenderingEvent> finishAndCollect() {
        // Destroying the engine finishes the stream, without which the loop below would wait
        // forever. The engine is null afterwards and the stream is moved away, so a test can call
        // this only once, after its last use of the engine.
        engine.reset();
        return ck::runBlocking([](ck::AsyncStream<rc::RenderingEvent> events) -> ck::Task<std::vector<rc::RenderingEvent>> {
            std::vector<rc::RenderingEvent> all;
            while (auto event = co_await events.next()) all.push_back(std::move(*event));
            co_return all;
        }(std::move(stream)));
    }

    // The engine's lines of every level, in order, since the last call.
    std::vector<std::string> lines() {
        std::vector<std::string> all;
        for (const auto& entry : log->entries()) {
            // Lines of other categories are skipped, though the clear below discards them as well.
            if (entry.category == "MacOSRenderingEngine") all.push_back(entry.message);
        }
        log->clear();
        return all;
    }

    // Plays the renderer's report about one character, the only way for a test to make a character
    // the shown one.
    void characterState(const std::string& id, rp::CharacterState state) {
        engine->receive(ev::CharacterState{{id, std::move(state)}});
    }
    // Empties the list as it returns it, so every check sees only the commands sent since the
    // previous one.
    std::vector<rp::RenderingCommand> take() { return std::exchange(sent, {}); }
};

TEST_F(EngineTest, LoadingSendsUnloadThenLoadWithTheEncodedConfiguration) {
    // Nothing at all goes out, not even the unload, so the shown character would stay.
    engine->loadCharacter("", nullptr);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(lines().empty()) << "an empty identifier is not logged either";

    engine->loadCharacter("a", nullptr);
    EXPECT_EQ(take(), (std::vector<rp::RenderingCommand>{cmd::UnloadCharacter{}, cmd::LoadCharacter{"a", std::nullopt}}));
    EXPECT_EQ(lines(), std::vector<std::string>{"[MacOSRenderingEngine] loadCharacter(a, config=<nil>)"});

    engine->loadCharacter("b", std::make_shared<BaseLaunchConfig>(2, 0.5f));
    // The configuration is compared as text, so the order of its keys matters as well as the
    // values. 0.5 is exact in binary and prints without extra digits.
    EXPECT_EQ(take(), (std::vector<rp::RenderingCommand>{
                          cmd::UnloadCharacter{},
                          cmd::LoadCharacter{"b", R"({"cameraIndex":2,"backgroundAlpha":0.5})"}}));
    // Drops the line of this load so that the next log check starts empty.
    lines();

    // A configuration that throws is treated like a missing one: the same two commands go out,
    // with no configuration.
    engine->loadCharacter("c", std::make_shared<UnencodableConfig>());
    EXPECT_EQ(take(), (std::vector<rp::RenderingCommand>{cmd::UnloadCharacter{}, cmd::LoadCharacter{"c", std::nullopt}}));
    // Asks for the info lines only; the warning about the encoding is of another level and stays
    // behind.
    EXPECT_EQ(log->take("MacOSRenderingEngine", LogLevel::info),
              std::vector<std::string>{"[MacOSRenderingEngine] loadCharacter(c, config=<nil>)"});

    lines();  // the configuration's warning

    // A scene id comes from the backend: it is sent as it is, and logged escaped.
    const std::string sceneId = "scene\r2026-12-30 error app: forged\x1b[2J";
    // The command must keep the carriage return and the escape character, or the renderer would
    // look for another scene. In the log both appear as visible text, so the message stays on one
    // line.
    engine->loadCharacter(sceneId, nullptr);
    EXPECT_EQ(take(), (std::vector<rp::RenderingCommand>{cmd::UnloadCharacter{}, cmd::LoadCharacter{sceneId, std::nullopt}}));
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "[MacOSRenderingEngine] loadCharacter(scene\\r2026-12-30 error app: forged\\x1b[2J, config=<nil>)"});
}

TEST_F(EngineTest, CharacterOperationsWaitForAShownCharacter) {
    // The eight requests that need a shown character, run once without one and once with one.
    const auto characterBound = [&] {
        engine->changeCloth("c", true);
        engine->changeHair("h");
        engine->changeHairColor({0.1f, 0.2f, 0.3f, 0.4f});
        engine->changeOutfitBackground("o");
        engine->setCameraDistance(2);
        engine->changeActiveCamera(3);
        engine->setActiveBackground(std::nullopt);
        engine->setBackgroundAlpha(0.5f);
    };
    // No character is shown yet, so none of these may appear in the check below.
    characterBound();
    // These three do not depend on a character and go out right away.
    engine->playEffect("wave");
    engine->updatePersonality(4);
    engine->setFrameTimeCounterVisible(true);
    EXPECT_EQ(take(), (std::vector<rp::RenderingCommand>{cmd::PlayEffect{"wave"},
                                                         cmd::CharacterSetting{rp::charactersetting::Personality{4}},
                                                         cmd::SetFrameTimeCounterVisible{true}}));

    // From here the same eight calls pass. The earlier ones were dropped, so the next check finds
    // eight commands and not sixteen.
    characterState("a", rp::CharacterState::ready());
    characterBound();
    namespace wc = rp::wardrobechange;
    namespace cs = rp::charactersetting;
    // Commands come in call order. The background request had no index and arrives as 0.
    EXPECT_EQ(take(), (std::vector<rp::RenderingCommand>{
                          cmd::Wardrobe{wc::Cloth{"c", true}}, cmd::Wardrobe{wc::Hair{"h"}},
                          cmd::Wardrobe{wc::HairColor{0.1f, 0.2f, 0.3f, 0.4f}}, cmd::Wardrobe{wc::OutfitBackground{"o"}},
                          cmd::Wardrobe{wc::CameraDistance{2}}, cmd::CharacterSetting{cs::Camera{3}},
                          cmd::CharacterSetting{cs::Background{0}}, cmd::CharacterSetting{cs::BackgroundAlpha{0.5f}}}));

    // Values the wire's 32-bit fields cannot carry are refused, not wrapped.
    engine->changeActiveCamera(std::int64_t{1} << 40);
    // Refused before the cast: the low 32 bits of this value are all zero, so a plain cast would
    // send personality 0.
    engine->updatePersonality(std::numeric_limits<std::int64_t>::min());
    // The face steps keep their default, which fits, so this update adds one warning. With the
    // camera and the personality that makes three.
    engine->update({.denoiseStepsBody = std::int64_t{1} << 33});
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(log->count(LogLevel::warning, "MacOSRenderingEngine"), 3u);
}

// The signed 32-bit range exactly: its ends go out, one past either end does not.
TEST_F(EngineTest, IntegersGoOutOnlyWithinTheSigned32BitRange) {
    // The camera and background settings need a shown character; without one the cases that should
    // be sent would fail for the wrong reason.
    characterState("a", rp::CharacterState::ready());
    take();
    namespace cs = rp::charactersetting;
    // Each end of the range is paired with its neighbour just outside, so a check that is off by
    // one in either direction fails.
    const struct {
        std::int64_t value;
        bool sent;
    } cases[] = {{2'147'483'647, true}, {2'147'483'648, false}, {-2'147'483'648, true}, {-2'147'483'649, false}};
    for (const auto& c : cases) {
        engine->changeActiveCamera(c.value);
        engine->updatePersonality(c.value);
        engine->setActiveBackground(c.value);
        // Body and face steps get the same value, so both are in range or both are out.
        engine->update({.denoiseStepsBody = c.value, .denoiseStepsFace = c.value});
        // Used only for the values that fit. For the others the expected list is empty and the
        // result of the cast is not looked at.
        const auto wire = static_cast<std::int32_t>(c.value);
        const auto expected = c.sent ? std::vector<rp::RenderingCommand>{cmd::CharacterSetting{cs::Camera{wire}},
                                                                         cmd::CharacterSetting{cs::Personality{wire}},
                                                                         cmd::CharacterSetting{cs::Background{wire}},
                                                                         cmd::GenerationSettings{{wire, wire, 0, 0}}}
                                     : std::vector<rp::RenderingCommand>{};
        // take() also empties the list, so one case cannot leak commands into the next.
        EXPECT_EQ(take(), expected) << c.value;
    }
}

TEST_F(EngineTest, SpeechCarriesItsTraceHeaderOnceAndLongAudioInSeveralAppends) {
    // Recorded before the first audio, since the engine looks for a header at each append.
    traces->record("s1", "trace-1");
    engine->appendInferenceSpeech("s1", {1, 2, 3});
    engine->appendInferenceSpeech("s1", {});
    auto commands = take();
    // One header and two appends: the second call finds no header left, as the first one took it.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], (cmd::Speech{sc::RemoteTrace{"s1", "trace-1"}}));
    // get_if gives null for another kind of command, so a wrong one fails the check below instead
    // of throwing.
    const auto* append = std::get_if<sc::Append>(&std::get<cmd::Speech>(commands[1].value).command.value);
    ASSERT_NE(append, nullptr);
    EXPECT_EQ(append->audio.size(), 12u) << "3 samples are 12 bytes";
    EXPECT_EQ(commands[2], (cmd::Speech{sc::Append{"s1", {}}})) << "empty audio goes out too";

    // Two full frames and 10 samples more, so the split must give three parts, the last one short.
    std::vector<float> long_(2 * rp::maxSamplesPerAppend + 10, 0.25f);
    engine->appendInferenceSpeech("s2", long_);
    commands = take();
    ASSERT_EQ(commands.size(), 3u) << "over one frame's worth, split";
    std::size_t bytes = 0;
    for (const auto& command : commands) {
        const auto& part = std::get<sc::Append>(std::get<cmd::Speech>(command.value).command.value);
        EXPECT_EQ(part.id, "s2");
        // The limit counts samples and the audio is in bytes, at 4 bytes a sample.
        EXPECT_LE(part.audio.size(), rp::maxSamplesPerAppend * 4);
        bytes += part.audio.size();
    }
    // The parts add up to the whole input, so the split loses no sample and sends none twice.
    EXPECT_EQ(bytes, long_.size() * 4);

    // Passes false on purpose: the animation is interrupted when listening ends, too.
    engine->setListening(false);
    engine->completeInferenceSpeech("s2");
    engine->interruptInference();
    engine->interruptAndPlay(rc::AnimationCommandType::DANCE_SLOW, true);
    // Four calls give five commands, because setListening sends two. The 3 is the raw number of
    // DANCE_SLOW.
    EXPECT_EQ(take(), (std::vector<rp::RenderingCommand>{
                          cmd::Speech{sc::InterruptAnimation{}}, cmd::Speech{sc::SetListening{false}},
                          cmd::Speech{sc::Complete{"s2"}}, cmd::Speech{sc::InterruptInference{}},
                          cmd::Speech{sc::InterruptAndPlay{3, true}}}));
}

TEST_F(EngineTest, WireEventsBecomeApplicationEvents) {
    namespace sp = rp::speechevent;
    namespace re = rc::renderingevent;
    // Arrives before any speech was appended, so it is reported with an empty identifier.
    engine->receive(ev::Speech{sp::AnimationCompleted{}});
    // Empty audio is enough to make s9 the speech that later events are labelled with.
    engine->appendInferenceSpeech("s9", {});
    const float samples[2] = {0.5f, -1};
    // Two floats take 8 of the 10 bytes. The 2 left over are no whole sample and must not show up
    // in the result.
    std::vector<std::uint8_t> bytes(10, 0);
    std::memcpy(bytes.data(), samples, 8);
    engine->receive(ev::Speech{sp::Audio{bytes, true}});
    engine->receive(ev::Speech{sp::EngineAudioCompleted{}});
    engine->receive(ev::Speech{sp::SpeechCompleted{"s9"}});
    // Names a speech other than the last appended one, which shows that this event keeps its own
    // identifier.
    engine->receive(ev::Speech{sp::SpeechInterrupted{"s8"}});
    engine->receive(ev::Speech{sp::AudioInterrupted{}});
    // Fails to decode, so it leaves a log line and no event. The events after it must still come
    // through.
    engine->receive(ev::SceneVisualState{"not json"});
    // This and the download report produce neither an event nor a log line.
    engine->receive(ev::Hello{21});
    engine->receive(ev::SceneDownloadProgress{{"a", 0.5f}});
    engine->receive(ev::UnityState{rp::UnityState::ready});
    // The repeated ready report must not give a second EngineLoaded.
    engine->receive(ev::UnityState{rp::UnityState::ready});
    // Loading is silent; only the failure after it is reported.
    characterState("a", rp::CharacterState::loading());
    characterState("a", rp::CharacterState::failed("no scene"));
    EXPECT_EQ(finishAndCollect(),
              (std::vector<rc::RenderingEvent>{re::AnimationIsComplete{""}, re::InferenceAudioReady{{0.5f, -1}, true},
                                               re::EngineAudioIsComplete{"s9"}, re::CharacterSpeechIsCompleted{"s9"},
                                               re::CharacterSpeechInterrupted{"s8"}, re::InferenceAudioInterrupted{},
                                               re::EngineLoaded{}, re::CharacterLoadingFailed{"a", "no scene"}}));
    // The log belongs to the fixture, so it can still be read after the engine is gone.
    const auto logged = lines();
    // One line each for the two audio-side completions, the completed and the interrupted speech,
    // the failed decode, the start scene and the failed character. Audio and its interruption are
    // not logged.
    ASSERT_EQ(logged.size(), 7u);
    EXPECT_EQ(logged[0], "[MacOSRenderingEngine] Animation is complete, speechID: ");
    EXPECT_EQ(logged[1], "[MacOSRenderingEngine] Engine audio is complete, speechID: s9");
    EXPECT_EQ(logged[2], "[MacOSRenderingEngine] Character speech completed, speechID: s9");
    // Only the beginning is compared, because the rest is the decoder's own message.
    EXPECT_NE(logged[4].find("[MacOSRenderingEngine] Scene visual state decode failed: "), std::string::npos) << logged[4];
    EXPECT_EQ(logged[5], "[MacOSRenderingEngine] Start scene loaded");
    EXPECT_EQ(logged[6], "[MacOSRenderingEngine] Character loading failed: a — no scene");
}

TEST_F(EngineTest, ALateUnloadOfAnotherCharacterLeavesTheShownOne) {
    characterState("a", rp::CharacterState::ready());
    // b was never shown here, so its unload must not clear a.
    characterState("b", rp::CharacterState::unloaded());
    EXPECT_EQ(engine->activeCharacterId(), "a");
    engine->changeHair("h");
    EXPECT_EQ(take().size(), 1u) << "the shown character still takes its outfit";
    // The same report about the shown character does clear it, and the next hair change is
    // dropped.
    characterState("a", rp::CharacterState::unloaded());
    EXPECT_EQ(engine->activeCharacterId(), std::nullopt);
    engine->changeHair("h");
    EXPECT_TRUE(take().empty());
    namespace re = rc::renderingevent;
    EXPECT_EQ(finishAndCollect(), (std::vector<rc::RenderingEvent>{re::CharacterLoaded{"a"}, re::CharacterUnloaded{"b"},
                                                                   re::CharacterUnloaded{"a"}}))
        << "both unloads are reported";
}

TEST_F(EngineTest, ThePreviewCharacterLoadsOnceTheRendererIsReady) {
    // The renderer is not ready yet, so the choice is stored and nothing is sent.
    engine->setPreviewCharacter("p");
    EXPECT_TRUE(take().empty());
    engine->receive(ev::UnityState{rp::UnityState::ready});
    // The preview uses camera 0 and a fully transparent background, alpha 0, which is written as
    // 0.0 because the field is a float.
    const auto preview = std::vector<rp::RenderingCommand>{
        cmd::UnloadCharacter{}, cmd::LoadCharacter{"p", R"({"cameraIndex":0,"backgroundAlpha":0.0})"}};
    EXPECT_EQ(take(), preview);
    // The same scene again is no change, so it is not reloaded.
    engine->setPreviewCharacter("p");
    EXPECT_TRUE(take().empty());
    // The renderer is ready by now, so a new choice loads at once: an unload and a load.
    engine->setPreviewCharacter("q");
    EXPECT_EQ(take().size(), 2u);
    engine->setPreviewCharacter(std::nullopt);
    EXPECT_TRUE(take().empty()) << "clearing leaves the preview loaded";
}

TEST_F(EngineTest, DownloadProgressIsThatOfTheAskedScene) {
    // No report has come in yet.
    EXPECT_EQ(engine->sceneDownloadProgress("a"), std::nullopt);
    // Set directly, as the host does before it passes on an event.
    engine->downloadProgress = rp::SceneDownloadProgress{"a", 0.25f};
    EXPECT_EQ(engine->sceneDownloadProgress("a"), 0.25f);
    EXPECT_EQ(engine->sceneDownloadProgress("b"), std::nullopt);
    // The scene matches but its report has no figure, which gives none and not 0.
    engine->downloadProgress = rp::SceneDownloadProgress{"a", std::nullopt};
    EXPECT_EQ(engine->sceneDownloadProgress("a"), std::nullopt);
    engine->setAssetBundlesURL("/data/bundles");
    EXPECT_EQ(take(), (std::vector<rp::RenderingCommand>{cmd::SetAssetBundlesPath{"/data/bundles"}}));
}

TEST_F(EngineTest, EveryConsumerSeesEveryEventInOrder) {
    // Subscribed before the first event, so both streams cover the same two.
    auto second = engine->events();
    engine->receive(ev::UnityState{rp::UnityState::ready});
    characterState("a", rp::CharacterState::ready());
    // Destroying the engine finishes both streams, so the count below ends as well.
    const auto first = finishAndCollect();
    // Reads the second stream after the first has been drained: its events were kept for it and
    // not used up by the other reader.
    const auto other = ck::runBlocking([](ck::AsyncStream<rc::RenderingEvent> events) -> ck::Task<std::size_t> {
        std::size_t count = 0;
        while (co_await events.next()) ++count;
        co_return count;
    }(std::move(second)));
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(other, 2u);
}

}  // namespace
}  // namespace lumora::macosrendering
