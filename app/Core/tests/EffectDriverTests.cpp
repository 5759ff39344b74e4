/*
 * Checks the effect driver, which turns successive controller states into start and stop calls on
 * a sink. States are decoded from short JSON texts, applied in turn, and the recorded calls are
 * compared with the expected list. The driver remembers what is active, so each apply plays only
 * the difference from the one before.
 */
#include "Core/Agent/EffectDriver.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

using namespace lumora::core;

namespace {

// The application's sink plays the effect name, or "stop_" and the name; this one records what it plays.
struct PlayedEffects final : CharacterEffectSink {
    // Starts and stops share one list, so their order relative to each other is checked as well.
    std::vector<std::string> played;
    void start(const std::string& effect) override { played.push_back(effect); }
    void stop(const std::string& effect) override { played.push_back("stop_" + effect); }
};

CharacterControllerState state(const char* json) { return lumora::platform::decodeValue<CharacterControllerState>(nlohmann::json::parse(json)); }

}  // namespace

TEST(CharacterControllerState, DecodesChannelsStrictly) {
    // A channel that is missing and one that is null both decode to nullopt.
    EXPECT_EQ(state(R"({"phone":{"enabled":true}})"), (CharacterControllerState{CharacterControllerState::Channel{true}, std::nullopt}));
    // Unknown keys such as "extra" are ignored; a missing or mistyped "enabled" is an error.
    EXPECT_EQ(state(R"({"phone":null,"typing":{"enabled":false,"extra":1}})"),
              (CharacterControllerState{std::nullopt, CharacterControllerState::Channel{false}}));
    for (const char* bad : {R"({"typing":{}})", R"({"phone":{"enabled":"yes"}})", R"({"phone":true})", "[]"})
        EXPECT_THROW(state(bad), lumora::platform::DecodingError) << bad;
    EXPECT_EQ(nlohmann::json(CharacterControllerState::Channel{true}).dump(), R"({"enabled":true})");
    EXPECT_EQ(CharacterControllerState::effectNames(), (std::set<std::string>{"phone", "stop_phone", "typing", "stop_typing"}));
}

TEST(EffectDriver, StartsThenStopsOnlyWhatChanges) {
    // A channel that is absent counts as off, just like one with enabled false. Going from phone
    // to typing gives "typing" and then "stop_phone": starts come before stops.
    const struct {
        const char* from;
        const char* to;
        std::vector<std::string> played;
    } cases[] = {
        {"{}", R"({"phone":{"enabled":true}})", {"phone"}},
        {R"({"phone":{"enabled":true}})", R"({"phone":{"enabled":true},"typing":{"enabled":true}})", {"typing"}},
        {R"({"phone":{"enabled":true}})", R"({"typing":{"enabled":true}})", {"typing", "stop_phone"}},
        {R"({"phone":{"enabled":true},"typing":{"enabled":true}})", R"({"phone":{"enabled":false}})", {"stop_phone", "stop_typing"}},
        {R"({"phone":{"enabled":true}})", R"({"phone":{"enabled":true},"typing":{"enabled":false}})", {}},
    };
    for (const auto& c : cases) {
        auto sink = std::make_shared<PlayedEffects>();
        EffectDriver driver(sink);
        driver.apply(state(c.from));
        // Drops what was played to reach the first state, leaving only the transition.
        sink->played.clear();
        driver.apply(state(c.to));
        EXPECT_EQ(sink->played, c.played) << c.from << " -> " << c.to;
    }
}

TEST(EffectDriver, StopAllStopsWhatItStartedOnce) {
    auto sink = std::make_shared<PlayedEffects>();
    EffectDriver driver(sink);
    driver.stopAll();
    EXPECT_TRUE(sink->played.empty());
    driver.apply(state(R"({"typing":{"enabled":true},"phone":{"enabled":true}})"));
    // Phone comes first although the JSON names typing first, so the order does not follow the
    // text.
    EXPECT_EQ(sink->played, (std::vector<std::string>{"phone", "typing"}));
    sink->played.clear();
    driver.stopAll();
    // The second call finds nothing active and adds nothing to the list.
    driver.stopAll();
    EXPECT_EQ(sink->played, (std::vector<std::string>{"stop_phone", "stop_typing"}));
    EXPECT_TRUE(driver.active().empty());
}
