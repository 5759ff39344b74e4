// The settings surface in the window coordinator's test composition: what a
// phase change fills and clears, what a character reload rebuilds, and that
// the audio controls are made once per audio engine.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/AudioPlayer.h"
#include "Core/Account/CurrentUserStore.h"
#include "Core/Characters/CharacterService.h"
#include "Settings/AudioSettingsController.h"
#include "Settings/AudioSettingsViewModel.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsSurface.h"
#include "Settings/SettingsViewModel.h"
#include "WindowManagement/tests/CoordinatorFixture.h"

namespace {

using namespace lumora;
using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;
using settings::SettingsSurface;
using Kind = AppPhase::Kind;

// Drives a SettingsSurface through the phase changes of a CoordinatorHarness and checks what its
// view model and audio controller hold afterwards. start() builds the surface from environment()
// and parts() and hands it to the harness, whose session start fills the model. The parts are
// closures that read the fixture's userStore and engine when they are called, so a test swaps the
// engine member and then repeats phaseDidChange to have the change noticed. Work posted to the
// main thread is pumped by hand with h.main->runUntilIdle(), and work that begins on the pool is
// awaited by settleOffTheMainThread().
class SettingsSurfaceTest : public ::testing::Test {
protected:
    SettingsSurface::SessionParts parts() {
        return {
            .currentUserStore = [this](const ui::MainCoordinator&) { return userStore; },
            .engine = [this](const ui::MainCoordinator&) { return engine; },
            .makeCharacterController = [](const ui::MainCoordinator& main) -> std::shared_ptr<const core::CharacterController> {
                // With nothing selected the closure gives null instead of dereferencing an empty
                // optional; the last test covers that state and expects a model without
                // dependencies.
                const auto& selected = main.characterStore()->selectedCharacter();
                if (!selected) return nullptr;
                return std::make_shared<core::CharacterController>(*selected, core::CharacterController::Dependency{});
            },
        };
    }
    // The surface has to exist before startWith, which takes it in its list. model() dereferences
    // surface, so it can be used only after this call.
    void start() {
        surface = SettingsSurface::make(nullptr, environment(), parts());
        h.startWith(CoordinatorHarness::Session::active, {surface});
    }
    // Each call makes its own login items but shares the harness's defaults and clock, so two
    // surfaces of one test work on the same stored preferences and the same time.
    settings::SettingsViewModel::Environment environment() {
        settings::SettingsViewModel::Environment environment;
        environment.loginItems = std::make_shared<platform::InMemoryLoginItems>();
        environment.defaults = h.defaults;
        environment.clock = h.clock;
        return environment;
    }
    settings::SettingsViewModel& model() { return *surface->viewModel(); }

    // Declared first and therefore destroyed last: the surface, the user store and the engine go
    // while the harness is still alive.
    CoordinatorHarness h;
    std::shared_ptr<audioengine::AudioEngine> engine = audioengine::AudioEngineFactory::makeEngine(audioengine::AudioEngineFactory::BackendChoice::null);
    std::shared_ptr<core::CurrentUserStore> userStore =
        core::CurrentUserStore::make(nullptr, core::CurrentUser{"user-ada", "ada@example.com", std::nullopt}, {});
    std::shared_ptr<SettingsSurface> surface;
};

TEST_F(SettingsSurfaceTest, AnActiveSessionFillsTheViewModelAndEveryOtherPhaseEmptiesIt) {
    start();
    ASSERT_EQ(h.coordinator->phase().kind(), Kind::sessionActive);
    EXPECT_EQ(model().coordinator(), h.coordinator);
    EXPECT_EQ(model().userId(), "user-ada");
    EXPECT_EQ(model().currentUserStore(), userStore);
    ASSERT_TRUE(model().dependencies());
    EXPECT_EQ(model().dependencies()->currentCharacter.id, "ivy");
    EXPECT_EQ(model().dependencies()->characterStore, h.coordinator->phase().main()->characterStore());
    EXPECT_EQ(model().dependencies()->memoryConnectorViewModel->state(), settings::MemoryConnectorViewModel::State::idle);
    EXPECT_EQ(model().selectedCharacterId(), "ivy");
    ASSERT_NE(model().audio(), nullptr);
    EXPECT_EQ(surface->audioController()->engine(), engine);

    // The same session told again: new connectors, the same audio objects.
    const auto audio = model().audio();
    const auto controller = surface->audioController();
    // Holding the old connector keeps its address taken, so the inequality below compares two
    // living objects and cannot be upset by a reused allocation.
    const auto memory = model().dependencies()->memoryConnectorViewModel;
    surface->phaseDidChange(h.coordinator->phase());
    EXPECT_EQ(model().audio(), audio);
    EXPECT_EQ(surface->audioController(), controller);
    EXPECT_NE(model().dependencies()->memoryConnectorViewModel, memory);

    // A pending session clears it exactly like a logged-out one.
    model().setSelection(settings::SettingsCategory::companion);
    // The pending phase is built around the same main coordinator as the active one. The clearing
    // therefore depends on the kind of the phase, not on a missing main.
    surface->phaseDidChange(AppPhase::sessionPending(h.coordinator->phase().main()));
    EXPECT_EQ(model().userId(), "");
    EXPECT_EQ(model().currentUserStore(), nullptr);
    EXPECT_FALSE(model().dependencies());
    EXPECT_EQ(model().audio(), nullptr);
    EXPECT_EQ(surface->audioController(), nullptr);
    // The chosen category is not session data and outlives the clearing.
    EXPECT_EQ(model().selection(), settings::SettingsCategory::companion);

    // The model is filled again first, so that the empty values after the sign-out come from the
    // sign-out and are not left over from the pending phase.
    surface->phaseDidChange(h.coordinator->phase());
    h.signOut(ui::MainCoordinator::SignOutReason::settings);
    h.fetched();
    EXPECT_NE(h.coordinator->phase().kind(), Kind::sessionActive);
    EXPECT_EQ(model().userId(), "");
    EXPECT_FALSE(model().dependencies());
    EXPECT_EQ(model().audio(), nullptr);
}

TEST_F(SettingsSurfaceTest, AnotherEngineOrAStopMakesNewAudioControls) {
    start();
    auto first = surface->audioController();
    ASSERT_NE(first, nullptr);
    // Held weakly so that the test does not keep the player alive itself; expired() then tells
    // whether every owner has let go.
    std::weak_ptr<audioengine::AudioPlayer> firstPlayer = first->testSound();

    // This changes the fixture's pointer alone. The surface gets the new engine through the
    // closure in parts() at the next phase change.
    engine = audioengine::AudioEngineFactory::makeEngine(audioengine::AudioEngineFactory::BackendChoice::null);
    surface->phaseDidChange(h.coordinator->phase());
    EXPECT_NE(surface->audioController(), first);
    EXPECT_EQ(surface->audioController()->engine(), engine);
    // The old controller, its end watcher and its view model let go of the old player.
    first.reset();
    // Tasks still queued on the main executor can own the old player through their captures, so
    // they have to run before the check.
    h.main->runUntilIdle();
    EXPECT_TRUE(firstPlayer.expired());

    surface->stop();
    EXPECT_EQ(surface->audioController(), nullptr);
    EXPECT_EQ(model().audio(), nullptr);
    EXPECT_EQ(model().userId(), "user-ada");  // the rest stays until the next phase change
    // A stop is not final: telling the same phase again builds the audio controls anew.
    surface->phaseDidChange(h.coordinator->phase());
    EXPECT_NE(surface->audioController(), nullptr);
    h.main->runUntilIdle();
}

// The reload's steps that run on the pool post back to the main thread: on
// a loaded machine they may come after the main queue first ran dry.
template <typename Predicate>
void settleOffTheMainThread(CoordinatorHarness& h, Predicate done) {
    // After ten seconds the loop ends without failing, so the callers state the awaited condition
    // once more as an expectation. The steady clock is real time, not the harness's clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // The pause gives the pool threads time to post their results; on an empty queue
        // runUntilIdle() has nothing to wait for and the loop would spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        h.main->runUntilIdle();
    }
}

TEST_F(SettingsSurfaceTest, ASwitchFromTheSettingsRebuildsTheConnectorsOrRaisesTheFailureFlag) {
    start();
    const auto before = model().dependencies()->memoryConnectorViewModel;
    // The renderer refuses wren: ivy is restored and the flag goes up.
    const long ivyFetches = h.fetchesOf("ivy");
    model().selectCharacter(wren);
    h.main->runUntilIdle();
    EXPECT_TRUE(h.coordinator->isReloadingCharacter());
    EXPECT_TRUE(h.fetchStarted("wren"));
    h.fetched();
    h.store().rejectPendingSelection(wren.assetId);
    EXPECT_TRUE(h.fetchStarted("ivy", ivyFetches));
    h.fetched();
    settleOffTheMainThread(h, [&] { return !h.coordinator->isReloadingCharacter(); });
    EXPECT_FALSE(h.coordinator->isReloadingCharacter());
    EXPECT_EQ(model().selectedCharacterId(), "ivy");
    EXPECT_TRUE(model().isCharacterLoadFailureAlertPresented());

    // A switch that takes lowers it, and the connectors are the new character's.
    const long wrenFetches = h.fetchesOf("wren");
    model().selectCharacter(wren);
    EXPECT_TRUE(h.fetchStarted("wren", wrenFetches));
    h.fetched();
    h.store().confirmRenderedSelection(wren.assetId);
    h.main->runUntilIdle();
    h.fetched();
    // Waits for the new id as well as the lowered flag, because the expectations below read both.
    settleOffTheMainThread(h, [&] { return model().selectedCharacterId() == "wren" && !h.coordinator->isReloadingCharacter(); });
    EXPECT_EQ(model().selectedCharacterId(), "wren");
    ASSERT_TRUE(model().dependencies());
    EXPECT_EQ(model().dependencies()->currentCharacter.id, "wren");
    EXPECT_NE(model().dependencies()->memoryConnectorViewModel, before);
    EXPECT_FALSE(model().isCharacterLoadFailureAlertPresented());

    // Picking the selected one again changes nothing.
    model().selectCharacter(wren);
    h.main->runUntilIdle();
    EXPECT_FALSE(h.coordinator->isReloadingCharacter());
    EXPECT_FALSE(model().isCharacterLoadFailureAlertPresented());
}

TEST_F(SettingsSurfaceTest, NoSelectedCharacterOrNoCoordinatorLeavesTheConnectorsOut) {
    // This surface is not in the list given to the harness, so no coordinator is attached to it
    // and the test passes it the phases by hand.
    auto unattached = SettingsSurface::make(nullptr, environment(), parts());
    start();
    // Nothing selected: user, store and audio, no connectors.
    h.store().setSelectedCharacter(std::optional<core::AnimationCharacter>());
    surface->phaseDidChange(AppPhase::sessionActive(h.coordinator->phase().main()));
    ASSERT_FALSE(h.store().selectedCharacter());
    EXPECT_FALSE(model().dependencies());
    EXPECT_EQ(model().userId(), "user-ada");
    EXPECT_EQ(model().currentUserStore(), userStore);
    EXPECT_NE(model().audio(), nullptr);
    // A surface with no coordinator builds no connectors, also after a reload.
    h.store().setSelectedCharacter(h.store().characters().at(0));
    unattached->phaseDidChange(AppPhase::sessionActive(h.coordinator->phase().main()));
    EXPECT_EQ(unattached->viewModel()->userId(), "user-ada");
    EXPECT_FALSE(unattached->viewModel()->dependencies());
    unattached->characterDidReload(h.coordinator->phase().main(), ui::ConversationComposition{});
    EXPECT_FALSE(unattached->viewModel()->dependencies());
    unattached->stop();
    h.main->runUntilIdle();
}

}  // namespace
