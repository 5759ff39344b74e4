// The backend on in-memory hardware and units: what each apply realizes and
// reports, and how device notifications become scans and changes.
#include "AudioEngineBackendMacOS/AudioBackend.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Audio/InMemoryAudioUnit.h"
#include "Audio/ProcessTap.h"
#include "AudioUtils/SampleBufferView.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioThread.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Continuation.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "InMemoryMachine.h"

using namespace lumora::audioenginebackend;
using namespace lumora::platform::audio;
using namespace std::chrono_literals;
using lumora::audioenginebackend::testing::Machine;
using lumora::audioenginecore::AudioWorker;
using lumora::audioenginecore::BusKind;
using lumora::audioenginecore::CaptureAuthorization;
using lumora::audioenginecore::Consumer;
using lumora::audioenginecore::EngineEvent;
using lumora::concurrencykit::TestClock;
using lumora::fernhollowlogger::testing::ScopedCapturingLog;
namespace loggers = lumora::audioenginecore::loggers;

namespace {

constexpr AudioObjectID kMic = 10;
constexpr AudioObjectID kSpeaker = 20;

// Builds a backend whose surroundings are all under the test's control: devices come from machine,
// time moves when clock is advanced, and sleeps are counted instead of slept. Calls on the backend
// that change it go through onWorker, while its states are read straight from the test thread.
struct Fixture {
    Machine machine;
    std::shared_ptr<InMemoryAudioUnitProvider> units = std::make_shared<InMemoryAudioUnitProvider>();
    std::shared_ptr<InMemoryProcessTapProvider> taps = std::make_shared<InMemoryProcessTapProvider>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    AudioWorker worker{clock};
    std::shared_ptr<lumora::platform::UserDefaults> defaults = lumora::platform::makeInMemoryUserDefaults();
    std::shared_ptr<AudioBackend> backend;
    std::function<void()> wake;
    int sleeps = 0;

    Fixture(bool wakeObservable = true) {
        // The permission source is global to the process, so each fixture puts the default back in
        // case an earlier test left another one set.
        lumora::audioenginecore::setMicrophonePermissionSource(lumora::audioenginecore::defaultMicrophonePermissionSource());
        auto observeWake = [this, wakeObservable](std::function<void()> onWake, std::string& whyNot) -> std::shared_ptr<void> {
            // A null token together with a reason is how the observer says that wakes cannot be
            // watched.
            if (!wakeObservable) {
                whyNot = "no system bus";
                return nullptr;
            }
            // Kept so that a test can play the system and fire the wake itself. The non-null token
            // returned next stands for a successful registration.
            wake = std::move(onWake);
            return std::make_shared<int>(0);
        };
        // The sleep hook ignores the duration and just counts, so a wait that would time out ends
        // at once and its number of rounds can be checked.
        backend = AudioBackend::make({machine.hardware, units, defaults, taps, observeWake, [this](auto) { ++sleeps; }}, TapBlock(100ms),
                                     TapThread(std::make_shared<lumora::audioutils::AudioThread>("audio.tap")), loggers::engine(),
                                     worker);
    }
    // One input channel, and barred from being the default output, so it can serve the input side
    // alone. The speaker mirrors this with two outputs.
    void addMic() { machine.add({.id = kMic, .uid = "mic", .inputs = 1, .defaultOutput = false}); }
    void addSpeaker() { machine.add({.id = kSpeaker, .uid = "speaker", .outputs = 2, .defaultInput = false}); }
    // Runs body on the worker and blocks until it has finished, which makes captures by reference
    // valid. A result is handed back to the test thread by value.
    template <class F>
    auto onWorker(F&& body) {
        using R = decltype(body());
        if constexpr (std::is_void_v<R>) {
            lumora::concurrencykit::runBlocking(worker.perform(std::forward<F>(body)).value());
        } else {
            // The optional lets R be a type without a default constructor, since the value is
            // built in place when the job runs.
            std::optional<R> out;
            lumora::concurrencykit::runBlocking(worker.perform([&] { out.emplace(body()); }).value());
            return std::move(*out);
        }
    }
    ~Fixture() {
        // The backend is released on the worker rather than on the test thread. The empty job that
        // follows waits for anything the release queued there, before the worker itself is
        // destroyed.
        onWorker([&] { backend.reset(); });
        onWorker([] {});
    }
    // The error the apply threw, caught on the worker (the apply must throw).
    AudioError applyError(const Configuration& target, std::function<void(const Configuration&)> willStart = {}) {
        std::optional<AudioError> error;
        onWorker([&] {
            try {
                backend->apply(target, willStart);
            } catch (const AudioError& thrown) {
                error = thrown;
            }
        });
        EXPECT_TRUE(error) << "no AudioError thrown";
        // The fallback keeps the test running after a missing throw. The expectation above has
        // already failed by then, even where the fallback equals the error the caller hopes for.
        return error.value_or(AudioError::permissionDenied());
    }
    // The graph is left empty, so a test adds consumers itself for the buses it wants wired.
    Configuration target(BusMode input, BusMode output) const {
        Configuration configuration;
        configuration.input = input;
        configuration.output = output;
        return configuration;
    }
};

// With the input as the sole bus asked for, its failure is both thrown by the apply and kept in
// the bus state. The willStart callback still runs once, so a caller hears of the attempt even
// when it fails.
TEST(AudioBackend, InputWithoutADeviceFailsTheApplyWhenNothingElseRuns) {
    Fixture f;
    f.addSpeaker();
    int started = 0;
    const auto error = f.applyError(f.target(BusMode::active, BusMode::none), [&](auto&) { ++started; });
    EXPECT_EQ(error, AudioError::deviceUnavailable("input"));
    EXPECT_EQ(f.backend->busStates().at(BusKind::input).error, AudioError::deviceUnavailable("input"));
    EXPECT_EQ(started, 1);
}

// One bus failing is not enough to fail the apply. The result says what was realized, here input
// none and output active, and the reason for the difference stays in the state of the input bus.
TEST(AudioBackend, AMissingInputLeavesTheOutputRunning) {
    Fixture f;
    f.addSpeaker();
    const auto result = f.onWorker([&] { return f.backend->apply(f.target(BusMode::active, BusMode::active), {}); });
    EXPECT_EQ(result.input, BusMode::none);
    EXPECT_EQ(result.output, BusMode::active);
    const auto states = f.backend->busStates();
    EXPECT_EQ(states.at(BusKind::input).error, AudioError::deviceUnavailable("input"));
    EXPECT_TRUE(states.at(BusKind::output).isRunning);
    EXPECT_EQ(states.at(BusKind::output).device->id, "speaker");
    EXPECT_EQ(f.backend->rebuilds(BusKind::output), 1);
    // A single unit exists because the input failed for want of a device before a unit was made
    // for it.
    ASSERT_EQ(f.units->made().size(), 1U);
    EXPECT_EQ(f.units->made()[0]->calls().start, 1);
    // A tap bus without consumers has no entry at all, unlike the failed input, which has an entry
    // holding its error.
    EXPECT_FALSE(f.backend->busStates().contains(BusKind::process));

    // The same target again reuses the chain: no rebuild, no rebind line.
    ScopedCapturingLog log;
    f.onWorker([&] { f.backend->apply(f.target(BusMode::active, BusMode::active), {}); });
    EXPECT_EQ(f.backend->rebuilds(BusKind::output), 1);
    for (const auto& line : log->lines()) EXPECT_EQ(line.find("playback rebind"), std::string::npos) << line;
}

TEST(AudioBackend, DeniedMicrophoneIsStatedButNotThrownWhileTheOutputRuns) {
    Fixture f;
    f.addMic();
    f.addSpeaker();
    // The microphone is present here, so the denial alone is what keeps the input from running.
    lumora::audioenginecore::setMicrophonePermissionSource({[] { return CaptureAuthorization::denied; }, {}});
    const auto result = f.onWorker([&] { return f.backend->apply(f.target(BusMode::active, BusMode::active), {}); });
    EXPECT_EQ(result.input, BusMode::none);
    EXPECT_EQ(f.backend->busStates().at(BusKind::input).error, AudioError::permissionDenied());
    EXPECT_EQ(result.output, BusMode::active);
    // Put back for tests that do not build a Fixture, since the setting outlives this one.
    lumora::audioenginecore::setMicrophonePermissionSource(lumora::audioenginecore::defaultMicrophonePermissionSource());
}

TEST(AudioBackend, CapturesFromTheChosenMicrophoneIntoTheWiredConsumers) {
    Fixture f;
    f.addMic();
    std::atomic<int> blocks{0};
    // The counter is declared before the consumer and captured by reference. It is atomic because
    // a consumer block may run away from the test thread.
    auto consumer = std::make_shared<Consumer>("meter", std::nullopt, [&](const auto&) { ++blocks; });
    auto target = f.target(BusMode::active, BusMode::none);
    target.graph.buses[BusKind::input].consumers = {consumer};
    const auto result = f.onWorker([&] { return f.backend->apply(target, {}); });
    ASSERT_EQ(result.input, BusMode::active);
    const auto state = f.backend->busStates().at(BusKind::input);
    EXPECT_TRUE(state.isRunning);
    EXPECT_EQ(state.device->id, "mic");
    EXPECT_EQ(f.backend->sessionState().input->id, "mic");
    EXPECT_EQ(f.backend->sessionState().timing.sampleRate, 48000);
    ASSERT_EQ(f.units->made().size(), 1U);
    // The in-memory unit hands out these samples when its callback is run by hand. One callback of
    // 480 frames, which is 10 ms at 48 kHz, reaches the consumer before runCallback returns, so
    // the count can be read without waiting.
    f.units->made()[0]->setCapturedSamples({std::vector<float>(480, 0.5F)});
    EXPECT_EQ(f.units->made()[0]->runCallback(480, nullptr), kNoErr);
    EXPECT_EQ(blocks.load(), 1);
}

TEST(AudioBackend, APlaybackRenderLongerThanTheGraphAllowsIsSilence) {
    Fixture f;
    f.addSpeaker();
    f.onWorker([&] { f.backend->apply(f.target(BusMode::none, BusMode::active), {}); });
    ASSERT_EQ(f.units->made().size(), 1U);
    // Prefilled with ones so that silence written by the render can be told from a buffer left
    // alone. Each channel holds 20,000 floats of 4 bytes, hence the 80,000 bytes stated for each
    // buffer.
    std::vector<float> left(20'000, 1.0F), right(20'000, 1.0F);
    BufferListStorage storage(2);
    (*storage.list())[0] = {1, 80'000, left.data()};
    (*storage.list())[1] = {1, 80'000, right.data()};
    // 19,200 frames at 48 kHz is the most one render may ask.
    EXPECT_EQ(f.units->made()[0]->runCallback(19'201, storage.list()), kNoErr);
    // The over-long request of 19,201 frames still returns kNoErr, but the first sample has gone
    // from 1 to 0.
    EXPECT_EQ(left[0], 0.0F);
    // A length within the limit does not help when there is no buffer list to fill: that gets a
    // status of its own.
    EXPECT_EQ(f.units->made()[0]->runCallback(480, nullptr), kNoBufferListStatus);
}

// Follows notifications through the delay that gathers them. The first one sets a timer on the
// test clock, the rest of the burst join it, and the scan runs when it fires 16 ms later. An event
// is queued just when the scan finds a difference.
TEST(AudioBackend, ABurstOfDeviceNotificationsGivesOneScan) {
    Fixture f;
    f.addMic();
    f.addSpeaker();
    f.machine.setDefaults(kMic, kSpeaker);
    f.onWorker([&] { f.backend->startObserving(); });
    f.onWorker([&] { f.backend->startObserving(); });  // once only
    ScopedCapturingLog log;
    for (int i = 0; i < 10; ++i) f.machine.hardware->notify(kSystemObjectID, {kPropertyDefaultOutputDevice});
    // Two empty jobs, because the handling of a notification may itself queue a further job on the
    // worker. The same pairs below drain the scan.
    f.onWorker([] {});
    f.onWorker([] {});
    // Ten notifications have left one timer, not ten.
    EXPECT_EQ(f.clock->pendingTimers(), 1U);
    // At 15 ms nothing has been logged yet, and the extra millisecond below brings the total to 16
    // and lets the scan run. Together the two steps pin the delay exactly.
    f.clock->advance(15ms);
    f.onWorker([] {});
    EXPECT_EQ(log->count(lumora::fernhollowlogger::LogLevel::info), 0U);
    f.clock->advance(1ms);
    f.onWorker([] {});
    f.onWorker([] {});
    const auto lines = log->lines();
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("devices scanned") != std::string::npos; }), 1);
    EXPECT_EQ(f.backend->pendingEvents(), 0U);  // nothing changed

    // The speaker goes: a changed list always reports a change, and the list follows.
    f.machine.unplug(kSpeaker);
    // Unplugging changes the machine, but the test sends the notification itself, and the backend
    // looks again because of it.
    f.machine.hardware->notify(kSystemObjectID, {kPropertyDevices});
    f.onWorker([] {});
    f.onWorker([] {});
    ASSERT_EQ(f.clock->pendingTimers(), 1U);
    f.clock->advance(16ms);
    f.onWorker([] {});
    f.onWorker([] {});
    EXPECT_EQ(f.backend->pendingEvents(), 1U);
    EXPECT_TRUE(f.backend->devices()->value().outputs.empty());
}

// With the aggregate option on, input and output run on one combined device, and the session
// reports it under the names of both members, output first. Applying the same target again must
// keep that device, since a new one would interrupt both buses.
TEST(AudioBackend, ThePairedDeviceNamesBothMembersAndIsKeptForTheSamePair) {
    Fixture f;
    f.addMic();
    f.addSpeaker();
    auto target = f.target(BusMode::active, BusMode::active);
    target.session.isAggregateDeviceEnabled = true;
    ScopedCapturingLog log;
    f.onWorker([&] { f.backend->apply(target, {}); });
    const auto first = f.backend->sessionState().aggregateDevice;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Device speaker + Device mic");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the id is left open.
    EXPECT_EQ(first->id.rfind("com.lumora.audio-engine.aggregate.", 0), 0U);
    // The bus goes on naming its own member, not the combined device it runs through.
    EXPECT_EQ(f.backend->busStates().at(BusKind::input).device->id, "mic");
    const auto lines = log->lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) {
        return l.find("aggregate streams ready device=Device speaker + Device mic iterations=1") != std::string::npos;
    }));
    f.onWorker([&] { f.backend->apply(target, {}); });
    // The whole device is compared, id included, so a pair that was torn down and made again under
    // a new id would show here.
    EXPECT_EQ(f.backend->sessionState().aggregateDevice, first);
    EXPECT_EQ(f.backend->rebuilds(BusKind::input), 1);

    // Turning the option off while both buses stay active has to drop the pair from the session.
    target.session.isAggregateDeviceEnabled = false;
    f.onWorker([&] { f.backend->apply(target, {}); });
    EXPECT_FALSE(f.backend->sessionState().aggregateDevice);
}

// The pair is made, but the streams of one member do not appear. The backend checks, sleeps and
// checks again until it gives up, then fails under the name of the pair and leaves no aggregate in
// the session.
TEST(AudioBackend, APairWhoseMemberHasNoStreamsFailsAfterTwentyFiveChecks) {
    Fixture f;
    f.addMic();
    f.addSpeaker();
    // Observing first makes the backend list the speaker while it still has streams, so the device
    // is chosen and the failure comes later, at the pair.
    f.onWorker([&] { f.backend->startObserving(); });
    // Its streams go after the scan that listed it.
    f.machine.hardware->defineStreamConfiguration(kSpeaker, kScopeOutput, {});
    auto target = f.target(BusMode::active, BusMode::active);
    target.session.isAggregateDeviceEnabled = true;
    ScopedCapturingLog log;
    const auto error = f.applyError(target);
    EXPECT_EQ(error, AudioError::deviceUnavailable("Device speaker + Device mic"));
    // The counted sleeps take no real time. Spread over the 500 ms named in the log line, 25 of
    // them come to 20 ms each.
    EXPECT_EQ(f.sleeps, 25);
    EXPECT_FALSE(f.backend->sessionState().aggregateDevice);
    const auto lines = log->lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) {
        return l.find("aggregate streams missing device=Device speaker + Device mic timeout=500ms") != std::string::npos;
    }));
}

// No device changes in this test, yet the wake queues an event. This differs from a notification,
// whose scan stays quiet when it finds the same devices.
TEST(AudioBackend, AWakeAlwaysReportsAChange) {
    Fixture f;
    f.addSpeaker();
    f.onWorker([&] { f.backend->startObserving(); });
    ASSERT_TRUE(f.wake);
    ScopedCapturingLog log;
    f.wake();
    // The wake is fired from the test thread, so the event is looked for after a job that runs
    // behind its handling.
    f.onWorker([] {});
    EXPECT_EQ(f.backend->pendingEvents(), 1U);
    EXPECT_EQ(log->count(lumora::fernhollowlogger::LogLevel::info), 1U);

    // A second backend whose observer refuses with a reason. Observing still succeeds, and the
    // reason ends up in the log text.
    Fixture deaf(false);
    ScopedCapturingLog failures;
    deaf.onWorker([&] { deaf.backend->startObserving(); });
    // No error: the power events name the missing bus as a warning.
    EXPECT_EQ(failures->count(lumora::fernhollowlogger::LogLevel::error), 0U);
    const auto lines = failures->lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) {
        return l.find("devices are not checked again after a wake: no system bus") != std::string::npos;
    }));
}

TEST(AudioBackend, SelectingStoresThePreferenceAndReportsEachTime) {
    Fixture f;
    f.addMic();
    const AudioDevice usb{"usb-mic", "USB Mic", AudioDevice::Kind::usb, false};
    // Both selections name the same device, and each queues its own event: the backend does not
    // compare the new choice with the old one.
    f.onWorker([&] {
        f.backend->select(usb, AudioPort::input);
        f.backend->select(usb, AudioPort::input);
    });
    EXPECT_EQ(f.backend->pendingEvents(), 2U);
    // Published as given, though no such device is present, until the next apply.
    EXPECT_EQ(f.backend->devices()->value().preferredInput, usb);
    // The stored form is the device id alone.
    EXPECT_EQ(f.defaults->stringValue(DevicePreferences::inputKey), "usb-mic");
    // The apply looks the preference up among the devices present. No usb-mic exists, so the
    // published preference becomes empty and the session takes the mic.
    f.onWorker([&] { f.backend->apply(f.target(BusMode::dormant, BusMode::none), {}); });
    EXPECT_FALSE(f.backend->devices()->value().preferredInput);
    EXPECT_EQ(f.backend->sessionState().input->id, "mic");
    // Selecting nothing removes the stored key rather than writing an empty value.
    f.onWorker([&] { f.backend->select(std::nullopt, AudioPort::input); });
    EXPECT_FALSE(f.defaults->object(DevicePreferences::inputKey));
}

TEST(AudioBackend, VolumeIsReadFollowedAndWritten) {
    Fixture f;
    f.addSpeaker();
    // The volume property is defined on the speaker's output scope only, so the input port, with
    // no device chosen, reports a default DeviceVolume.
    f.machine.hardware->define(kSpeaker, {kPropertyVolumeScalar, kScopeOutput, 0}, 0.5F);
    f.onWorker([&] { f.backend->apply(f.target(BusMode::none, BusMode::dormant), {}); });
    EXPECT_EQ(f.backend->volume(AudioPort::output)->value(), (DeviceVolume{0.5F, true}));
    EXPECT_EQ(f.backend->volume(AudioPort::input)->value(), DeviceVolume{});
    // A level above full scale is limited on the way in: 2.0 is written and 1.0 is read back.
    f.onWorker([&] { f.backend->setVolume(2.0F, AudioPort::output); });
    // The new level is published after the write has come back as a change, so the worker gets two
    // turns before the value is read.
    f.onWorker([] {});
    f.onWorker([] {});
    EXPECT_EQ(f.backend->volume(AudioPort::output)->value().level, 1.0F);
}

// Takes a loopback bus through its life: made with its tap, fed one block, kept over an identical
// apply, and dropped with the tap once its consumers are gone.
TEST(AudioBackend, LoopbackBusesRunOnTheirTapsAndAreReusedWhileTheirConsumersStay) {
    Fixture f;
    f.addSpeaker();
    std::atomic<int> blocks{0};
    std::atomic<float> last{0};
    auto consumer = std::make_shared<Consumer>("tap", std::nullopt, [&](const lumora::audioutils::SampleBufferView& view) {
        last = static_cast<const float*>((*view.list)[0].data)[0];
        ++blocks;
    });
    auto target = f.target(BusMode::none, BusMode::active);
    target.graph.buses[BusKind::loopback].consumers = {consumer};
    // The bus volume scales what consumers receive, so a delivered sample of 0.8 arrives as 0.8 ×
    // 0.5 = 0.4.
    target.graph.buses[BusKind::loopback].volume = 0.5F;
    f.onWorker([&] { f.backend->apply(target, {}); });
    auto states = f.backend->busStates();
    ASSERT_TRUE(states.contains(BusKind::loopback));
    const auto& loopback = states.at(BusKind::loopback);
    EXPECT_TRUE(loopback.isRunning);
    EXPECT_EQ(loopback.device->id, "fernhollow-audio.loopback");
    EXPECT_EQ(loopback.device->name, "System Audio");
    EXPECT_EQ(loopback.hardwareBufferFrames, 480);
    EXPECT_FALSE(states.contains(BusKind::process));
    ASSERT_EQ(f.taps->made.size(), 1U);
    std::vector<float> samples(480, 0.8F);
    AudioBuffer buffer{1, 480 * 4, samples.data()};
    // Delivery runs the consumer before it returns, so both values can be read right away.
    f.taps->made[0]->deliver(BufferList{1, &buffer}, AudioTimeStamp{});
    EXPECT_EQ(blocks.load(), 1);
    EXPECT_FLOAT_EQ(last.load(), 0.4F);

    f.onWorker([&] { f.backend->apply(target, {}); });
    // Made once and started once: the second apply neither replaced the tap nor restarted it.
    EXPECT_EQ(f.taps->made.size(), 1U);
    EXPECT_EQ(f.taps->made[0]->starts, 1);
    EXPECT_EQ(f.backend->rebuilds(BusKind::loopback), 1);

    // Without endpoints the bus goes, and its tap with it.
    f.onWorker([&] { f.backend->apply(f.target(BusMode::none, BusMode::active), {}); });
    EXPECT_FALSE(f.backend->busStates().contains(BusKind::loopback));
    // The provider keeps a weak reference to each tap, and its expiry shows that no owner is left.
    EXPECT_TRUE(f.taps->lifetimes[0].expired());
}

// A tap that cannot be made costs its own bus and nothing else. The output keeps running, and the
// bus state holds an error chosen by what went wrong: a refusal becomes a permission error,
// another status is passed on as a system error, and a tap without a sample rate counts as an
// unavailable device.
TEST(AudioBackend, TapsThatCannotBeMadeAreStatedWithoutFailingTheApply) {
    struct Case {
        OSStatus status;
        double rate;
        AudioError expected;
    };
    const Case cases[] = {
        {kIllegalOperationStatus, 48000, AudioError::permissionDenied()},
        {-5, 48000, AudioError::system(AudioError::Operation::device, -5)},
        {kNoErr, 0, AudioError::deviceUnavailable("Lumora Process Audio")},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.addSpeaker();
        f.taps->status = c.status;
        // The rate matters in the last case, where creation succeeds but reports 0 Hz.
        f.taps->sampleRate = c.rate;
        auto target = f.target(BusMode::none, BusMode::active);
        target.graph.buses[BusKind::process].consumers = {std::make_shared<Consumer>("tap", std::nullopt, [](const auto&) {})};
        const auto result = f.onWorker([&] { return f.backend->apply(target, {}); });
        EXPECT_EQ(result.output, BusMode::active);
        const auto state = f.backend->busStates().at(BusKind::process);
        EXPECT_EQ(state.error, c.expected);
        EXPECT_FALSE(state.isRunning);
        EXPECT_FALSE(state.device);
        // In the third case a tap was really made, so it has to be released again. Where creation
        // failed there may be nothing to loop over.
        for (const auto& alive : f.taps->lifetimes) EXPECT_TRUE(alive.expired());
    }
}

}  // namespace
