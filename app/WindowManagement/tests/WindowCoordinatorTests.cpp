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

namespace {

using lumora::windowmanagement::AppSurface;
using lumora::windowmanagement::CharacterInputIntent;
using lumora::windowmanagement::QuickMenuPresenting;
using lumora::windowmanagement::WindowCoordinator;

// Notes every call in one journal shared by the list.
class RecordingSurface : public virtual AppSurface {
public:
    RecordingSurface(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
    void attach(const std::shared_ptr<WindowCoordinator>& coordinator) override {
        AppSurface::attach(coordinator);
        journal_.push_back(name_ + " attach");
    }
    std::shared_ptr<WindowCoordinator> held() const { return coordinator(); }

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

class RecordingInput final : public RecordingSurface, public CharacterInputIntent {
public:
    using RecordingSurface::RecordingSurface;
    void attach(const std::shared_ptr<WindowCoordinator>& coordinator) override { RecordingSurface::attach(coordinator); }
    void ask() override {}
    void talk() override {}
};

TEST(WindowCoordinatorTests, constructionAttachesInListOrderAndLookupTakesTheFirstAdopter) {
    std::vector<std::string> journal;
    auto first = std::make_shared<RecordingSurface>("first", journal);
    auto input = std::make_shared<RecordingInput>("input", journal);
    auto secondInput = std::make_shared<RecordingInput>("second input", journal);
    auto coordinator = WindowCoordinator::make({first, input, nullptr, secondInput});

    EXPECT_EQ(journal, (std::vector<std::string>{"first attach", "input attach", "second input attach"}));
    EXPECT_EQ(coordinator->surfaces().size(), 3u);
    EXPECT_EQ(coordinator->surface<CharacterInputIntent>().get(), static_cast<CharacterInputIntent*>(input.get()));
    EXPECT_EQ(coordinator->surface<RecordingSurface>(), first);
    EXPECT_EQ(coordinator->surface<QuickMenuPresenting>(), nullptr);
    EXPECT_EQ(coordinator->requireSurface<RecordingInput>(), input);

    // Surfaces hold the coordinator weakly.
    EXPECT_EQ(first->held(), coordinator);
    coordinator.reset();
    EXPECT_EQ(first->held(), nullptr);
}

TEST(WindowCoordinatorDeathTest, aMissingRequiredSurfaceStopsTheProcessNamingTheType) {
    auto coordinator = WindowCoordinator::make({});
    EXPECT_DEATH(coordinator->requireSurface<QuickMenuPresenting>(),
                 "no surface of type lumora::windowmanagement::QuickMenuPresenting");
}

}  // namespace
