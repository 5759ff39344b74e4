// The audio settings against the private PipeWire daemon: the engine's
// devices listed in name order, a chosen speaker stored as the preferred
// output, a volume write reaching the node, and the test sound heard on the
// null sink's monitor, its player ending stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Analytics/Analytics.h"
#include "Analytics/testing/Recorders.h"
#include "Audio/PipeWireAudioHardware.h"
#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/AudioPlayer.h"
#include "AudioEngineBackendMacOS/AudioBackend.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "CoreBase/UnicodeText.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Settings/AudioSettingsController.h"
#include "Settings/AudioSettingsViewModel.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/pipewire/PipeWirePeer.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using namespace lumora;
using namespace lumora::settings;
using namespace std::chrono_literals;
namespace ck = lumora::concurrencykit;

// Runs the audio settings end to end: a view model and controller on top of a real engine, whose
// backend talks to a PipeWire daemon started for the test. The tests act through the view model,
// then pump the manual main executor with runUntil until the effect shows in the defaults, the
// engine or the player. Setup goes from the daemon up to the model and teardown releases in the
// opposite direction, so jobs posted by a released object still find their executor.
class AudioSettingsOnPipeWire : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        peer = lumora::testing::PipeWirePeer::start(whyNot);
        // A skip leaves SetUp here, yet gtest still calls TearDown, so teardown has to cope with
        // an engine, controller and model that were never made.
        if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
        ASSERT_TRUE(peer->addNullNode("Sink 10", true));
        ASSERT_TRUE(peer->addNullNode("sink 9", true));
        auto hardware = platform::audio::PipeWireAudioHardware::connect({}, whyNot);
        ASSERT_TRUE(hardware) << whyNot;
        // A local copy lets the factory capture the shared pointer itself instead of the fixture's
        // this.
        auto defaults = this->defaults;
        auto make = [hardware, defaults](audioenginecore::TapBlock tapBlock,
                                         const audioenginecore::VoiceProcessingUnit::ThreadOutcome& thread,
                                         audioenginecore::AudioWorker& worker) -> std::shared_ptr<audioenginecore::EngineBackend> {
            return audioenginebackend::AudioBackend::make(
                {hardware, hardware->unitProvider(), defaults, hardware->tapProvider(), {}, {}}, tapBlock, thread,
                audioenginecore::loggers::engine(), worker);
        };
        engine = std::make_shared<audioengine::AudioEngine>(audioenginecore::BusKind::output, 100ms, 100ms, 256, make);
        ck::runBlocking(engine->open().value());
        // Installed before the controller and the model exist, so their main-executor work lands
        // in this queue and runs when a test pumps it.
        ck::setMainExecutor(main);
        controller = AudioSettingsController::make(engine);
        controller->start();
        model = controller->makeViewModel(std::make_shared<core::SettingsAnalyticsProvider>(analytics::Analytics(recorder)));
        model->start();
    }
    void TearDown() override {
        model.reset();
        controller.reset();
        // Runs what releasing the model and controller left queued, while the main executor is
        // still installed.
        if (main) main->runUntilIdle();
        ck::setMainExecutor(nullptr);
        if (engine) ck::runBlocking(engine->close().value());
        engine.reset();
    }
    // Runs the main executor until `done`, within a generous bound.
    [[nodiscard]] bool runUntil(const std::function<bool()>& done, std::chrono::seconds bound = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // The condition is tested before the deadline, so one that already holds succeeds without
        // running a job. The short wait below also lets conditions that change on other threads be
        // polled again.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main->runOneWaiting(20ms);
        }
        return true;
    }
    // Returns a copy, or nullopt while the device is not listed, so it serves both as a condition
    // to wait for and as the argument of a selection.
    std::optional<AudioDevice> output(const std::string& id) {
        for (const auto& device : model->outputs().devices) {
            if (device.id == id) return device;
        }
        return std::nullopt;
    }

    std::unique_ptr<lumora::testing::PipeWirePeer> peer;
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<analytics::testing::RecordingProvider> recorder = std::make_shared<analytics::testing::RecordingProvider>();
    std::shared_ptr<audioengine::AudioEngine> engine;
    std::shared_ptr<AudioSettingsController> controller;
    std::shared_ptr<AudioSettingsViewModel> model;
};

TEST_F(AudioSettingsOnPipeWire, TheSpeakersAreListedInNameOrderAndAChoiceIsStored) {
    // Devices arrive asynchronously; the lookups and the dereference below rely on this wait
    // having seen them.
    ASSERT_TRUE(runUntil([&] { return output("Sink 10") && output("sink 9") && output("test-sink"); }));
    const auto& devices = model->outputs().devices;
    EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end(),
                               [](const auto& a, const auto& b) { return core::localizedStandardLess(a.name, b.name); }));
    const auto nine = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.id == "sink 9"; });
    const auto ten = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.id == "Sink 10"; });
    // Numbers compare by value and case does not decide: 9 comes before 10. Plain byte order would
    // put "Sink 10" first, because 'S' sorts before 's'. Comparing the iterators compares
    // positions in the list.
    EXPECT_LT(nine, ten);

    model->selectOutput(*output("test-sink"));
    ASSERT_TRUE(runUntil([&] { return defaults->stringValue("fernhollow-audio.preferredOutputUID") == "test-sink"; }));
    ASSERT_TRUE(runUntil([&] { return model->outputs().selected && model->outputs().selected->id == "test-sink"; }));
    // Choosing nothing removes the stored key instead of saving an empty one, which is why the
    // wait asks contains.
    model->selectOutput(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !defaults->contains("fernhollow-audio.preferredOutputUID"); }));
}

TEST_F(AudioSettingsOnPipeWire, AVolumeWriteReachesTheNode) {
    ASSERT_TRUE(peer->setDefaultSink("test-sink"));
    ASSERT_TRUE(runUntil([&] { return model->hasOutputVolume(); }));
    // The change is wrapped in an editing start and end, as a slider drag would send it.
    model->volumeEditingChanged(true);
    model->changeOutputVolume(0.3);
    model->volumeEditingChanged(false);
    ASSERT_TRUE(runUntil([&] {
        // Reads the level from the engine's device manager, not the model, so an echo inside the
        // view model cannot satisfy the wait. The level is optional and is tested before it is
        // dereferenced.
        const auto volume = engine->deviceManager().volume(AudioPort::output);
        return volume.level && std::abs(*volume.level - 0.3F) < 0.01F;
    })) << peer->tool({"wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"}).value_or("?");
    ASSERT_TRUE(runUntil([&] { return std::abs(model->outputVolume() - 0.3) < 0.01; }));
}

TEST_F(AudioSettingsOnPipeWire, TheTestSoundIsHeardOnTheSinksMonitorAndThePlayerEndsStopped) {
    ASSERT_TRUE(peer->setDefaultSink("test-sink"));
    testsupport::TemporaryFolder folder("lumora-test-sound");
    const auto wav = folder / "heard.wav";
    // Recording starts before playback so the start of the sound is not lost. Within this test the
    // process id hides the fixture's analytics recorder of the same name.
    const pid_t recorder = peer->recordSink("test-sink", wav.string());
    ASSERT_GT(recorder, 0);

    using audioengine::PlayerState;
    std::vector<PlayerState> states;
    model->playTestSound();
    ASSERT_TRUE(runUntil([&] {
        const auto state = controller->testSound()->state();
        // Appends a state only when it differs from the last one, so the list holds the sampled
        // transitions. The empty check must come first, since back() on an empty vector is
        // undefined; the second wait can omit it because this one has stored a state.
        if (states.empty() || states.back() != state) states.push_back(state);
        return state == PlayerState::playing;
    }));
    ASSERT_TRUE(runUntil([&] {
        const auto state = controller->testSound()->state();
        if (states.back() != state) states.push_back(state);
        return state == PlayerState::stopped;
    }));
    EXPECT_NE(std::find(states.begin(), states.end(), PlayerState::playing), states.end());
    EXPECT_EQ(states.back(), PlayerState::stopped);
    // The recorder is stopped before its file is measured. A silent recording would have a peak of
    // zero.
    peer->stop(recorder);
    EXPECT_GT(lumora::testing::PipeWirePeer::levelsOf(wav.string()).peak, 1000);

    // Two presses in quick succession: the sound restarts and is stopped once it ends.
    model->playTestSound();
    model->playTestSound();
    // Waiting for playing first matters: the player is still stopped from the first run, so the
    // wait for stopped could otherwise succeed at once.
    ASSERT_TRUE(runUntil([&] { return controller->testSound()->state() == PlayerState::playing; }));
    ASSERT_TRUE(runUntil([&] { return controller->testSound()->state() == PlayerState::stopped; }));
}

TEST_F(AudioSettingsOnPipeWire, AMissingSoundFileIsLoggedAndNothingPlays) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto silent = AudioSettingsController::make(engine, "file:///nonexistent/lumora-test-sound.oga");
    silent->start();
    auto silentModel = silent->makeViewModel();
    silentModel->playTestSound();
    // The player's work is queued on the engine's worker in call order: once a
    // later job has run, the failed load and the play have run too.
    ck::runBlocking(engine->open().value());
    main->runUntilIdle();
    EXPECT_NE(silent->testSound()->state(), audioengine::PlayerState::finished);
    const auto lines = log->lines();
    // Exactly one line is expected, so the failed load must be reported and the play that follows
    // must not report it again.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("player file open failed player=test sound") != std::string::npos;
                            }),
              1);
    // TearDown knows only the fixture's own controller and model, so this pair is released and
    // drained here, while the engine and executor still exist.
    silentModel.reset();
    silent.reset();
    main->runUntilIdle();
}

}  // namespace
