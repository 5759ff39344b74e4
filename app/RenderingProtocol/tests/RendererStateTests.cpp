/*
 * Checks how RendererState folds a stream of events into a current state, and how it gives that
 * state back as events and as JSON. The first test feeds one state a sequence of character and
 * progress reports; the second fills a state, then compares its replay, its round trip and its
 * exact text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "RenderingProtocol/RendererState.h"

namespace lumora::renderingprotocol {
namespace {

namespace ev = renderingevent;

RenderingEvent character(const char* id, CharacterState state) {
    return ev::CharacterState{{id, std::move(state)}};
}
RenderingEvent progress(const char* id, float value) {
    return ev::SceneDownloadProgress{{id, value}};
}

TEST(RendererStateTest, FoldsCharacterAndProgressReports) {
    struct Step {
        RenderingEvent event;
        bool accepted;
        std::optional<std::string> characterId;
        std::optional<float> progress;
        bool shown;
    };
    // The rows share one state, so their order matters. Progress counts only for the current
    // character: it is dropped before "a" is known, for "b" while "a" is current, and after "b"
    // has failed. Going from loading to ready keeps the 0.5, while loading "b" replaces "a" and
    // clears it.
    const Step steps[] = {
        {progress("a", 0.1f), true, std::nullopt, std::nullopt, false},
        {character("a", CharacterState::loading()), true, "a", std::nullopt, true},
        {progress("a", 0.5f), true, "a", 0.5f, true},
        {progress("b", 0.7f), true, "a", 0.5f, true},
        {character("a", CharacterState::ready()), true, "a", 0.5f, true},
        {character("b", CharacterState::unloaded()), false, "a", 0.5f, true},
        {character("b", CharacterState::loading()), true, "b", std::nullopt, true},
        {character("b", CharacterState::failed("x")), true, "b", std::nullopt, false},
        {progress("b", 0.9f), true, "b", std::nullopt, false},
        {character("b", CharacterState::unloaded()), true, "b", std::nullopt, false},
    };
    RendererState state;
    int index = 0;
    for (const auto& step : steps) {
        // Asked before record, as the answer depends on the state the event meets. Rejected events
        // are recorded too, which shows that record leaves the state alone for them.
        EXPECT_EQ(state.accepts(step.event), step.accepted) << "step " << index;
        state.record(step.event);
        EXPECT_EQ(state.characterState ? std::optional(state.characterState->id) : std::nullopt, step.characterId)
            << "step " << index;
        EXPECT_EQ(state.downloadProgress ? state.downloadProgress->progress : std::nullopt, step.progress)
            << "step " << index;
        EXPECT_EQ(state.characterIsShown(), step.shown) << "step " << index;
        ++index;
    }
}

TEST(RendererStateTest, ReplaysTheStateAsEvents) {
    RendererState state;
    EXPECT_EQ(state.replayEvents(), std::vector<RenderingEvent>{ev::UnityState{UnityState::starting}});
    // A false request is the default, so it adds nothing to the replay.
    state.record(ev::ActivityDetectionRequested{false});
    EXPECT_EQ(state.replayEvents().size(), 1u);

    state.record(ev::UnityState{UnityState::ready});
    state.record(character("a", CharacterState::ready()));
    state.record(progress("a", 1));
    state.record(ev::ActivityDetectionRequested{true});
    // An id of 0 must still count as present and be replayed; the ClickThrough after it is not
    // part of the replay.
    state.record(ev::CharacterLayer{0});
    state.record(ev::ClickThrough{true});
    EXPECT_EQ(state.characterLayerContextId, 0u);
    // The character comes before its progress because a state that receives progress first drops
    // it, as the first row of the test above shows.
    const std::vector<RenderingEvent> expected = {
        ev::UnityState{UnityState::ready}, character("a", CharacterState::ready()), progress("a", 1),
        ev::ActivityDetectionRequested{true}, ev::CharacterLayer{0}};
    EXPECT_EQ(state.replayEvents(), expected);

    EXPECT_EQ(platform::decodeValue<RendererState>(nlohmann::ordered_json(state)), state);
    EXPECT_EQ(platform::encodeJSONText(nlohmann::ordered_json(state)),
              R"({"downloadProgress":{"characterID":"a","progress":1.0},"unityState":"ready",)"
              R"("characterState":{"id":"a","state":{"ready":{}}},"activityDetectionRequested":true,"characterLayerContextId":0})");
    // Empty optionals are left out of the text, but the request flag is written even when false.
    EXPECT_EQ(platform::encodeJSONText(nlohmann::ordered_json(RendererState{})),
              R"({"unityState":"starting","activityDetectionRequested":false})");
}

}  // namespace
}  // namespace lumora::renderingprotocol
