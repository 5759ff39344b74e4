/*
 * Checks the values behind onboarding spotlights: requests compare field by field, ids convert to
 * and from their exact strings, and events reach an analytics provider under fixed names. A
 * recording provider stands at the end of the analytics chain, so the last test sees what would be
 * sent.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Analytics/testing/Recorders.h"
#include "UI/Onboarding/Spotlight.h"

namespace lumora::ui {
namespace {

using analytics::AnalyticsProperties;
using analytics::testing::ProviderCall;
using analytics::testing::RecordingProvider;

TEST(SpotlightTests, RequestsCompareOverAllFields) {
    const SpotlightRequest base{SpotlightTarget::camera, "t", "s", "video.slash"};
    EXPECT_EQ(base, base);
    EXPECT_NE(base, (SpotlightRequest{SpotlightTarget::camera, "t", "s", "mic.slash"}));
    // An empty subtitle and a missing one are different requests, so neither may be folded into
    // the other.
    EXPECT_NE((SpotlightRequest{SpotlightTarget::camera, "t", "", std::nullopt}),
              (SpotlightRequest{SpotlightTarget::camera, "t", std::nullopt, std::nullopt}));
    EXPECT_NE(base, (SpotlightRequest{SpotlightTarget::microphone, "t", "s", "video.slash"}));
}

TEST(SpotlightTests, SpotlightIdsAreTheirStrings) {
    EXPECT_EQ(onboardingSpotlightId("memory"), OnboardingSpotlightId::memory);
    EXPECT_EQ(onboardingSpotlightId("Memory"), std::nullopt);
    EXPECT_EQ(nlohmann::json(OnboardingSpotlightId::messenger), "messenger");
    EXPECT_EQ(nlohmann::json("camera").get<OnboardingSpotlightId>(), OnboardingSpotlightId::camera);
    // Unknown strings and wrong types must throw. The library's stock enum macro would quietly
    // turn them into its first entry.
    EXPECT_THROW((void)nlohmann::json("video").get<OnboardingSpotlightId>(), nlohmann::json::exception);
    EXPECT_THROW((void)nlohmann::json(3).get<OnboardingSpotlightId>(), nlohmann::json::exception);
}

TEST(SpotlightTests, EventsReachTheProviderWithTheirParameters) {
    // The test keeps its own share of the recorder, to read the calls after the provider has been
    // given the analytics built on it.
    auto recorder = std::make_shared<RecordingProvider>();
    OnboardingSpotlightAnalyticsProvider provider{analytics::Analytics(recorder)};
    provider.track(OnboardingSpotlightAnalytics::OnboardingSpotlightShown{OnboardingSpotlightId::microphone});
    provider.track(OnboardingSpotlightAnalytics::OnboardingSpotlightDismissed{OnboardingSpotlightId::camera});
    provider.track(OnboardingSpotlightAnalytics::MemoryEditorShown{});
    provider.track(OnboardingSpotlightAnalytics::MemoryEditorDismissed{});
    // The comparison covers order as well as content. Events without parameters must arrive with
    // no properties at all, which is not equal to an empty set.
    EXPECT_EQ(recorder->calls(),
              (std::vector<ProviderCall>{
                  {"track", "onboarding_spotlight_shown", AnalyticsProperties{{"spotlight_id", "microphone"}}},
                  {"track", "onboarding_spotlight_dismissed", AnalyticsProperties{{"spotlight_id", "camera"}}},
                  {"track", "memory_editor_shown", std::nullopt},
                  {"track", "memory_editor_dismissed", std::nullopt},
              }));
}

}  // namespace
}  // namespace lumora::ui
