// The settings models on in-memory streams, a ManualExecutor and a
// TestClock: texts, the audio lists and volume throttle, the update
// controller's transitions, the memory connector, and the settings view
// model's categories, launch at login, support e-mail and debug text.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Analytics/Analytics.h"
#include "Analytics/testing/Recorders.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Account/CurrentUserStore.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "Core/Characters/CharacterService.h"
#include "CoreBase/UnicodeText.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "LoginItems/LoginItems.h"
#include "Settings/AppUpdateEvents.h"
#include "Settings/AudioSettingsViewModel.h"
#include "Settings/tests/ScriptedAudioEngine.h"
#include "Settings/DirectAppUpdateController.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsStrings.h"
#include "Settings/SettingsSurface.h"
#include "Settings/SettingsViewModel.h"
#include "UserDefaults/UserDefaults.h"
#include "Workspace/Workspace.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using namespace lumora;
using namespace lumora::settings;
using namespace std::chrono_literals;
namespace ck = lumora::concurrencykit;
using analytics::testing::ProviderCall;
using analytics::testing::RecordingProvider;
using fernhollowlogger::LogLevel;
using fernhollowlogger::testing::ScopedCapturingLog;
using platform::LoginItemStatus;

// The main executor is a ManualExecutor the test runs, on a TestClock.
class MainThreadTest : public ::testing::Test {
protected:
    // Member initialisers run before this body, so main already exists when it is registered.
    MainThreadTest() { ck::setMainExecutor(main); }
    // Work still queued runs while the executor is registered; only then is the global cleared for
    // the next test.
    ~MainThreadTest() override {
        main->runUntilIdle();
        ck::setMainExecutor(nullptr);
    }
    // Moving the clock makes sleepers due, but their code runs on the executor, so nothing shows
    // until that has been drained.
    void advance(ck::Clock::Duration by) {
        clock->advance(by);
        main->runUntilIdle();
    }
    // On return the task has run as far as it can without time passing: one that never waits is
    // already done, one that sleeps is held by the test clock until advance().
    template <class T>
    ck::TaskHandle<T> spawn(ck::Task<T> task) {
        auto handle = ck::spawn(main, std::move(task), {.name = "test", .clock = clock});
        main->runUntilIdle();
        return handle;
    }
    // Keeps the tracked events alone, so other calls the provider has recorded do not disturb
    // counts and indexes.
    std::vector<ProviderCall> tracked() const {
        std::vector<ProviderCall> found;
        for (const auto& call : recorder->calls()) {
            if (call.operation == "track") found.push_back(call);
        }
        return found;
    }

    // Nothing here moves by itself: the executor runs when drained and the clock when advanced, so
    // the tests can state times exactly.
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<RecordingProvider> recorder = std::make_shared<RecordingProvider>();
    std::shared_ptr<core::SettingsAnalyticsProvider> analytics =
        std::make_shared<core::SettingsAnalyticsProvider>(analytics::Analytics(recorder));
};

// MARK: Texts

TEST(SettingsTexts, KeysResolveFromTheCompiledInTableAndFormatsFallBackToTheirArgument) {
    // The same address twice: the table is shared and not built anew for each lookup.
    EXPECT_EQ(&moduleStrings(), &moduleStrings());
    EXPECT_EQ(settings__media__system_default_named("USB Mic").resolved(), "System default (USB Mic)");
    EXPECT_EQ(settings__companion__reset_memory_title("Ivy").resolved(), "Reset Ivy's memory?");
    // An unknown key comes back as its own text, so a missing entry shows up on screen as the key
    // and not as a blank.
    EXPECT_EQ(settingsText("settings__not_a_key").resolved(), "settings__not_a_key");
    // A table without the formatted keys shows the argument alone.
    const core::StringTable empty("{}");
    // Keys with an argument fall back differently from plain ones: the result is the argument,
    // here Studio Mic, and not the key.
    for (const char* key : {"settings__media__system_default_named", "settings__camera__allow_access",
                            "settings__telegram__subtitle", "settings__companion__reset_memory_title"}) {
        EXPECT_EQ(core::localized(empty, key, std::vector<core::LocalizedArgument>{"Studio Mic"}), "Studio Mic") << key;
    }
    EXPECT_EQ(SettingsSurface::menuTitle(), "Settings…");
    EXPECT_EQ(SettingsSurface::closeMenuTitle(), "Close Settings");
    EXPECT_EQ(title(SettingsCategory::preferences), "Preferences");
    EXPECT_EQ(title(SettingsCategory::companion), "Companion");
    EXPECT_EQ(title(SettingsCategory::developer), "Developer");
    for (auto category : allSettingsCategories) EXPECT_EQ(settingsCategory(rawValue(category)), category);
    // The lookup goes by raw value and not by title, so the word that title() returns for this
    // category finds nothing.
    EXPECT_EQ(settingsCategory("Preferences"), std::nullopt);
}

// EXPECT_DEATH runs the call in a child process and matches the text against its error output, so
// the test run itself goes on. GoogleTest runs suites whose names end in DeathTest ahead of the
// others.
TEST(SettingsTextsDeathTest, NoTableStopsTheProcessAtTheLookup) {
    EXPECT_DEATH(requireStringTable(nullptr), "unable to find bundle named ZuzerIdavuvad_Settings");
}

// MARK: Audio

AudioDevice device(std::string id, std::string name) { return AudioDevice{std::move(id), std::move(name)}; }

// Joins name and id, so the order of two devices with the same name can be checked.
std::vector<std::string> names(const AudioDeviceList& list) {
    std::vector<std::string> out;
    for (const auto& each : list.devices) out.push_back(each.name + "/" + each.id);
    return out;
}

// Numbers inside names compare by value, so USB 9 comes before USB 10, and case does not decide
// first, so alpha comes before Beta. Equal names keep the order they were given in: s2 was listed
// before s1 and stays there. The selection is not looked up in the list, so Gone is kept though no
// entry matches it.
TEST(AudioDeviceList, SortsByNameAsAFileBrowserDoesAndKeepsTheSelection) {
    const AudioDeviceList list({device("10", "USB 10"), device("b", "Beta"), device("s2", "Speaker"), device("9", "USB 9"),
                                device("a", "alpha"), device("s1", "Speaker")},
                               device("gone", "Gone"));
    EXPECT_EQ(names(list), (std::vector<std::string>{"alpha/a", "Beta/b", "Speaker/s2", "Speaker/s1", "USB 9/9", "USB 10/10"}));
    EXPECT_EQ(list.selected, device("gone", "Gone"));
    EXPECT_TRUE(core::localizedStandardLess("item 2", "Item 10"));
    // Plain byte order would put the capitals first; this comparison does not.
    EXPECT_FALSE(core::localizedStandardLess("ALPHA", "alpha"));
    EXPECT_TRUE(core::localizedStandardLess("alpha", "\xff"));  // invalid UTF-8 after the rest
}

// The callbacks given to the model point at engine. Each test keeps its model in a local variable,
// which is gone before the fixture's engine is.
class AudioSettings : public MainThreadTest {
protected:
    using Engine = settings::audiotest::ScriptedAudioEngine;

    // Counting the notifications lets a test tell no change at all from a redraw with the same
    // values.
    std::shared_ptr<AudioSettingsViewModel> make() {
        auto model = AudioSettingsViewModel::make(engine.dependency(), analytics, clock);
        model->addObserver([this] { ++redraws; });
        return model;
    }

    Engine engine;
    int redraws = 0;
    AudioDevice studio = device("studio", "Studio Mic");
    AudioDevice usb = device("usb", "USB Mic");
    AudioDevice speakers = device("spk", "Speakers");
};

// The engine has a state from the beginning, yet the model stays empty until start() subscribes.
// The lists then come out sorted: USB Mic and Studio Mic go in, Studio Mic and USB Mic come out.
TEST_F(AudioSettings, StartFillsTheListsFromTheCurrentStateAndDropsRepeatedStates) {
    engine.state = DeviceState{{usb, studio}, {speakers}, studio, std::nullopt};
    auto model = make();
    EXPECT_EQ(model->inputs(), AudioDeviceList());
    EXPECT_FALSE(model->hasOutputVolume());
    model->start();
    main->runUntilIdle();
    EXPECT_EQ(model->inputs(), AudioDeviceList({studio, usb}, studio));
    EXPECT_EQ(model->outputs(), AudioDeviceList({speakers}, std::nullopt));
    EXPECT_TRUE(model->hasOutputVolume());
    EXPECT_EQ(model->outputVolume(), 0.5);

    // Taken after the first fill, which causes redraws of its own. An equal state published again
    // must add none.
    const int before = redraws;
    engine.publish(engine.state);
    main->runUntilIdle();
    EXPECT_EQ(redraws, before);

    // The chosen microphone is unplugged, then comes back.
    engine.publish(DeviceState{{usb}, {speakers}, std::nullopt, std::nullopt});
    main->runUntilIdle();
    // The selection follows what the engine reports: it is empty while the microphone is away and
    // set again when the engine names it.
    EXPECT_EQ(model->inputs().selected, std::nullopt);
    engine.publish(DeviceState{{usb, studio}, {speakers}, studio, std::nullopt});
    main->runUntilIdle();
    EXPECT_EQ(model->inputs().selected, studio);
}

// Four choices reach the engine but only two events are tracked, because events go by name. The
// repeated system default and the second device called Speakers change no name. The engine records
// choices without publishing a new state, so the old value of the second event, system_default,
// shows that the model updates its selection by itself.
TEST_F(AudioSettings, ASelectionReachesTheEngineAndAChangeOfNameIsReported) {
    engine.state = DeviceState{{usb, studio}, {speakers}, studio, speakers};
    auto model = make();
    model->start();
    main->runUntilIdle();

    model->selectInput(std::nullopt);
    model->selectInput(std::nullopt);  // the same entry again: no event, still sent
    model->selectOutput(device("spk2", "Speakers"));  // another device of the same name
    model->selectInput(usb);
    using Selection = std::pair<std::optional<AudioDevice>, AudioPort>;
    EXPECT_EQ(engine.selections, (std::vector<Selection>{{std::nullopt, AudioPort::input},
                                                         {std::nullopt, AudioPort::input},
                                                         {device("spk2", "Speakers"), AudioPort::output},
                                                         {usb, AudioPort::input}}));
    const auto events = tracked();
    // Asserted and not just expected, since the lines below index into the list.
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].name, "setting_change");
    EXPECT_EQ(events[0].values->at("setting_name"), analytics::AnalyticsValue("mic_device"));
    EXPECT_EQ(events[0].values->at("new_value"), analytics::AnalyticsValue("system_default"));
    EXPECT_EQ(events[0].values->at("old_value"), analytics::AnalyticsValue("Studio Mic"));
    EXPECT_EQ(events[1].values->at("new_value"), analytics::AnalyticsValue("USB Mic"));
    EXPECT_EQ(events[1].values->at("old_value"), analytics::AnalyticsValue("system_default"));
    model->playTestSound();
    EXPECT_EQ(engine.tests, 1);
}

// The cases run in order on one model, so the value carries over: the 0.25 of the first is still
// there through all the hidden ones, and 0.75 from a device that cannot be set never reaches the
// slider. The last case shows that 1.0 itself is within the range.
TEST_F(AudioSettings, LevelsTheDeviceCannotHaveOrSetHideTheSliderAndKeepItsValue) {
    struct Case {
        const char* name;
        DeviceVolume volume;
        bool shown;
        double value;
    };
    // 0.25 and 1.0 are exact both as float and as double, so the values can be compared without a
    // tolerance.
    const Case cases[] = {
        {"settable level", {0.25F, true}, true, 0.25},
        {"no level", {std::nullopt, true}, false, 0.25},
        {"not settable", {0.75F, false}, false, 0.25},
        {"not a number", {std::nanf(""), true}, false, 0.25},
        {"above one", {1.5F, true}, false, 0.25},
        {"below zero", {-0.1F, true}, false, 0.25},
        {"back", {1.0F, true}, true, 1.0},
    };
    auto model = make();
    model->start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.publish(c.volume);
        main->runUntilIdle();
        EXPECT_EQ(model->hasOutputVolume(), c.shown);
        EXPECT_EQ(model->outputVolume(), c.value);
    }
}

// The slider is at 0.2 + 0.003 per millisecond and moves every 10 ms, 21 times in all. Writes go
// out at 0, 50, 100, 150 and 200 ms, which gives 0.2, 0.35, 0.5, 0.65 and 0.8. Letting go writes
// the last level once more, hence the second 0.8.
TEST_F(AudioSettings, ADragWritesAtMostOncePer50MsThenOnceMoreAtItsEnd) {
    auto model = make();
    model->start();
    main->runUntilIdle();
    clock->advance(10s);  // long after any earlier write
    model->volumeEditingChanged(true);
    for (int ms = 0; ms <= 200; ms += 10) {
        model->changeOutputVolume(0.2 + 0.6 * ms / 200.0);
        if (ms == 100) {
            // The engine reports another level mid-drag: the slider stays.
            engine.publish(DeviceVolume{0.9F, true});
            main->runUntilIdle();
            // The drag's own level at 100 ms is 0.2 + 0.6 * 100 / 200 = 0.5, and the reported 0.9
            // must not replace it.
            EXPECT_EQ(model->outputVolume(), 0.5);
        }
        clock->advance(10ms);
    }
    model->volumeEditingChanged(false);
    EXPECT_EQ(engine.writes, (std::vector<float>{0.2F, 0.35F, 0.5F, 0.65F, 0.8F, 0.8F}));
    EXPECT_EQ(model->outputVolume(), 0.8);
    // The engine's next different level moves it again.
    engine.publish(DeviceVolume{0.3F, true});
    main->runUntilIdle();
    // The level arrives as a float, and 0.3F widened to double is not equal to 0.3, so the
    // expected value is widened in the same way.
    EXPECT_EQ(model->outputVolume(), static_cast<double>(0.3F));
}

// A yield answered with terminated shows that the reading end is gone. This also means that the
// model's own tasks must not keep it alive, or the reset would end nothing.
TEST_F(AudioSettings, ReleasingTheViewModelEndsBothSubscriptions) {
    auto model = make();
    model->start();
    main->runUntilIdle();
    model.reset();
    // Lets the tasks that were reading the streams finish before the streams are tried.
    main->runUntilIdle();
    for (auto& reader : engine.stateReaders) EXPECT_EQ(reader.yield(engine.state).kind, ck::YieldResult<DeviceState>::Kind::terminated);
    for (auto& reader : engine.volumeReaders) EXPECT_EQ(reader.yield(engine.volume).kind, ck::YieldResult<DeviceVolume>::Kind::terminated);
}

// MARK: Updates

class Updates : public MainThreadTest {
protected:
    // Asking for a check merely counts here. Results reach the controller through events, so a
    // test can post one without having asked.
    std::shared_ptr<DirectAppUpdateController> make() {
        auto controller = DirectAppUpdateController::make([this] { ++checks; }, events, clock);
        return controller;
    }
    // Posts and drains, so the caller sees the state the controller has reached after handling the
    // result.
    void noUpdate(std::optional<UpdateInformation> information) {
        events->postNoUpdateFound(std::move(information));
        main->runUntilIdle();
    }
    void found() {
        events->postValidUpdateFound();
        main->runUntilIdle();
    }
    static UpdateInformation userCheck(std::int64_t reason) {
        return {{updateUserInitiatedKey, true}, {updateReasonKey, reason}};
    }

    std::shared_ptr<AppUpdateEvents> events = std::make_shared<AppUpdateEvents>();
    int checks = 0;
};

// Two things have to hold together: the user asked for the check, and the reason is 1 or 2.
// Numbers of another type are accepted, such as a flag of 1 or a reason of 1.0, while the same
// values as text are not. Anything else leaves the controller idle.
TEST_F(Updates, OnlyAUserCheckThatFoundTheNewestShowsUpToDateForFiveSeconds) {
    using State = DirectAppUpdateController::State;
    struct Case {
        const char* name;
        std::optional<UpdateInformation> information;
        State state;
    };
    const Case cases[] = {
        {"user check, reason 1", userCheck(1), State::upToDate},
        {"user check, reason 2", userCheck(2), State::upToDate},
        {"flag as an integer", UpdateInformation{{updateUserInitiatedKey, std::int64_t{1}}, {updateReasonKey, 1.0}}, State::upToDate},
        {"background check", UpdateInformation{{updateUserInitiatedKey, false}, {updateReasonKey, std::int64_t{1}}}, State::idle},
        {"reason 0", userCheck(0), State::idle},
        {"reason 3", userCheck(3), State::idle},
        {"reason 4", userCheck(4), State::idle},
        {"no reason", UpdateInformation{{updateUserInitiatedKey, true}}, State::idle},
        {"reason as text", UpdateInformation{{updateUserInitiatedKey, true}, {updateReasonKey, std::string("1")}}, State::idle},
        {"flag as text", UpdateInformation{{updateUserInitiatedKey, std::string("true")}, {updateReasonKey, std::int64_t{1}}},
         State::idle},
        {"no information", std::nullopt, State::idle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case on the same events object; the one before is released by
        // then and cannot take part.
        auto controller = make();
        noUpdate(c.information);
        EXPECT_EQ(controller->state(), c.state);
        // For the cases that show up to date this is the full time on display. For the others it
        // shows that nothing turns up later.
        advance(5s);
        EXPECT_EQ(controller->state(), State::idle);
    }
}

TEST_F(Updates, EachResultReplacesThePendingReturnToIdle) {
    using State = DirectAppUpdateController::State;
    auto controller = make();
    // Holds one entry for each notification. The second up-to-date result, posted three seconds
    // after the first, changes no state and adds none, which is why six entries are expected at
    // the end.
    std::vector<State> seen;
    controller->addObserver([&] { seen.push_back(controller->state()); });

    noUpdate(userCheck(1));
    advance(3s);
    noUpdate(userCheck(1));
    advance(2s);  // five seconds after the first
    EXPECT_EQ(controller->state(), State::upToDate);
    advance(3s);  // five after the second
    EXPECT_EQ(controller->state(), State::idle);

    noUpdate(userCheck(1));
    found();  // while up to date: available, and the reset no longer fires
    advance(10s);
    EXPECT_EQ(controller->state(), State::updateAvailable);
    // A found update is not final: a later check by the user that finds none replaces it, and the
    // five seconds count again.
    noUpdate(userCheck(2));
    EXPECT_EQ(controller->state(), State::upToDate);
    advance(5s);
    EXPECT_EQ(seen, (std::vector<State>{State::upToDate, State::idle, State::upToDate, State::updateAvailable,
                                        State::upToDate, State::idle}));

    // Asking for a check leaves the state alone; it is the posted result that changes it.
    controller->performCheck();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(controller->state(), State::idle);
}

// The clock counts its sleepers: one while the reset waits, none once the controller is gone. The
// release therefore has to cancel the sleep, not leave it to run out after five seconds. The
// result posted last checks that the events object no longer reaches the released controller.
TEST_F(Updates, AControllerReleasedWhileItsResetSleepsLeavesNothingBehind) {
    auto controller = make();
    noUpdate(userCheck(1));
    EXPECT_EQ(clock->pendingTimers(), 1U);
    controller.reset();
    main->runUntilIdle();
    EXPECT_EQ(clock->pendingTimers(), 0U);
    noUpdate(userCheck(1));  // nobody listens any more
    advance(5s);
}

// MARK: Memory

class Memory : public MainThreadTest {
protected:
    // The backend is a coroutine that notes the id, sleeps for a second of test time and then
    // returns or throws. The id is noted before the sleep, so a request is counted as soon as it
    // starts. A coroutine lambda reaches its captures through the closure, so the controller
    // holding it must live until the request ends.
    std::shared_ptr<MemoryConnectorViewModel> make() {
        core::CharacterController::Dependency dependency{[this](std::string id) -> ck::Task<void> {
            requests.push_back(id);
            co_await ck::sleepFor(1s);
            if (failing) throw std::runtime_error("the backend answered 500");
        }};
        core::AnimationCharacter ivy;
        ivy.id = "ivy";
        ivy.title = "Ivy";
        return MemoryConnectorViewModel::make(std::make_shared<core::CharacterController>(ivy, dependency));
    }
    std::vector<std::string> requests;
    bool failing = false;
};

// The first reset is asleep in its request when the second comes; the second finds the model
// resetting and returns at once, so the backend hears of one. A failure does not leave the task as
// an exception: it becomes one error line, and the model goes back to idle as it does after a
// success.
TEST_F(Memory, ASecondResetWhileOneRunsIsDroppedAndAFailureIsLoggedOnce) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "succeeding");
        // A log for each round, so a line from one cannot be counted in the other.
        ScopedCapturingLog log;
        failing = fails;
        requests.clear();
        auto model = make();
        auto first = spawn(model->resetMemory());
        auto second = spawn(model->resetMemory());
        EXPECT_EQ(model->state(), MemoryConnectorViewModel::State::resetting);
        EXPECT_TRUE(second.isDone());
        advance(1s);
        EXPECT_TRUE(first.isDone());
        EXPECT_NO_THROW(first.result());
        EXPECT_EQ(requests, std::vector<std::string>{"ivy"});
        EXPECT_EQ(model->state(), MemoryConnectorViewModel::State::idle);
        // The expected line ends with the text of the thrown exception, so the cause has to be
        // passed on to the log.
        const auto lines = log->take("fernhollow-settings.memory", LogLevel::error);
        EXPECT_EQ(lines, fails ? std::vector<std::string>{"resetMemory failed: the backend answered 500"} : std::vector<std::string>{});
    }
}

// MARK: Settings view model

class SettingsModel : public MainThreadTest {
protected:
    // The login items and the workspace are copied from the fixture at this call, so a test
    // replaces them before it. devBuild is read through a callback and can also be changed
    // afterwards.
    std::shared_ptr<SettingsViewModel> make(std::function<void()> check = {}) {
        SettingsViewModel::Environment environment;
        environment.loginItems = loginItems;
        environment.workspace = workspace;
        environment.defaults = defaults;
        environment.isDevBuild = [this] { return devBuild; };
        // Fixed values in place of the machine's own, so the tests give the same result wherever
        // they run.
        environment.deviceInfo = [] { return core::DeviceInfo{"macOS", "Test Machine", "Test CPU", 8ULL << 30, 1ULL << 30}; };
        core::AppConfig config;
        config.buildVersion = "1.2";
        config.buildNumber = "34";
        return SettingsViewModel::make(config, nullptr, "", std::move(check), std::move(environment));
    }

    std::shared_ptr<platform::InMemoryLoginItems> loginItems = std::make_shared<platform::InMemoryLoginItems>();
    // Null unless a test sets it, which stands for having no desktop to open a link on.
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    bool devBuild = false;
};

// The build kind is asked for again at each call: turning devBuild on makes the same model list
// the developer category. The debug text likewise follows a user id that is set later.
TEST_F(SettingsModel, StartsEmptyListsTheDeveloperPaneOnlyInADevelopmentBuildAndWritesTheDebugText) {
    auto model = make();
    EXPECT_EQ(model->selection(), SettingsCategory::preferences);
    EXPECT_EQ(model->developerRoute(), DeveloperRoute::root);
    // Without a check callback there is no update controller. The second model below is given one,
    // and its controller passes performCheck() on to it.
    EXPECT_EQ(model->appUpdates(), nullptr);
    EXPECT_EQ(model->visibleCategories(), (std::vector<SettingsCategory>{SettingsCategory::preferences, SettingsCategory::companion}));
    devBuild = true;
    EXPECT_EQ(model->visibleCategories(), (std::vector<SettingsCategory>{SettingsCategory::preferences, SettingsCategory::companion,
                                                                         SettingsCategory::developer}));
    EXPECT_EQ(model->debugInfoText(), "Version 1.2 (34)\nuID: ");
    model->setUserId("u1");
    EXPECT_EQ(model->debugInfoText(), "Version 1.2 (34)\nuID: u1");

    int checks = 0;
    auto withUpdates = make([&] { ++checks; });
    ASSERT_NE(withUpdates->appUpdates(), nullptr);
    withUpdates->appUpdates()->performCheck();
    EXPECT_EQ(checks, 1);
}

// What is missing is passed over quietly: the deletion ends at once, the choice of Wren is not
// kept, no alert is raised and no observer is told of a change.
TEST_F(SettingsModel, WithoutACoordinatorOrCharactersTheActionsChangeNothing) {
    auto model = make();
    int changes = 0;
    model->addObserver([&] { ++changes; });
    auto deletion = spawn(model->deleteAccount());
    EXPECT_TRUE(deletion.isDone());
    core::AnimationCharacter wren;
    wren.id = "wren";
    model->selectCharacter(wren);
    main->runUntilIdle();
    EXPECT_FALSE(model->isDeletingAccount());
    EXPECT_FALSE(model->isDeleteFailureAlertPresented());
    EXPECT_FALSE(model->isCharacterLoadFailureAlertPresented());
    EXPECT_EQ(model->selectedCharacterId(), std::nullopt);
    EXPECT_EQ(changes, 0);
}

// The status decides the call. Switching on registers an item that is not registered or not found,
// opens the system's settings while approval is pending and does nothing when enabled; switching
// off unregisters in the enabled and pending states alone. On failure, code 12 is passed over, 3
// raises the unavailable alert, 6 is passed over only when switching off, and 20 raises the error
// alert.
TEST_F(SettingsModel, LaunchAtLoginActsOnTheStatusAndTheErrorCode) {
    using Calls = std::vector<std::string>;
    struct Case {
        const char* name;
        bool requested;
        LoginItemStatus status;
        std::optional<int> failure;
        Calls calls;
        bool error;
        bool unavailable;
        LoginItemStatus shown;
    };
    const Case cases[] = {
        {"on while not registered", true, LoginItemStatus::notRegistered, {}, {"register"}, false, false, LoginItemStatus::enabled},
        {"on while not found", true, LoginItemStatus::notFound, {}, {"register"}, false, false, LoginItemStatus::enabled},
        {"on while enabled", true, LoginItemStatus::enabled, {}, {}, false, false, LoginItemStatus::enabled},
        {"on while awaiting approval", true, LoginItemStatus::requiresApproval, {}, {"open"}, false, false,
         LoginItemStatus::requiresApproval},
        {"off while enabled", false, LoginItemStatus::enabled, {}, {"unregister"}, false, false, LoginItemStatus::notRegistered},
        {"off while awaiting approval", false, LoginItemStatus::requiresApproval, {}, {"unregister"}, false, false,
         LoginItemStatus::notRegistered},
        {"off while not registered", false, LoginItemStatus::notRegistered, {}, {}, false, false, LoginItemStatus::notRegistered},
        {"off while not found", false, LoginItemStatus::notFound, {}, {}, false, false, LoginItemStatus::notFound},
        {"already registered", true, LoginItemStatus::notRegistered, 12, {"register"}, false, false, LoginItemStatus::notRegistered},
        {"invalid signature", true, LoginItemStatus::notRegistered, 3, {"register"}, false, true, LoginItemStatus::notRegistered},
        {"job not found switching off", false, LoginItemStatus::enabled, 6, {"unregister"}, false, false, LoginItemStatus::enabled},
        {"job not found switching on", true, LoginItemStatus::notRegistered, 6, {"register"}, true, false,
         LoginItemStatus::notRegistered},
        {"another code", true, LoginItemStatus::notRegistered, 20, {"register"}, true, false, LoginItemStatus::notRegistered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so calls() starts empty. It has to be in place before
        // make(), which copies the pointer.
        loginItems = std::make_shared<platform::InMemoryLoginItems>(LoginItemStatus::notRegistered);
        auto model = make();
        loginItems->setStatus(c.status);  // changed outside the application since
        // Applies to the register or unregister call that setLaunchAtLogin() is about to make.
        if (c.failure) loginItems->failNext(*c.failure);
        model->setLaunchAtLogin(c.requested);
        main->runUntilIdle();
        EXPECT_EQ(loginItems->calls(), c.calls);
        EXPECT_EQ(model->isLaunchAtLoginErrorPresented(), c.error);
        EXPECT_EQ(model->isLaunchAtLoginUnavailableAlertPresented(), c.unavailable);
        // After a failure the status shown is the real one and not the one asked for: with an
        // invalid signature the switch was turned on, yet the item still reads as not registered.
        EXPECT_EQ(model->launchAtLoginStatus(), c.shown);
    }
    // Read again when the window becomes active.
    auto model = make();
    loginItems->setStatus(LoginItemStatus::enabled);
    // The status was changed behind the model's back, and this call makes it look again.
    model->refreshLaunchAtLoginStatus();
    EXPECT_EQ(model->launchAtLoginStatus(), LoginItemStatus::enabled);
}

// A file that cannot be opened gives empty text, so an opener that never ran fails the check on
// the address below.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The desktop's opener is replaced by a shell script that writes its first argument to a file,
// where the test reads back the address it was given.
TEST_F(SettingsModel, TheSupportMailOpensOnTheDesktopWithTheSignedInUser) {
    testsupport::TemporaryFolder folder("lumora-settings-mail");
    const auto opener = folder / "opener";
    const auto seen = folder / "seen";
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // before it is run. Printing through the %s format keeps percent escapes in the address as
    // they are.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << seen.string() << "'\n";
    // The opener is started as a program, so it needs the execute permission that a newly written
    // file does not have.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    workspace = platform::makeDesktopWorkspace({opener.string()});
    auto model = make();
    model->setCurrentUserStore(core::CurrentUserStore::make(nullptr, core::CurrentUser{"u1", "ada@example.com", std::nullopt}, {}));
    auto opened = model->contactSupport();
    // This is real time and not the test clock, since the script runs as a process of its own. The
    // loop waits for its end in steps of 50 ms and gives up after 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!opened.isDone() && std::chrono::steady_clock::now() < deadline) main->runOneWaiting(50ms);
    // Running out of time leaves the task unfinished, so the result is read only after this has
    // passed.
    ASSERT_TRUE(opened.isDone());
    EXPECT_TRUE(opened.result());
    const std::string url = contents(seen);
    // Searching backwards from position 0 can match nowhere but at the start, so this tests the
    // beginning of the address.
    EXPECT_EQ(url.rfind("mailto:support@lumora.app?", 0), 0U) << url;
    EXPECT_NE(url.find("1.2"), std::string::npos) << url;

    workspace = nullptr;
    // The view model is a temporary that the test lets go at the end of this statement, so the
    // request must finish without the caller holding on to it. With no workspace the answer is
    // false, not an error.
    auto withoutDesktop = make()->contactSupport();
    main->runUntilIdle();
    EXPECT_FALSE(withoutDesktop.result());
}

}  // namespace
