/*
 * Checks how three inputs select an onboarding phase, and how the onboarding state's property
 * objects read, write and notify. A write through a property must reach the state itself, and
 * observers hear of it only when the value differs.
 */
#include "Core/Onboarding/OnboardingPhase.h"
#include "Core/Onboarding/OnboardingState.h"

#include <gtest/gtest.h>

namespace lumora::core {
namespace {

TEST(OnboardingPhaseTest, ResolvesFromTheThreeInputs) {
    struct Case {
        bool first;
        bool second;
        std::optional<bool> third;
        OnboardingPhase expected;
    };
    // The rows give a precedence: a true first input hides, then a true second one shows the
    // chooser, and only then does the third count. There it matters whether a value is present,
    // not which: true and false both mean loading.
    const Case cases[] = {
        {true, true, true, OnboardingPhase::hidden},
        {true, false, std::nullopt, OnboardingPhase::hidden},
        {false, true, std::nullopt, OnboardingPhase::chooser},
        {false, true, false, OnboardingPhase::chooser},
        {false, false, false, OnboardingPhase::loading},
        {false, false, true, OnboardingPhase::loading},
        {false, false, std::nullopt, OnboardingPhase::hidden},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveOnboardingPhase(c.first, c.second, c.third), c.expected)
            << c.first << c.second << (c.third ? (*c.third ? "T" : "F") : "-");
    }
}

TEST(OnboardingStateTest, WritesThroughAPropertyNotifyOnlyOnChange) {
    OnboardingState state;
    EXPECT_TRUE(state.isComplete());
    EXPECT_FALSE(state.isAppStart());
    int notifications = 0;
    state.addObserver([&] { ++notifications; });

    const OnboardingState::Property property = OnboardingState::isCompleteProperty;
    EXPECT_TRUE(property.read(state));
    property.write(state, true);
    EXPECT_EQ(notifications, 0);
    property.write(state, false);
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(state.isComplete());
    EXPECT_FALSE(property.read(state));

    // The flag starts as false, so this write changes nothing and the count stays at 1.
    OnboardingState::isAppStartProperty.write(state, false);
    EXPECT_EQ(notifications, 1);
    OnboardingState::isAppStartProperty.write(state, true);
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(state.isAppStart());
}

}  // namespace
}  // namespace lumora::core
