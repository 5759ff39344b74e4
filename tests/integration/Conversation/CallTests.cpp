// One call end to end, composed as the call factory composes it: the
// voice-agent provider against the backend and voice-agent peers, the audio
// engine over the null backend playing a recorded phrase into the
// microphone and recording what the speaker plays, the stand-in renderer
// spawned by the real supervisor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AudioEngine/AudioFileSamples.h"
#include "Core/Conversation/CallController.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "Core/Conversation/ConversationMuteController.h"
#include "Core/Conversation/TranscriptionProcessor.h"
#include "PipecatConversationProvider/PipecatConversationProvider.h"
#include "MainSession/InteractiveOnboardingModel.h"
#include "WebSocketTask/QtWebSocketSession.h"
#include "tests/integration/Conversation/CallHarness.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
namespace ptw = pipecattransportwebsocket;
namespace pcp = pipecatconversationprovider;
using peers::VoiceAgentPeer;
using testing::kPhrase;
using testing::samplesOf;

template <class Sample>
double rms(const std::vector<Sample>& samples, double scale) {
    double sum = 0;
    for (auto s : samples) sum += (s / scale) * (s / scale);
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

class CallTest : public testing::CallHarness {};

// One call as the user has it: the screen appears in the foreground and the
// call connects; the microphone opens for the recorded phrase and closes
// again; the agent answers with transcripts and two seconds of speech, which
// the speaker plays; a second press while the character speaks cuts it off,
// and the agent's barge-in notice brings the cancel of its reply.
TEST_F(CallTest, ATurnAndABargeInRunFromTheMicrophoneToTheSpeaker) {
    const auto phrase = std::get<std::vector<float>>(audioengine::readMonoSamples(kPhrase, 16'000));
    ASSERT_GT(phrase.size(), 16'000u);
    makeCall();
    std::vector<CallState> states;
    auto stateReader = record(call->states(), &states);
    std::vector<SpeechEvent> speechEvents;
    auto speechReader = record(speech->events(), &speechEvents);
    lifecycle->start();
    viewModel->viewDidAppear();
    ASSERT_TRUE(runUntil([&] { return contains(states, CallState::connected); }));
    EXPECT_EQ(states.front(), CallState::connecting);
    // Announced, and the muted microphone reported.
    ASSERT_TRUE(runUntil([&] { return sentCount("call.start") == 1 && sentCount("mute.start") >= 1; }));
    EXPECT_EQ(sentCount("ptt.start"), 0u);
    EXPECT_EQ(viewModel->connectionStatus(), std::nullopt);
    EXPECT_FALSE(viewModel->isConnectionFailed());

    // The phrase, the microphone open for its length.
    viewModel->toggleMute();
    ASSERT_TRUE(runUntil([&] { return agentHeard(phrase.size()); }));
    EXPECT_EQ(viewModel->microphone(), Microphone::active);
    viewModel->toggleMute();
    std::vector<std::string> turn;
    ASSERT_TRUE(runUntil([&] {
        const auto types = sent();
        turn.assign(std::find(types.begin(), types.end(), "ptt.start"), types.end());
        return turn.size() >= 4;
    }));
    EXPECT_EQ(turn, (std::vector<std::string>{"ptt.start", "mute.stop", "ptt.stop", "mute.start"}));
    const auto frames = agent.audio();
    for (const auto& frame : frames) {
        EXPECT_EQ(frame.sampleRate, 16'000u);
        EXPECT_EQ(frame.channels, 1u);
    }
    auto heard = samplesOf(frames);
    heard.resize(phrase.size());
    EXPECT_GT(rms(heard, 32768.0), 0.2 * rms(phrase, 1.0));  // the phrase, not silence

    // What the agent understood, then its reply "r1": two seconds of speech.
    agent.sendUserTranscription("Hello,", false);
    ASSERT_TRUE(runUntil([&] { return viewModel->interimTranscript() == "Hello,"; }));
    agent.sendUserTranscription("Hello, how are you", false);
    ASSERT_TRUE(runUntil([&] { return viewModel->interimTranscript() == "Hello, how are you"; }));
    agent.sendUserTranscription("Hello, how are you today?", true);
    agent.sendResponseStart("r1");
    agent.sendBotOutput("I am well, thank you.");
    loudspeaker.threshold = 0.1F;
    agent.streamSpokenReply(100);
    ASSERT_TRUE(runUntil([&] { return !speechReport("character.speech.done").empty(); }));
    EXPECT_EQ(speechReport("character.speech.start"), (std::vector<nlohmann::json>{{{"speechId", "r1"}}}));
    EXPECT_EQ(speechReport("character.speech.done"), (std::vector<nlohmann::json>{{{"speechId", "r1"}}}));
    ASSERT_TRUE(runUntil([&] { return loudspeaker.heardLoud() >= 48'000; }));  // most of 2 s at 48 kHz

    // A press while the character speaks "r2" cuts it off, with no more
    // played than was sent.
    agent.sendResponseStart("r2");
    agent.streamSpokenReply(250);
    ASSERT_TRUE(runUntil([&] { return contains(speechEvents, SpeechEvent{SpeechEvent::Started{"r2"}}); }));
    viewModel->toggleMute();
    ASSERT_TRUE(runUntil([&] { return !speechReport("character.speech.stop").empty(); }));
    const auto stop = speechReport("character.speech.stop").front();
    EXPECT_EQ(stop.at("speechId"), "r2");
    EXPECT_GE(stop.at("playedMs").get<long long>(), 0);
    EXPECT_LE(stop.at("playedMs").get<long long>(), agent.speechMsSent() - 2'000);  // r1 aside
    EXPECT_EQ(sentCount("response.cancel"), 0u);
    agent.sendUserStartedSpeaking();
    ASSERT_TRUE(runUntil([&] { return sentCount("response.cancel") == 1; }));
    viewModel->toggleMute();

    ASSERT_TRUE(finish(viewModel->retireCallAndAwait()));
    stateReader.cancel();
    speechReader.cancel();
}

// The in-conversation onboarding over the real socket: the agent's card with
// fact tags and its camera highlight reach the call's onboarding model, an
// edited confirmation goes back as "onboarding.bio_confirm", and the agent's
// speaking notice ends a hold-to-talk prompt.
TEST_F(CallTest, OnboardingCardsHighlightsAndConfirmationsTravelOverTheSocket) {
    makeCall();
    ui::InteractiveOnboardingModel::Dependencies dependencies;
    dependencies.onboardingEvents = [call = call] { return call->onboardingEvents(); };
    dependencies.perform = [call = call](CallAction action) { return call->perform(std::move(action)); };
    AnimationCharacter ivy;
    ivy.id = "ivy";
    ivy.title = "Ivy";
    auto onboarding = std::make_shared<ui::InteractiveOnboardingModel>(
        ivy, std::move(dependencies), ui::InteractiveOnboardingModel::MicrophoneHintStyle::pushToTalk, std::chrono::seconds(15),
        ui::InteractiveOnboardingModel::Options{main, clock});
    onboarding->start();
    lifecycle->start();
    viewModel->viewDidAppear();
    ASSERT_TRUE(runUntil([&] { return sentCount("call.start") == 1; }));

    sendFactCard();
    ASSERT_TRUE(runUntil([&] { return onboarding->card().has_value(); }));
    EXPECT_EQ(onboarding->card()->stepId, "step-7");
    EXPECT_EQ(onboarding->card()->text, "I know you like tea and you live by the sea.");
    EXPECT_EQ(onboarding->card()->markers,
              (std::vector<ui::MemoryCard::Marker>{{7, 19, 1}, {24, 43, 2}}));
    // The user reads it: it stays however long the call's clock runs.
    onboarding->markCardEngaged();

    agent.sendServerMessage(
        {{"type", "onboarding.highlight"}, {"data", {{"state", "show"}, {"target", "camera"}, {"stepId", "step-8"}, {"ttlMs", 1500}}}});
    ASSERT_TRUE(runUntil([&] { return onboarding->presentation().has_value(); }));
    const auto* spotlight = onboarding->presentation()->spotlightRequest();
    ASSERT_NE(spotlight, nullptr);
    EXPECT_EQ(spotlight->target, ui::SpotlightTarget::camera);
    EXPECT_EQ(spotlight->subtitleSystemImage, std::optional<std::string>("video.slash"));

    onboarding->confirmCard("  I like green tea\n");
    EXPECT_FALSE(onboarding->card().has_value());
    // It travels as the voice protocol's client message.
    ASSERT_TRUE(runUntil([&] { return bioConfirmations().size() == 1; }));
    const auto data = bioConfirmations().front().value("d", nlohmann::json::object());
    EXPECT_EQ(data.value("stepId", ""), "step-7");
    EXPECT_EQ(data.value("edited", false), true);
    EXPECT_EQ(data.value("facts", nlohmann::json()), nlohmann::json::array({"I like green tea"}));

    // A microphone highlight with push to talk asks to hold the key, until the user speaks.
    agent.sendServerMessage(
        {{"type", "onboarding.highlight"}, {"data", {{"state", "show"}, {"target", "microphone"}, {"stepId", "step-9"}}}});
    ASSERT_TRUE(runUntil([&] {
        return onboarding->presentation() &&
               std::holds_alternative<ui::OnboardingPresentation::HoldToTalk>(onboarding->presentation()->value);
    }));
    agent.sendUserStartedSpeaking();
    ASSERT_TRUE(runUntil([&] { return !onboarding->presentation().has_value(); }));

    ASSERT_TRUE(finish(viewModel->retireCallAndAwait()));
}

}  // namespace
}  // namespace lumora::core
