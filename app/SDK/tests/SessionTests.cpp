/*
 * Follows a Session from start to termination against the scripted engine, and checks that the
 * start steps exist as tracepoints in the program itself. A session's work runs on a serial queue:
 * start() waits there for the engine, then sends settings and loads its scene, and audio or
 * interrupts given meanwhile wait behind it. The tests release each stage by sending the engine's
 * events and compare the recorded calls. Sessions come from a SessionManager, whose rendering
 * manager is the one they load through.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "SDK/SessionManager.h"
#include "SDK/tests/SDKTestFixture.h"

namespace lumora::sdk::testing {
namespace {

namespace ck = concurrencykit;
namespace ev = renderingcontracts::renderingevent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SessionTest : public SDKTest {
protected:
    void SetUp() override {
        // The base comes first, since it installs the main executor and creates the fixture that
        // the session manager is built on.
        SDKTest::SetUp();
        sessions = std::make_unique<SessionManager>(
            engine, SessionManager::Options{clock, Session::Executors{main, queue, actor}});
        settle();
    }
    void TearDown() override {
        // Sessions go before the manager that made them, and both go while the main executor is
        // still installed, so that settle() can finish their remaining work.
        session.reset();
        sessions.reset();
        settle();
        SDKTest::TearDown();
    }
    // A running session whose character "9" has loaded.
    void startAndLoad() {
        session = sessions->localSession("call", Character::standard);
        session->start();
        // The order matters: the session requests its scene after the engine has loaded, so a
        // character event sent first would come before there is anything to load.
        send(ev::EngineLoaded{});
        send(ev::CharacterLoaded{"9"});
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(session->isRunning());
        engine->takeCalls();
    }
    // Hides the base fixture's field of the same name. That other manager hears the same engine
    // events, but the sessions don't load through it.
    RenderingEngineManager& manager() { return *sessions->renderingEngineManager(); }

    std::unique_ptr<SessionManager> sessions;
    std::shared_ptr<Session> session;
};

TEST_F(SessionTest, StartingTwiceRunsTheStartSequenceOnceAndLoadsTheBuiltInScene) {
    session = sessions->localSession("call", Character::standard);
    session->start();
    session->start();
    settle();
    EXPECT_THAT(engine->takeCalls(), ElementsAre("start")) << "waiting for the engine";
    EXPECT_FALSE(session->isRunning());
    send(ev::EngineLoaded{});
    EXPECT_THAT(engine->takeCalls(), ElementsAre("resume", "settings", "load 9 with config"));
    EXPECT_TRUE(session->isRunning());

    auto ready = start(session->waitIsReady());
    EXPECT_FALSE(ready.isDone());
    send(ev::CharacterLoaded{"9"});
    ASSERT_TRUE(ready.isDone());
    // This blocks the test thread, which is also the one that runs the manual executors. The
    // ASSERT before it makes sure that the result is already there, as waiting for it here could
    // otherwise hang.
    EXPECT_TRUE(ck::runBlocking(ready.value()));
    EXPECT_THAT(engine->takeCalls(), IsEmpty()) << "the second start saw the session running";
}

TEST_F(SessionTest, AFailedLoadMakesTheSessionNotReady) {
    session = sessions->localSession("call", Character::standard);
    session->start();
    send(ev::EngineLoaded{});
    auto ready = start(session->waitIsReady());
    send(ev::CharacterLoadingFailed{"9", "broken"});
    ASSERT_TRUE(ready.isDone());
    // The wait ends with false rather than staying open, so a caller learns of the failure.
    EXPECT_FALSE(ck::runBlocking(ready.value()));
}

TEST_F(SessionTest, StoppingOrEndingASessionThatNeverStarted) {
    session = sessions->localSession("call", Character::standard);
    auto stopped = start(session->stop(true));
    EXPECT_TRUE(stopped.isDone());
    EXPECT_THAT(engine->takeCalls(), IsEmpty()) << "an idle session touches no engine";

    // The scene of this session is shown (another session loaded it).
    manager().loadCharacter("9", nullptr);
    send(ev::CharacterLoaded{"9"});
    engine->takeCalls();
    auto ended = start(session->terminate());
    EXPECT_TRUE(ended.isDone());
    EXPECT_THAT(engine->takeCalls(), ElementsAre("pause", "unload"));
    EXPECT_FALSE(manager().characterSceneIdActive().has_value());
}

TEST_F(SessionTest, StopInterruptsAndPausesTheShownCharacter) {
    startAndLoad();
    auto stopped = start(session->stop(true));
    EXPECT_TRUE(stopped.isDone());
    // There is no unload here: the character stays loaded while the session is stopped.
    EXPECT_THAT(engine->takeCalls(), ElementsAre("interruptInference", "interrupt", "pause"));
    EXPECT_FALSE(session->isRunning());
    session->start();
    settle();
    // The engine is already loaded and scene 9 is still active, so the restart needs neither
    // another engine event nor another load.
    EXPECT_THAT(engine->takeCalls(), ElementsAre("start", "resume", "settings")) << "a stopped session starts again";
}

TEST_F(SessionTest, ListeningReachesTheEngineOnlyWhileACharacterIsShown) {
    session = sessions->localSession("call", Character::standard);
    session->start();
    send(ev::EngineLoaded{});
    engine->takeCalls();
    session->listen(true);
    EXPECT_THAT(engine->takeCalls(), IsEmpty()) << "while loading";
    send(ev::CharacterLoaded{"9"});
    session->listen(true);
    sessions->changeActiveCamera(2);
    // With the character shown, the camera change is the one line recorded; listen(true) adds
    // none.
    EXPECT_THAT(engine->takeCalls(), ElementsAre("camera 2"));
}

TEST_F(SessionTest, AudioWaitsInTheQueueBehindTheStartAndAnInterruptComesAfterIt) {
    session = sessions->localSession("call", Character::standard);
    session->start();
    const std::vector<float> samples(480, 0.5f);
    session->append(audioutils::RawAudioBuffer(Session::sampleRate, samples), "s1");
    // Queued last, behind the start and the audio. It must not overtake the audio, or the samples
    // would play after the interruption meant to end them.
    session->interrupt();
    settle();
    EXPECT_THAT(engine->takeCalls(), ElementsAre("start"));
    send(ev::EngineLoaded{});
    EXPECT_THAT(engine->takeCalls(), ElementsAre("resume", "settings", "load 9 with config"));
    send(ev::CharacterLoaded{"9"});
    // The loaded event alone doesn't release the audio, because the controller polls for the view.
    // One interval on the test clock brings the next look.
    clock->advance(UnityConversationController::kViewPollInterval);  // the audio looks again at the view
    settle();
    EXPECT_THAT(engine->takeCalls(), ElementsAre("append s1 480", "interruptInference"));
}

TEST_F(SessionTest, EveryConsumerHearsTheSameAudioEvents) {
    startAndLoad();
    // Both streams are opened before any audio is sent, so each can see the events from the start.
    auto first = session->events();
    auto second = session->events();
    const std::vector<float> samples(10, 0.25f);
    session->append(audioutils::RawAudioBuffer(Session::sampleRate, samples), "s1");
    session->markAudioDone("s1");
    settle();
    EXPECT_THAT(engine->takeCalls(), ElementsAre("append s1 10", "complete s1"));
    // This engine event carries no speech id; the session adds "s1", the speech in progress, to
    // the chunk that its consumers receive.
    send(ev::InferenceAudioReady{{0.1f, 0.2f}, true});
    send(ev::CharacterSpeechIsCompleted{"s1"});
    // Without an end to the streams, the loops in drain would wait for another event and
    // runBlocking would not return.
    session.reset();  // ends the streams after what they hold
    settle();
    // The stream is taken by value, so it lives in the coroutine's frame for as long as the loop
    // runs.
    const auto drain = [](ck::AsyncStream<AudioEvent> events) -> ck::Task<std::vector<AudioEvent>> {
        std::vector<AudioEvent> all;
        while (auto event = co_await events.next()) all.push_back(std::move(*event));
        co_return all;
    };
    const auto heardFirst = ck::runBlocking(drain(std::move(first)));
    const auto heardSecond = ck::runBlocking(drain(std::move(second)));
    EXPECT_EQ(heardFirst, heardSecond);
    EXPECT_EQ(heardFirst, (std::vector<AudioEvent>{audioevent::Started{"s1"}, audioevent::Chunk{"s1", {0.1f, 0.2f}},
                                                   audioevent::Completed{"s1"}}));
}

TEST_F(SessionTest, TheProvidersConfigurationStandsInForAMissingOne) {
    auto plain = sessions->localSession("a", Character::standard);
    EXPECT_EQ(plain->launchConfig(), nullptr);
    // The provider is set after session "a" was made; the sessions created from here on use it.
    sessions->defaultLaunchConfigProvider = [] { return std::optional<DefaultLaunchConfig>(); };
    EXPECT_EQ(sessions->localSession("b", Character::standard)->launchConfig(), nullptr) << "a provider with none";
    sessions->defaultLaunchConfigProvider = [] { return std::optional<DefaultLaunchConfig>(DefaultLaunchConfig(3, 0.5f, {})); };
    const auto provided = sessions->localSession("c", Character::standard)->launchConfig();
    ASSERT_NE(provided, nullptr);
    EXPECT_EQ(dynamic_cast<const DefaultLaunchConfig&>(*provided).cameraIndex, 3);
    auto own = std::make_shared<DefaultLaunchConfig>(1, 1.0f, std::nullopt);
    // The pointers are equal, so the session keeps the very object it was given, and the provider
    // that is still set doesn't override it.
    EXPECT_EQ(sessions->localSession("d", Character::standard, own)->launchConfig(), own);
    EXPECT_EQ(sessions->localSession("e", Character{Appearance::custom("42"), {}})->character().appearance.sceneId(), "42");
}

// The start's three steps are static tracepoints in the binary that links the
// session (this test program, as the application): each step's begin and end,
// under the provider "lumora_session", with the session id as the one 8-byte
// argument.
TEST(SessionProbesTest, TheStartStepsAreTracepointsInTheBinaryNotes) {
    // The process id is spelled out because /proc/self would mean readelf's own process, not this
    // test program.
    const std::string command = "readelf --notes --wide /proc/" + std::to_string(::getpid()) + "/exe";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, std::vector<std::string>> arguments;  // probe name -> arguments of each site
    std::string provider;
    std::string name;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // Gives the rest of the line after the label, without the trailing newline and spaces, or
        // nothing if the label isn't on this line.
        const auto field = [&](const char* label) -> std::optional<std::string> {
            const auto at = text.find(label);
            if (at == std::string::npos) return std::nullopt;
            std::string value = text.substr(at + std::strlen(label));
            while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
            return value;
        };
        // A note is spread over several lines, with provider and name ahead of the arguments, so
        // both are remembered until the arguments arrive. Notes of other providers are dropped at
        // that point.
        if (auto value = field("Provider: ")) provider = *value;
        else if (auto value = field("Name: ")) name = *value;
        else if (auto value = field("Arguments: "); value && provider == "lumora_session") arguments[name].push_back(*value);
    }
    // A non-zero status, for example because readelf isn't installed, fails here with the command
    // instead of as an unexplained empty list.
    ASSERT_EQ(::pclose(pipe), 0) << command;
    // In these notes an argument reads as size@operand, with a minus sign for signed sizes.
    // "8@%rax" matches; "-4@%eax" doesn't, nor do two arguments, since the whole text must match
    // and the pattern allows no space.
    const std::regex onePointer(R"(8@\S+)");
    // Kept in alphabetical order, because the names found come out of a std::map sorted by key. A
    // new probe has to be entered in its sorted place.
    const std::vector<std::string> expected = {
        "load_character_begin",           "load_character_end",           "rendering_engine_start_begin",
        "rendering_engine_start_end",     "start_inference_controller_begin", "start_inference_controller_end"};
    std::vector<std::string> found;
    for (const auto& [probe, sites] : arguments) {
        found.push_back(probe);
        // A probe has several sites if the compiler copied its code, for instance by inlining, so
        // each one is checked while the name counts once.
        for (const auto& argument : sites) EXPECT_TRUE(std::regex_match(argument, onePointer)) << probe << ": " << argument;
    }
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace lumora::sdk::testing
