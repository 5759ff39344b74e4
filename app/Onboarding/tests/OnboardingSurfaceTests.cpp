/*
 * Runs the onboarding surface against a window coordinator on a manual executor and a test clock,
 * from the start of a session to the stored completion flag. The fixture fills the surface's
 * environment with fakes, makes the surface both the phase decider and the harness's only surface,
 * and plays the window's part by hand. A signed-out or pending phase creates a session, the shown
 * window links the character, and completion withdraws the window request; the session itself ends
 * when the window reports that it has gone. Smaller tests cover the per-user flag, the character
 * window's frame and the spoken clips.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "Onboarding/HotkeysAudio.h"
#include "Onboarding/HotkeysStepModel.h"
#include "Onboarding/OnboardingClips.h"
#include "Onboarding/OnboardingCoordinator.h"
#include "Onboarding/OnboardingSurface.h"
#include "Onboarding/SignInStepModel.h"
#include "Audio/AudioTypes.h"
#include "AudioEngine/AudioEngine.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Onboarding/BotReplyReveal.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "WindowManagement/tests/CoordinatorFixture.h"

namespace {

using namespace lumora;
using namespace lumora::onboarding;
using namespace lumora::windowmanagement::testing;
using windowmanagement::AppPhase;
using windowmanagement::WindowCoordinator;
using windowmanagement::SessionEndReason;
using Kind = AppPhase::Kind;
namespace ck = concurrencykit;
using namespace std::chrono_literals;

// MARK: Flags

TEST(OnboardingState, theFlagIsPerUserAndOnlyAStoredTrueCompletes) {
    const auto defaults = platform::makeInMemoryUserDefaults();
    OnboardingState state(defaults);
    EXPECT_EQ(OnboardingState::key("user-ada"), "onboardingComplete.user-ada");
    EXPECT_FALSE(state.isComplete("user-ada")) << "a missing key reads as false";
    state.markComplete("user-ada");
    EXPECT_TRUE(state.isComplete("user-ada"));
    // Reads the raw store as well, which pins both the spelling of the key and the Boolean type.
    // With another key, users who had finished would be sent through onboarding again.
    EXPECT_EQ(defaults->object("onboardingComplete.user-ada"), platform::DefaultsValue(true));
    EXPECT_FALSE(state.isComplete("user-bob")) << "another user on the same machine";
    state.reset("user-ada");
    // A reset removes the key instead of storing false, so the store looks as it did before the
    // user ever finished.
    EXPECT_FALSE(defaults->contains("onboardingComplete.user-ada"));

    // Values a hand-edited store may hold that are not a true Boolean.
    for (const auto& stored : {platform::DefaultsValue(false), platform::DefaultsValue(std::string("no")),
                               platform::DefaultsValue(std::string("")), platform::DefaultsValue(0.0)}) {
        // The same key is overwritten in each round, so a value of another type has to be read
        // without failing and must not count as completed.
        defaults->set("onboardingComplete.user-eve", stored);
        EXPECT_FALSE(state.isComplete("user-eve"));
    }
}

// MARK: Character window

TEST(OnboardingSurfaceGeometry, theCharacterOverlapsTheRightEdgeInsideTheVisibleFrame) {
    using windowsystem::Rect;
    // The character is 592 by 700. Its left edge lies 250 inside the window's right edge and the
    // two centres are level: for the window {600, 240, 720, 600}, x is 600 + 720 - 250 = 1070 and
    // y is 240 + 300 - 350 = 190.
    const Rect visible{0, 40, 1920, 1040};
    struct Case {
        const char* name;
        Rect onboarding;
        std::optional<Rect> visible;
        Rect expected;
    };
    // The visible frame limits x to 0 through 1920 - 592 = 1328 and y to 40 through 40 + 1040 -
    // 700 = 380, so an x of 1970 becomes 1328 and a y of 850 becomes 380. If the character does
    // not fit, the upper limit wins: 500 - 592 = -92 and 600 - 700 = -100. Without a screen
    // nothing is limited.
    const Case cases[] = {
        {"centred on screen", {600, 240, 720, 600}, visible, {1070, 190, 592, 700}},
        {"partly off the right edge", {1500, 240, 720, 600}, visible, {1328, 190, 592, 700}},
        {"below the visible bottom", {600, -200, 720, 600}, visible, {1070, 40, 592, 700}},
        {"above the visible top", {600, 900, 720, 600}, visible, {1070, 380, 592, 700}},
        {"off the left edge", {-900, 240, 720, 600}, visible, {0, 190, 592, 700}},
        {"a screen smaller than the character", {0, 0, 720, 600}, Rect{0, 0, 500, 600}, {-92, -100, 592, 700}},
        {"no screen", {1500, -200, 720, 600}, std::nullopt, {1970, -250, 592, 700}},
    };
    for (const auto& each : cases) {
        const auto frame = characterFrameBeside(each.onboarding, each.visible);
        EXPECT_EQ(frame.x, each.expected.x) << each.name;
        EXPECT_EQ(frame.y, each.expected.y) << each.name;
        // The size stays the same even on a screen too small for it; only the position is
        // adjusted.
        EXPECT_EQ(frame.width, 592) << each.name;
        EXPECT_EQ(frame.height, 700) << each.name;
    }
}

// MARK: Surface over a real window coordinator

// The harness's world with the surface as its only surface and its decider.
class OnboardingSurfaceFixture : public ::testing::Test {
protected:
    // The order matters here: the environment is complete before the surface is made, and the
    // decider and the stored session are in place before the harness starts, because the start
    // already decides the phase. A test that wants other flags, bindings or an engine has to set
    // them before calling this.
    void make(CoordinatorHarness::Session session, core::MacOSDistributionChannel channel = core::MacOSDistributionChannel::direct) {
        OnboardingSurface::Environment environment;
        environment.defaults = h.defaults;
        // Hands out the window only under its own id and only while it is shown. Before that there
        // is nothing the character window could be linked to.
        environment.findWindow = [this](std::string_view id) -> std::shared_ptr<windowsystem::ManagedWindow> {
            return id == "onboarding" && windowShown ? onboardingWindow : nullptr;
        };
        environment.distributionChannel = [channel] { return channel; };
        // Reads the member at the time of the call. While it stays empty, the video step is in the
        // set but the flow passes over it.
        environment.videoConfig = [this]() -> std::optional<remoteconfig::URLRepresentable> { return video; };
        environment.developerBuild = false;
        // With shared bindings no install function is set, and the surface registers the hotkey on
        // those bindings itself. Otherwise this fake counts the installs and returns the function
        // that undoes one, so a test can check that the two counts match.
        if (!sharedBindings) {
            environment.installHotkey = [this](std::function<void()> press, std::function<void()> release) {
                ++installs;
                onPress = std::move(press);
                onRelease = std::move(release);
                return std::function<void()>([this] { ++uninstalls; });
            };
        }
        environment.openSystemSettings = [] {};
        // The surface and the harness use the same executor and clock, so driving one of them
        // moves the timers and queued work of both.
        environment.executor = h.main;
        environment.clock = h.clock;
        surface = OnboardingSurface::make(std::move(environment));
        h.phaseDecider = surface->phaseDecider();
        // An active session belongs to a user whose completion flag is set, a pending one to a
        // user without it. With none, the start finds nobody signed in.
        if (session != CoordinatorHarness::Session::none) h.storeSession(ada, session == CoordinatorHarness::Session::active);
        h.make({surface});
        h.start();
        h.fetched();
    }

    std::vector<std::string> events() const {
        std::vector<std::string> names;
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test. It leaves out other events such as "sign_out".
        for (const auto& call : h.provider->calls()) {
            if (call.name.rfind("onboarding_", 0) == 0) names.push_back(call.name);
        }
        return names;
    }
    OnboardingStepID currentStep() const { return surface->session()->coordinator->currentStep().id(); }
    // Lists the steps in the set whether they are needed or not, so the video appears here even
    // when it has no address and is skipped.
    std::vector<OnboardingStepID> stepSet() const {
        std::vector<OnboardingStepID> ids;
        for (const auto& [id, step] : surface->session()->coordinator->steps()) ids.push_back(id);
        return ids;
    }
    // The window content's calls, as the window's show and hide would make them.
    void windowAppears() {
        // Set before the call, because the surface may look the window up while it handles the
        // appearance.
        windowShown = true;
        surface->windowDidAppear();
    }
    void windowDisappears() {
        windowShown = false;
        surface->windowDidDisappear();
        // Closing can leave work queued on the executor; it has to run before a test looks at the
        // session or at the number of quits.
        h.main->runUntilIdle();
    }
    // Does what a finished login does. The phase and the step change through queued work, so that
    // is run before the caller checks them.
    void signIn(const api::SessionCredentials& credentials) {
        surface->handleLoginCompletion(credentials);
        h.main->runUntilIdle();
        h.fetched();
    }
    // Needs a live session. On the last step this completes the flow and does not move to another
    // step.
    void advance() {
        h.spawn(surface->session()->coordinator->advance());
        h.main->runUntilIdle();
    }

    // The engine outlives the harness's sessions.
    std::shared_ptr<audioengine::AudioEngine> engine;
    // Members are destroyed in reverse order of declaration, so the surface goes before this
    // harness and the engine after it.
    CoordinatorHarness h;
    std::shared_ptr<OnboardingSurface> surface;
    // The temporary hotkey goes on the harness's shared bindings (its in-memory monitor).
    bool sharedBindings = false;
    std::shared_ptr<windowsystem::InMemoryManagedWindow> onboardingWindow =
        std::make_shared<windowsystem::InMemoryManagedWindow>(windowsystem::Rect{0, 0, 1920, 1080},
                                                             windowsystem::Rect{0, 40, 1920, 1040});
    bool windowShown = false;
    std::optional<remoteconfig::URLRepresentable> video;
    int installs = 0;
    int uninstalls = 0;
    std::function<void()> onPress;
    std::function<void()> onRelease;
};

TEST_F(OnboardingSurfaceFixture, decidesThePhaseFromTheUsersFlag) {
    make(CoordinatorHarness::Session::none);
    // A null main coordinator is enough, because the kind of phase depends only on the user's
    // flag.
    const auto main = std::shared_ptr<ui::MainCoordinator>();
    EXPECT_EQ(surface->decidePhase(ada, main).kind(), Kind::sessionPending);
    OnboardingState(h.defaults).markComplete(ada.userId);
    EXPECT_EQ(surface->decidePhase(ada, main).kind(), Kind::sessionActive);
    // The decider given to the harness must reach the same answer as the direct call, since the
    // window coordinator sees only the decider.
    EXPECT_EQ(h.phaseDecider(ada, main).kind(), Kind::sessionActive);
    EXPECT_EQ(surface->decidePhase({"t", "user-bob", std::nullopt}, main).kind(), Kind::sessionPending);
}

TEST_F(OnboardingSurfaceFixture, aNewUserGoesFromSignInToTheHotkeyTestAndCompletes) {
    make(CoordinatorHarness::Session::none);
    ASSERT_EQ(h.coordinator->phase().kind(), Kind::loggedOut);
    ASSERT_TRUE(surface->session());
    EXPECT_EQ(stepSet(), (std::vector{OnboardingStepID::signIn, OnboardingStepID::video, OnboardingStepID::hotkeys}));
    EXPECT_EQ(currentStep(), OnboardingStepID::signIn);
    // The request is the session's id: a value asks for the window to be shown, and an empty one
    // asks for it to close.
    EXPECT_EQ(surface->windowRequest(), surface->session()->id);
    const auto sessionID = surface->session()->id;
    windowAppears();
    EXPECT_FALSE(h.coordinator->isCharacterWindowLinked()) << "no link while signed out";

    // Signing in is enough to move the flow on: the surface reacts to the new phase and leaves the
    // sign-in step, with no advance() from the test.
    signIn(ada);
    ASSERT_EQ(h.coordinator->phase().kind(), Kind::sessionPending);
    ASSERT_TRUE(surface->session());
    EXPECT_EQ(surface->session()->id, sessionID) << "the session survives the sign-in";
    EXPECT_EQ(currentStep(), OnboardingStepID::hotkeys) << "no video address: straight to the hotkey test";
    EXPECT_NE(surface->session()->hotkeysAudio->renderer(), nullptr) << "the window coordinator speaks the clips";
    EXPECT_TRUE(surface->session()->hotkeysModel->voiceActivity().has_value());
    EXPECT_TRUE(h.coordinator->isCharacterWindowLinked());
    EXPECT_EQ(surface->session()->hotkeysModel->stage(), HotkeysStepModel::Stage::waitingForHotkey);
    EXPECT_EQ(installs, 1);

    // The hotkey test is the last step, so this advance ends the flow. The surface then writes the
    // user's flag, and the phase becomes active.
    advance();
    EXPECT_EQ(h.coordinator->phase().kind(), Kind::sessionActive);
    EXPECT_TRUE(OnboardingState(h.defaults).isComplete(ada.userId));
    EXPECT_EQ(surface->windowRequest(), std::nullopt) << "completion closes the window";
    // The session is kept as the closing one until the window reports that it has gone, so content
    // that is still on screen can go on using it.
    EXPECT_EQ(surface->closingSessionID(), sessionID);
    EXPECT_FALSE(h.coordinator->isCharacterWindowLinked());
    EXPECT_EQ(uninstalls, 1) << "the temporary hotkey goes with the step";
    windowDisappears();
    EXPECT_FALSE(surface->session());
    EXPECT_EQ(surface->closingSessionID(), std::nullopt);
    EXPECT_EQ(h.quits, 0) << "a window the flow closed does not quit";
    // There is one step event, for sign-in: the skipped video has none, and the last step is
    // reported as the end of the whole flow.
    EXPECT_EQ(events(), (std::vector<std::string>{"onboarding_start", "onboarding_step_complete", "onboarding_complete"}));
}

TEST_F(OnboardingSurfaceFixture, aReturningUserSignsInAndTheWindowClosesWithoutAdvancing) {
    // Stored before the sign-in, so the phase goes straight to active and the pending phase that
    // would continue the flow never comes.
    OnboardingState(h.defaults).markComplete(ada.userId);
    make(CoordinatorHarness::Session::none);
    windowAppears();
    const auto sessionID = surface->session()->id;
    signIn(ada);
    EXPECT_EQ(h.coordinator->phase().kind(), Kind::sessionActive);
    EXPECT_EQ(surface->windowRequest(), std::nullopt);
    EXPECT_EQ(surface->closingSessionID(), sessionID);
    EXPECT_EQ(currentStep(), OnboardingStepID::signIn) << "the closing session is not advanced";
    // Advancing the closing session would have entered the hotkey test and installed its temporary
    // hotkey for a window that is about to go.
    EXPECT_EQ(installs, 0);
    windowDisappears();
    EXPECT_FALSE(surface->session());
    EXPECT_EQ(h.quits, 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"onboarding_start"}));
}

TEST_F(OnboardingSurfaceFixture, aPendingUserStartsAtTheHotkeyTestAndBackSignsOut) {
    make(CoordinatorHarness::Session::pending);
    ASSERT_EQ(h.coordinator->phase().kind(), Kind::sessionPending);
    ASSERT_TRUE(surface->session());
    // The user is already signed in, so the set has no sign-in step and the flow begins further
    // on.
    EXPECT_EQ(stepSet(), (std::vector{OnboardingStepID::video, OnboardingStepID::hotkeys}));
    EXPECT_EQ(currentStep(), OnboardingStepID::hotkeys);
    EXPECT_FALSE(h.coordinator->isCharacterWindowLinked()) << "the window is not shown yet";
    windowAppears();
    EXPECT_TRUE(h.coordinator->isCharacterWindowLinked()) << "linked once the window is shown";
    EXPECT_TRUE(surface->session()->coordinator->currentStep().canGoBack());
    const auto first = surface->session()->id;

    // Going back from here has no earlier step to return to. It signs the user out, and the
    // signed-out phase makes the surface replace the session with a new one that begins at
    // sign-in.
    surface->session()->coordinator->currentStep().goBack();
    h.main->runUntilIdle();
    h.fetched();
    ASSERT_EQ(h.coordinator->phase().kind(), Kind::loggedOut);
    ASSERT_TRUE(surface->session());
    EXPECT_NE(surface->session()->id, first) << "a fresh session at sign-in";
    EXPECT_EQ(currentStep(), OnboardingStepID::signIn);
    EXPECT_EQ(surface->windowRequest(), surface->session()->id);
    EXPECT_FALSE(h.coordinator->isCharacterWindowLinked());
    // Each install has to be undone when the session is replaced; otherwise the old session's
    // hotkey would stay registered beside the new one.
    EXPECT_EQ(uninstalls, installs) << "the replaced session's hotkey test was left";
    const auto signOuts = h.callsNamed("sign_out");
    ASSERT_EQ(signOuts.size(), 1u);
    EXPECT_EQ(signOuts[0].values->at("method").description(), "onboarding_exit");
    // Each session reports its own start, so the replaced one and the new one give two events, and
    // neither was completed.
    EXPECT_EQ(events(), (std::vector<std::string>{"onboarding_start", "onboarding_start"}));
}

TEST_F(OnboardingSurfaceFixture, aStoreBuildStartsAtConsent) {
    make(CoordinatorHarness::Session::none, core::MacOSDistributionChannel::appStore);
    EXPECT_EQ(stepSet(), (std::vector{OnboardingStepID::aiConsent, OnboardingStepID::signIn, OnboardingStepID::video,
                                      OnboardingStepID::hotkeys}));
    EXPECT_EQ(currentStep(), OnboardingStepID::aiConsent);
}

TEST_F(OnboardingSurfaceFixture, aStoreBuildWhoseConsentWasAcceptedStartsAtSignIn) {
    // Stored before make(), because the step set is fixed when the session is created. An accepted
    // consent is left out of the set altogether, unlike a video without an address, which stays in
    // the set and is skipped.
    h.defaults->set(aiProcessingConsentKey, true);
    make(CoordinatorHarness::Session::none, core::MacOSDistributionChannel::appStore);
    EXPECT_EQ(stepSet().front(), OnboardingStepID::signIn);
    EXPECT_EQ(currentStep(), OnboardingStepID::signIn);
}

TEST_F(OnboardingSurfaceFixture, closingTheWindowByHandQuitsButTheSurfacesOwnCloseDoesNot) {
    make(CoordinatorHarness::Session::pending);
    windowAppears();
    windowDisappears();
    // The window went away while its request was still set, so the surface takes it as closed by
    // the user and quits the application.
    EXPECT_EQ(h.quits, 1);
    EXPECT_TRUE(surface->session()) << "the session is not changed";

    surface->stop();
    EXPECT_EQ(surface->windowRequest(), std::nullopt);
    // The request is already empty after stop(), so the same hide now counts as the surface's own
    // close: it ends the session and adds no quit.
    windowDisappears();
    EXPECT_EQ(h.quits, 1);
    EXPECT_FALSE(surface->session());
}

TEST_F(OnboardingSurfaceFixture, accountDeletionRemovesTheFlagAndSigningOutKeepsIt) {
    make(CoordinatorHarness::Session::active);
    EXPECT_FALSE(surface->session()) << "a completed user gets no window";
    EXPECT_EQ(surface->windowRequest(), std::nullopt);
    // A user who signs out and comes back should not go through onboarding again, so this reason
    // leaves the flag in place. Of the two reasons used here, only the deletion clears it.
    surface->sessionWillEnd(ada.userId, SessionEndReason::loggedOut);
    EXPECT_TRUE(OnboardingState(h.defaults).isComplete(ada.userId));
    surface->sessionWillEnd(ada.userId, SessionEndReason::accountDeleted);
    EXPECT_FALSE(OnboardingState(h.defaults).isComplete(ada.userId));
}

TEST_F(OnboardingSurfaceFixture, completionOutsideThePendingPhaseIsIgnored) {
    make(CoordinatorHarness::Session::none);
    // The flow ends while still signed out (its last step is left without a session).
    auto& flow = *surface->session()->coordinator;
    h.spawn(flow.advance());  // sign-in → hotkeys
    h.spawn(flow.advance());  // hotkeys → complete
    // Nobody is signed in, so there is no user to store the flag for, and the end of the flow
    // changes neither the phase nor the store. Its completion event is left out as well; only
    // leaving sign-in was reported.
    EXPECT_EQ(h.coordinator->phase().kind(), Kind::loggedOut);
    EXPECT_FALSE(OnboardingState(h.defaults).isComplete(ada.userId));
    EXPECT_EQ(events(), (std::vector<std::string>{"onboarding_start", "onboarding_step_complete"}));
}

TEST_F(OnboardingSurfaceFixture, theChipShowsTheRostersOnboardingCharacter) {
    make(CoordinatorHarness::Session::none);
    EXPECT_EQ(surface->characterArt(), (core::CharacterArt{"asset-ivy", std::nullopt})) << "signed out: the built-in id";
    signIn(ada);
    // Works on a copy of the roster, so the change reaches the surface only through setCharacters.
    auto roster = h.store().characters();
    core::CharacterMedia media;
    media.avatar = "https://cdn.example.test/ivy.png";
    for (auto& character : roster) {
        if (character.assetId == "asset-ivy") character.media = media;
    }
    h.store().setCharacters(roster);
    // The art follows the roster within the same session, matched by asset id, and the hotkey
    // step's model shows the same result as the surface.
    EXPECT_EQ(surface->session()->hotkeysModel->characterArt(), (core::CharacterArt{"asset-ivy", media}));
    h.store().setCharacters({wren});
    EXPECT_EQ(surface->characterArt(), (core::CharacterArt{"asset-ivy", std::nullopt})) << "no match: the built-in id";
}

// The whole hotkey test of a signed-in user without the flag, over the
// coordinator's session: the engine on the null backend hears a loud tone,
// right Control comes through the shared bindings' in-memory monitor, the
// reply clip reaches the renderer as speech, and moving on writes the flag.
TEST_F(OnboardingSurfaceFixture, aPendingUsersHotkeyTestRunsOverTheSessionsEngineAndRenderer) {
    audioengine::NullBackend::Options options;
    // One second of a 220 Hz tone at 48000 samples per second. Its amplitude of 0.4 is above the
    // peak of 0.3 that the test waits for.
    options.inputSamples.resize(48000);
    for (std::size_t i = 0; i < options.inputSamples.size(); ++i)
        options.inputSamples[i] = 0.4F * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * double(i) / 48000));
    engine = std::shared_ptr<audioengine::AudioEngine>(audioengine::AudioEngineFactory::makeEngine(options));
    ck::runBlocking(engine->open().value());
    // Keeps recording requested for the length of the test. The returned function gives the
    // request up and is called at the end, before the engine closes.
    auto releaseIntent = engine->acquire({audioenginecore::Intent::record});
    // The engine and the choice of bindings have to be set before make(), which uses them while it
    // builds the surface and starts the harness.
    h.audioEngine = engine;
    sharedBindings = true;
    make(CoordinatorHarness::Session::pending);
    windowAppears();

    ASSERT_EQ(currentStep(), OnboardingStepID::hotkeys);
    auto& model = *surface->session()->hotkeysModel;
    auto& audio = *surface->session()->hotkeysAudio;
    ASSERT_EQ(model.stage(), HotkeysStepModel::Stage::waitingForHotkey);
    EXPECT_EQ(audio.engine(), engine.get()) << "metering the session's engine";
    EXPECT_EQ(hotkeys::HotkeyBindings::shared()->registrationCount(), 1u);
    // Metering runs in real time and not on the test clock, so this polls for up to 20 s of real
    // time. It runs the main executor in each round, because results may be waiting there, and
    // then pauses 2 ms so the loop does not spin.
    const auto eventually = [&](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            h.main->runUntilIdle();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    };

    constexpr std::uint8_t rightControl = 105;
    h.monitor->press(rightControl);
    h.main->runUntilIdle();
    ASSERT_EQ(model.stage(), HotkeysStepModel::Stage::hotkeyHeld);
    ASSERT_TRUE(eventually([&] { return audio.peak() > 0.3F; }));
    // The hold is measured on the test clock, so moving it by exactly the minimum is enough for
    // the release to count as a confirmed press.
    h.advance(HotkeysStepModel::minHoldDuration);
    h.monitor->release(rightControl);
    h.main->runUntilIdle();
    ASSERT_EQ(model.stage(), HotkeysStepModel::Stage::confirmed);
    // The hotkey is removed as soon as the press is confirmed, while the step is still the current
    // one, and not only when the step is left.
    EXPECT_EQ(hotkeys::HotkeyBindings::shared()->registrationCount(), 0u) << "the temporary hotkey is gone";

    // Drops what was sent earlier, so the bytes counted below belong to the reply alone.
    h.commands.clear();
    h.advance(HotkeysStepModel::scriptedReplyDelay);
    std::size_t bytes = 0;
    bool completed = false;
    // The clip arrives as Append commands that carry its samples and a Complete that ends it, both
    // under an id with the reply prefix. Commands that are not speech are passed over.
    for (const auto& command : h.commands) {
        const auto* speech = command.as<renderingprotocol::renderingcommand::Speech>();
        if (!speech) continue;
        namespace sc = renderingprotocol::speechcommand;
        if (const auto* append = std::get_if<sc::Append>(&speech->command.value)) {
            EXPECT_EQ(append->id.rfind(replySpeechPrefix, 0), 0u);
            bytes += append->audio.size();
        }
        if (const auto* complete = std::get_if<sc::Complete>(&speech->command.value)) {
            completed = complete->id.rfind(replySpeechPrefix, 0) == 0;
        }
    }
    // The clip is mono, so a frame is one float and the size in bytes is the frame count times
    // sizeof(float). A lost or repeated piece would change the sum.
    EXPECT_EQ(bytes, loadClip(introClip(), "intro")->frameLength() * sizeof(float)) << "the reply clip went to the renderer";
    EXPECT_TRUE(completed);

    // No answer comes from this renderer: the reveal's fallback lets the user go on.
    h.advance(HotkeysStepModel::noResponseFallback);
    ASSERT_TRUE(model.reveal().characterSpoke());
    advance();
    EXPECT_EQ(h.coordinator->phase().kind(), Kind::sessionActive);
    EXPECT_TRUE(OnboardingState(h.defaults).isComplete(ada.userId));
    // No step event appears, because this flow began at its last step and that one is reported
    // only as the completion.
    EXPECT_EQ(events(), (std::vector<std::string>{"onboarding_start", "onboarding_complete"}));
    windowDisappears();
    EXPECT_FALSE(surface->session());
    // The request is released before the engine closes, and both happen after the session that
    // used the engine has ended.
    releaseIntent();
    ck::runBlocking(engine->close().value());
}

// MARK: Clips

TEST(OnboardingClips, bothClipsAreSpokenLinesMonoFloatAtTheRenderersSpeechRate) {
    // Spoken, the reply's 21 words take several seconds and the step intro's
    // two short lines more than one.
    const struct {
        std::span<const std::uint8_t> bytes;
        const char* name;
        // A lower limit in frames: at 24000 frames per second, 24000 is one second and 5 * 24000 =
        // 120000 is five.
        std::uint32_t atLeast;
    } clips[] = {{stepIntroClip(), "step intro", 24000}, {introClip(), "intro", 5 * 24000}};
    for (const auto& c : clips) {
        const auto clip = loadClip(c.bytes, c.name);
        ASSERT_NE(clip, nullptr) << c.name;
        // One channel of float32 is also what the hotkey test counts on when it turns frames into
        // bytes.
        EXPECT_EQ(clip->format(), platform::audio::AudioFormat(platform::audio::CommonFormat::float32, 24000, 1, false))
            << c.name;
        EXPECT_GT(clip->frameLength(), c.atLeast) << c.name;
        // Words, not silence: a good share of loud samples.
        const float* samples = clip->floatChannel(0);
        std::uint32_t loud = 0;
        // The comparison adds 1 for each sample whose magnitude is above 0.05. The absolute value
        // is needed because a waveform swings to both sides of zero.
        for (std::uint32_t i = 0; i < clip->frameLength(); ++i) loud += std::abs(samples[i]) > 0.05F;
        // More than a tenth of the samples must be loud: a clip of 130000 frames needs over 13000.
        // A silent or nearly silent clip of the right length and format would pass the checks
        // above but fail here.
        EXPECT_GT(loud, clip->frameLength() / 10) << c.name;
    }
}

}  // namespace
