/*
 * Drives SceneLookController through a launch, renderer events and settings changes, and compares
 * the exact list of commands that come out. The fixture feeds events in through a stream
 * continuation, while theme and background changes go through the two settings objects. Wardrobe
 * calls and the background callback write into one shared list, so the order across both is
 * checked too. Work waits on the main executor until a helper drains it, which lets a test place
 * several changes before one application. The last test needs no fixture, as it compares two looks
 * directly.
 */
#include "Core/Characters/SceneLookController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Settings/BackgroundSettings.h"
#include "Core/Characters/ThemeSettings.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MainThreadTest.h"
#include "RenderingContracts/RenderingEngine.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace {

namespace events = renderingcontracts::renderingevent;
using Commands = std::vector<std::string>;

// Stands in for the renderer's wardrobe: what reaches it, in order.
class RecordingWardrobe final : public renderingcontracts::CharacterWardrobe {
public:
    void changeCloth(const std::string& id, bool playEffect) override {
        // The effect flag becomes part of the recorded text, so a plain "cloth witch" expectation
        // also proves that no effect was requested.
        sent.push_back("cloth " + id + (playEffect ? " effect" : ""));
    }
    void changeHair(const std::string& id) override { sent.push_back("hair " + id); }
    void changeHairColor(const renderingcontracts::HairColor&) override { sent.push_back("hair colour"); }
    void changeOutfitBackground(const std::string& id) override { sent.push_back("outfitBackground " + id); }
    void setCameraDistance(float) override { sent.push_back("camera"); }

    // Empties the list as it returns it, so each expectation covers just the commands sent since
    // the previous take.
    Commands take() { return std::exchange(sent, {}); }
    Commands sent;
};

AnimationCharacter character(std::string id, std::optional<CharacterTheme> theme) {
    AnimationCharacter c;
    c.id = id;
    c.assetId = "asset-" + id;
    c.title = id;
    c.theme = std::move(theme);
    return c;
}

// The outfit fields run: themed cloth, default cloth, themed hair, default hair, background.
// Switching witch off therefore gives "everyday" and "plain".
const CharacterTheme witch{CharacterTheme::Kind::halloween, {"witch", "everyday", "pointy", "plain", "moonlit"}, {}};
// Names no hair and no background, which exercises the paths where a theme leaves those parts to
// the defaults.
const CharacterTheme ghost{CharacterTheme::Kind::halloween, {"sheet", "everyday", std::nullopt, std::nullopt, std::nullopt}, {}};

class SceneLookTest : public testing::MainThreadTest {
protected:
    void SetUp() override {
        MainThreadTest::SetUp();
        auto [stream, continuation] = concurrencykit::makeStream<renderingcontracts::RenderingEvent>();
        events.emplace(continuation);
        // Numbered backgrounds travel through this callback, not through the wardrobe. Writing
        // them into the wardrobe's list keeps their position relative to cloth and hair visible.
        controller = SceneLookController::make(wardrobe, [this](std::int64_t index) {
            wardrobe->sent.push_back("background " + std::to_string(index));
        }, std::move(stream), background, themes);
    }

    // The event takes effect once the executor has run, so yielding and draining belong together.
    // Commands it causes are in the wardrobe when this returns.
    void emit(renderingcontracts::RenderingEvent event) {
        events->yield(std::move(event));
        main->runUntilIdle();
    }
    // Launches A's scene and reports it loaded.
    void loadA() {
        // A failed ASSERT_TRUE leaves this helper before the load event is sent, but it does not
        // end the calling test.
        ASSERT_TRUE(controller->launchLook(sdk::DefaultLaunchConfig(2, 0.5f, std::nullopt), "A", "asset-A"));
        emit(events::CharacterLoaded{"asset-A"});
    }
    Commands settle() {
        main->runUntilIdle();
        return wardrobe->take();
    }

    // Both themes start switched off, so a test that wants a themed launch has to enable the theme
    // before calling launchLook.
    std::vector<AnimationCharacter> roster = {character("A", witch), character("B", ghost)};
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    // The lambda hands out a copy of roster on each call. defaults is declared earlier because it
    // is passed in here and to background.
    std::shared_ptr<ThemeSettings> themes =
        std::make_shared<ThemeSettings>([this] { return roster; }, defaults, analytics::Analytics(nullptr));
    std::shared_ptr<BackgroundSettings> background = std::make_shared<BackgroundSettings>(defaults);
    std::shared_ptr<RecordingWardrobe> wardrobe = std::make_shared<RecordingWardrobe>();
    std::optional<concurrencykit::StreamContinuation<renderingcontracts::RenderingEvent>> events;
    std::shared_ptr<SceneLookController> controller;
};

TEST_F(SceneLookTest, SwitchingAThemeOnAndOffSendsOnlyTheDifference) {
    loadA();
    // The launch configuration already carried this look, so reporting the scene loaded leaves no
    // difference to send.
    EXPECT_TRUE(settle().empty());
    themes->setThemeEnabled(true, "A");
    EXPECT_EQ(settle(), (Commands{"cloth witch", "hair pointy", "outfitBackground moonlit"}));
    themes->setThemeEnabled(false, "A");
    // With the theme gone and the solid preference on, the background falls back to index 1.
    EXPECT_EQ(settle(), (Commands{"cloth everyday", "hair plain", "background 1"}));

    background->setUseSolidBackground(false);
    EXPECT_EQ(settle(), (Commands{"background 0"}));
    themes->setThemeEnabled(true, "A");
    // No background command here: the solid preference is off, so index 0 applies with or without
    // the theme and moonlit is not used.
    EXPECT_EQ(settle(), (Commands{"cloth witch", "hair pointy"}));
    themes->setThemeEnabled(false, "A");
    EXPECT_EQ(settle(), (Commands{"cloth everyday", "hair plain"}));
}

TEST_F(SceneLookTest, TheBackgroundFollowsThePreferenceAndTheViewModeWithoutTouchingTheOutfit) {
    themes->setThemeEnabled(true, "A");
    loadA();
    // The theme was on before the launch, so the loaded scene is already dressed and nothing is
    // repeated.
    EXPECT_TRUE(settle().empty());
    background->setUseSolidBackground(false);
    EXPECT_EQ(settle(), (Commands{"background 0"}));
    background->setUseSolidBackground(true);
    EXPECT_EQ(settle(), (Commands{"outfitBackground moonlit"}));
    // View mode overrides the preference without changing it: index 0 is shown although
    // useSolidBackground still reads true below.
    background->setIsViewModeHidingBackground(true);
    EXPECT_EQ(settle(), (Commands{"background 0"}));
    EXPECT_TRUE(background->useSolidBackground());
}

TEST_F(SceneLookTest, TheLaunchConfigurationCarriesTheLookAndAChangeDuringLoadingFollowsTheLoad) {
    themes->setThemeEnabled(true, "A");
    const auto config = controller->launchLook(
        sdk::DefaultLaunchConfig(2, 0.5f, sdk::BackgroundsConfig::sceneIndex(3)), "A", "asset-A");
    // The theme's background replaces the base's scene index 3, while camera index 2 passes
    // through untouched.
    ASSERT_TRUE(config);
    EXPECT_EQ(config->clothId, "witch");
    EXPECT_EQ(config->hairId, "pointy");
    EXPECT_EQ(config->backgroundsConfig, sdk::BackgroundsConfig::outfit("moonlit"));
    EXPECT_EQ(config->cameraIndex, 2);
    // Without a base configuration there is nothing to launch. The pending launch of A survives
    // this call, as the load event further down still gets its commands.
    EXPECT_FALSE(controller->launchLook(std::nullopt, "A", "asset-A"));

    // Switched off after the launch, before the renderer reports the scene.
    themes->setThemeEnabled(false, "A");
    // The change is held back until the scene is loaded. It is then compared with the launched
    // look, not with an empty one.
    EXPECT_TRUE(settle().empty());
    emit(events::CharacterLoaded{"asset-A"});
    EXPECT_EQ(wardrobe->take(), (Commands{"cloth everyday", "hair plain", "background 1"}));

    // Without a theme the base's own background stays, and no cloth or hair is named.
    sdk::DefaultLaunchConfig base(0, 1.0f, sdk::BackgroundsConfig::sceneIndex(4));
    // A cloth left over in the base must be cleared, or B would start in an outfit it has no theme
    // for.
    base.clothId = "old";
    const auto plain = controller->launchLook(base, "B", "asset-B");
    EXPECT_EQ(plain->clothId, std::nullopt);
    EXPECT_EQ(plain->hairId, std::nullopt);
    EXPECT_EQ(plain->backgroundsConfig, sdk::BackgroundsConfig::sceneIndex(4));
}

TEST_F(SceneLookTest, ScenesItDidNotLaunchOrThatAreGoneGetNothing) {
    // A load report alone is not enough. B was not launched through the controller, so its theme
    // change stays without commands.
    emit(events::CharacterLoaded{"asset-B"});
    themes->setThemeEnabled(true, "B");
    EXPECT_TRUE(settle().empty());

    loadA();
    emit(events::CharacterUnloaded{"asset-B"});  // a late unload of another scene
    // Unload events are matched by asset id, so B's must not end the tracking of A.
    EXPECT_TRUE(controller->loaded());
    emit(events::CharacterUnloaded{"asset-A"});
    themes->setThemeEnabled(true, "A");
    EXPECT_TRUE(settle().empty());
    EXPECT_FALSE(controller->loaded());
}

TEST_F(SceneLookTest, ABurstOfChangesIsOneApplicationAndFailuresAreOnlyLogged) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    loadA();
    // Three changes are queued before the executor runs. On, off, on ends as on, so the result is
    // a single step from the launched look to the witch outfit.
    themes->setThemeEnabled(true, "A");
    themes->setThemeEnabled(false, "A");
    themes->setThemeEnabled(true, "A");
    EXPECT_EQ(settle(), (Commands{"cloth witch", "hair pointy", "outfitBackground moonlit"}));
    emit(events::OutfitLoadingFailed{"witch", renderingcontracts::OutfitType::cloth});
    emit(events::OutfitBackgroundLoadingFailed{"moonlit"});
    EXPECT_EQ(log->take("scene-look", fernhollowlogger::LogLevel::warning),
              (Commands{"Outfit witch failed to load", "Outfit moonlit failed to load"}));
    // A failed outfit is neither retried nor rolled back; the warning is the whole reaction.
    EXPECT_TRUE(wardrobe->take().empty());
}

// Ghost names no hair, so going straight to "sheet" would leave the witch's "pointy" in place.
// Restoring "everyday" and "plain" first removes it. Ghost has no background either, so the look's
// index 1 is used.
TEST(SceneLookCommands, OneThemedOutfitToAnotherRestoresTheDefaultsFirst) {
    const SceneLook from{witch.outfit, 1, true};
    const SceneLook to{ghost.outfit, 1, true};
    EXPECT_EQ(SceneLookCommand::between(from, to),
              (std::vector<SceneLookCommand>{{SceneLookCommand::Cloth{"everyday"}}, {SceneLookCommand::Hair{"plain"}},
                                             {SceneLookCommand::Cloth{"sheet"}}, {SceneLookCommand::Background{1}}}));
    // Equal looks give an empty list, which is what keeps repeated applications silent.
    EXPECT_TRUE(SceneLookCommand::between(to, to).empty());
}

}  // namespace
}  // namespace lumora::core
