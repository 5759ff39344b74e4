#include <gtest/gtest.h>

#include "API/SessionCredentials.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/WindowCoordinator.h"

namespace {

using namespace lumora::windowmanagement;
using lumora::platform::DefaultsDictionary;
using lumora::sdk::BackgroundsConfig;
using lumora::sdk::DefaultLaunchConfig;
using Kind = AppPhase::Kind;

TEST(WindowCoordinatorTests, theInterimDeciderFollowsTheUsersOnboardingFlag) {
    struct Case {
        DefaultsDictionary stored;
        Kind expected;
    };
    const Case cases[] = {
        {{}, Kind::sessionPending},
        {{{"onboardingComplete.u1", true}}, Kind::sessionActive},
        {{{"onboardingComplete.u1", false}}, Kind::sessionPending},
        {{{"onboardingComplete.u2", true}}, Kind::sessionPending},
        {{{"onboardingComplete.", true}}, Kind::sessionPending},
        {{{"onboardingComplete.u1", "not a flag"}}, Kind::sessionPending},
    };
    for (const auto& [stored, expected] : cases) {
        const auto decide = WindowCoordinator::flagPhaseDecider(lumora::platform::makeInMemoryUserDefaults(stored));
        EXPECT_EQ(decide({"token", "u1", std::nullopt}, nullptr).kind(), expected) << stored.size();
    }
}

TEST(WindowCoordinatorTests, theLaunchConfigurationFollowsTheModeAndTheSolidBackground) {
    struct Case {
        ViewMode mode;
        std::int64_t camera;
        float alpha;
    };
    const Case cases[] = {
        {ViewMode::scene, 4, 1}, {ViewMode::sceneFullscreen, 4, 1}, {ViewMode::transparent, 0, 0},
        {ViewMode::sPip, 3, 1},  {ViewMode::pip, 2, 1},             {ViewMode::screensaver, 1, 0},
        {ViewMode::holographic, 5, 1},
    };
    for (const auto& [mode, camera, alpha] : cases) {
        for (const bool solid : {false, true}) {
            EXPECT_EQ(WindowCoordinator::defaultLaunchConfig(mode, solid),
                      DefaultLaunchConfig(camera, alpha, BackgroundsConfig::sceneIndex(solid ? 1 : 0)))
                << rawValue(mode) << solid;
        }
    }
}

}  // namespace
