/*
 * Turns a requested `Configuration` into capture, playback and loopback chains, and follows
 * changes of devices, volumes and the audio server. `apply` resolves the devices, writes the
 * session's preferences to them, builds or reuses the chains, starts them and stores the resulting
 * session and bus states. Hardware listeners do no work in their callbacks: they submit jobs to
 * the worker, which reach the backend through a weak pointer. Device notifications are gathered
 * into one delayed scan that reports a change as an event. A bus that fails keeps the error in its
 * own state, so the others can go on.
 */
#include "AudioEngineBackendMacOS/AudioBackend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "AudioEngineBackendMacOS/AudioBackend+Devices.h"
#include "AudioEngineCore/EngineModel.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/UUID.h"

namespace lumora::audioenginebackend {

namespace pa = platform::audio;
using audioenginecore::AudioWorker;
using audioenginecore::Duration;
using audioenginecore::EngineEvent;
using audioenginecore::MicrophonePermission;
using audioutils::AudioObject;

namespace {

std::optional<Duration> seconds(double value) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

std::string logDevice(const std::optional<HardwareDevice>& device) {
    return device ? audioenginecore::LogValue::device(device->device) : std::string("-");
}

}  // namespace

// The backend has to be owned by a `shared_ptr`, since its listeners and delayed jobs are built on
// `weak_from_this`. That pointer is still empty inside the constructor, and observation starts
// with the first `apply` instead.
std::shared_ptr<AudioBackend> AudioBackend::make(Platform platform, TapBlock tapBlock, TapThread tapThread,
                                                 const fernhollowlogger::Logger& logger, AudioWorker& worker) {
    return std::shared_ptr<AudioBackend>(
        new AudioBackend(std::move(platform), tapBlock, std::move(tapThread), logger, worker));
}

AudioBackend::AudioBackend(Platform platform, TapBlock tapBlock, TapThread tapThread,
                           const fernhollowlogger::Logger& logger, AudioWorker& worker)
    : platform_(std::move(platform)), tapBlock_(tapBlock), tapThread_(std::move(tapThread)), logger_(logger),
      worker_(worker), preferences_(platform_.defaults),
      publishedDevices_(concurrencykit::Shared<DeviceState>::make({})),
      inputVolume_(concurrencykit::Shared<DeviceVolume>::make({})),
      outputVolume_(concurrencykit::Shared<DeviceVolume>::make({})), catalog_(platform_.hardware) {
    auto pair = concurrencykit::makeStream<EngineEventValue>();
    events_.emplace(std::move(pair.stream));
    continuation_ = pair.continuation;
    // Input and output have an entry from the start, while process and loopback gain one when
    // `apply` finds them wired, so a lookup of those two may find nothing.
    buses_[BusKind::input] = {};
    buses_[BusKind::output] = {};
}

AudioBackend::~AudioBackend() {
    // A scan still waiting is cancelled first; one that runs anyway finds its weak pointer expired
    // and does nothing.
    if (deviceScan_) deviceScan_->cancel();
    wakeListener_.reset();
    // The chains go to the worker with the job: it runs after this object is gone.
    auto capture = std::shared_ptr<CaptureChain>(std::move(capture_));
    auto playback = std::shared_ptr<PlaybackChain>(std::move(playback_));
    auto process = std::shared_ptr<LoopbackChain>(std::move(processChain_));
    auto loopback = std::shared_ptr<LoopbackChain>(std::move(loopbackChain_));
    if (capture || playback || process || loopback) {
        // The shared pointers make the captures copyable. The chains were built with references to
        // what `platform_` points to, so the job carries its own copy of it alongside them.
        worker_.submit([capture, playback, process, loopback, platform = platform_] {
            if (capture) capture->stop();
            if (playback) playback->release();
            if (process) process->release();
            if (loopback) loopback->release();
        });
    }
    for (auto* which : {&input_, &output_}) {
        if (which->volumeListener) (*which->volumeListener)();
        if (which->formatListener) (*which->formatListener)();
    }
    if (catalogListener_) (*catalogListener_)();
}

concurrencykit::AsyncStream<EngineEventValue> AudioBackend::events() {
    // The stream is moved out and `events_` left empty, so it can be taken once; the precondition
    // for calling this is that nobody has done so yet.
    auto stream = std::move(*events_);
    events_.reset();
    return stream;
}

int AudioBackend::rebuilds(BusKind bus) const {
    // A lookup with `find` leaves the map untouched, and a bus whose chain was never built counts
    // as 0.
    auto found = chainRebuilds_.find(bus);
    return found == chainRebuilds_.end() ? 0 : found->second;
}

std::optional<audioenginecore::TapStreamStatistics> AudioBackend::tapStreamStatistics(BusKind bus) const {
    // Statistics live in the chain, so a bus without one gives an empty result. A dormant input is
    // such a case, because `configureInput` drops its chain, whereas a dormant output may still
    // have one.
    if (bus == BusKind::input && capture_) return capture_->bus().stream().statistics();
    if (bus == BusKind::output && playback_) return playback_->bus().stream().statistics();
    if (bus == BusKind::process && processChain_) return processChain_->bus().stream().statistics();
    if (bus == BusKind::loopback && loopbackChain_) return loopbackChain_->bus().stream().statistics();
    return std::nullopt;
}

// Devices

std::optional<AudioDevice> AudioBackend::published(AudioPort which) const {
    const auto& device = which == AudioPort::input ? input_.device : output_.device;
    if (!device) return std::nullopt;
    auto out = device->device;
    // The flag is worked out at each call, because the system default can move to another device
    // while the chosen one stays the same.
    out.isDefault = catalog_.defaultDevice(which) == device->id;
    return out;
}

void AudioBackend::resolveDevices() {
    for (auto which : {AudioPort::input, AudioPort::output}) {
        auto& record = port(which);
        const auto* chosen = catalog_.choose(which, preferences_.preferred(which));
        std::optional<HardwareDevice> next = chosen ? std::optional(*chosen) : std::nullopt;
        // A device that appears, disappears or has another id counts as changed: none to 41 and 41
        // to 57 renew the listeners, 41 to 41 does not. In the last case the record still takes
        // the newly read details.
        const bool changed = next.has_value() != record.device.has_value() || (next && next->id != record.device->id);
        record.device = std::move(next);
        if (changed) renewListeners(which);
    }
}

void AudioBackend::renewListeners(AudioPort which) {
    auto& record = port(which);
    if (record.volumeListener) (*record.volumeListener)();
    if (record.formatListener) (*record.formatListener)();
    record.volumeListener.reset();
    record.formatListener.reset();
    // The volume is refreshed before the return below, so losing the device also clears the
    // published volume.
    refreshVolume(which);
    if (!record.device) return;
    const auto id = record.device->id;
    const AudioProperties device(platform_.hardware, AudioObject{id});
    const auto scope = which == AudioPort::input ? pa::kScopeInput : pa::kScopeOutput;
    // The callbacks hold the backend weakly and the worker by reference. One that fires while the
    // backend is going away still submits its job, which then finds nobody to serve; the worker
    // therefore has to outlive the listeners.
    std::weak_ptr<AudioBackend> weak = weak_from_this();
    try {
        record.volumeListener = device.observeVolume(scope, [weak, which, &worker = worker_](auto, auto) {
            worker.submit([weak, which] {
                if (auto self = weak.lock()) self->refreshVolume(which);
            });
        });
    } catch (const AudioPropertyError& error) {
        logger_.error([&] {
            return fmt::format("volume observation failed device={} port={} error={}", id, toString(which),
                               error.description());
        });
    }
    // This is tried even when the volume could not be observed, so a device without a usable
    // volume is still followed for rate and stream layout.
    try {
        record.formatListener = device.observe(
            std::vector<AudioProperties::Address>{{pa::kPropertyNominalSampleRate, pa::kScopeGlobal, pa::kElementMain},
                                                  {pa::kPropertyStreamConfiguration, scope, pa::kElementMain}},
            nullptr, [weak, which, &worker = worker_](auto, auto) {
                worker.submit([weak, which] {
                    auto self = weak.lock();
                    if (!self) return;
                    self->logger_.info([&] { return fmt::format("device format changed port={}", toString(which)); });
                    // A rate change and a layout change may arrive together, and the delayed scan
                    // answers both at once.
                    self->scheduleDeviceScan();
                });
            });
    } catch (const AudioPropertyError& error) {
        logger_.error([&] {
            return fmt::format("format observation failed device={} port={} error={}", id, toString(which),
                               error.description());
        });
    }
}

void AudioBackend::publishDevices() {
    publishedDevices_->setValue(
        catalog_.deviceState(preferences_.preferred(AudioPort::input), preferences_.preferred(AudioPort::output)));
}

void AudioBackend::refreshVolume(AudioPort which) {
    auto& shared = which == AudioPort::input ? inputVolume_ : outputVolume_;
    const auto& device = port(which).device;
    // Without a device the published volume goes back to its default value, so readers don't keep
    // the level of a device that left.
    if (!device) {
        shared->setValue({});
        return;
    }
    const AudioProperties properties(platform_.hardware, AudioObject{device->id});
    const auto scope = which == AudioPort::input ? pa::kScopeInput : pa::kScopeOutput;
    // Level and settable flag are read independently, and whichever fails keeps its default while
    // the other is still published.
    DeviceVolume volume;
    try {
        volume.level = properties.volume(scope);
    } catch (const AudioPropertyError& error) {
        logger_.error([&] {
            return fmt::format("volume read failed device={} port={} error={}", device->id, toString(which),
                               error.description());
        });
    }
    try {
        volume.isSettable = properties.isVolumeSettable(scope);
    } catch (const AudioPropertyError& error) {
        logger_.error([&] {
            return fmt::format("volume settable query failed device={} port={} error={}", device->id, toString(which),
                               error.description());
        });
    }
    shared->setValue(volume);
}

void AudioBackend::select(std::optional<AudioDevice> device, AudioPort which) {
    preferences_.setPreferred(device, which);
    // The published state is edited instead of rebuilt from the catalog, so its other fields stay
    // as they were. No chain is touched here: the choice takes effect when devices are next
    // resolved, in `apply` or a scan.
    auto state = publishedDevices_->value();
    (which == AudioPort::input ? state.preferredInput : state.preferredOutput) = device;
    publishedDevices_->setValue(std::move(state));
    continuation_.yield(EngineEventValue{EngineEvent::changed, std::nullopt});
}

void AudioBackend::setVolume(float level, AudioPort which) {
    const auto& device = port(which).device;
    if (!device) return;
    try {
        // The published volume is not updated here; it follows when the device's volume listener
        // fires and runs `refreshVolume`.
        AudioProperties(platform_.hardware, AudioObject{device->id})
            .setVolume(level, which == AudioPort::input ? pa::kScopeInput : pa::kScopeOutput);
    } catch (const AudioPropertyError& error) {
        logger_.error([&] {
            return fmt::format("volume write failed device={} port={} error={}", device->id, toString(which),
                               error.description());
        });
    }
}

// Observation

void AudioBackend::startObserving() {
    if (observing_) return;
    // The flag is set before the work, so later calls return at once even if one of the listeners
    // below could not be installed.
    observing_ = true;
    // The catalog has to be filled before `resolveDevices` can choose from it, and the choice made
    // before the state is published.
    catalog_.refresh(sessionConfiguration_);
    resolveDevices();
    publishDevices();
    if (catalogListener_) (*catalogListener_)();
    catalogListener_.reset();
    std::weak_ptr<AudioBackend> weak = weak_from_this();
    try {
        // The device list, both defaults and the server's running state share one callback; the
        // scan finds out by itself which of them moved.
        catalogListener_ = AudioProperties(platform_.hardware, AudioObject::system())
                               .observe({pa::kPropertyDevices, pa::kPropertyDefaultInputDevice,
                                         pa::kPropertyDefaultOutputDevice, pa::kPropertyServiceRunning},
                                        pa::kScopeGlobal, pa::kElementMain, nullptr,
                                        [weak, &worker = worker_](auto, auto) {
                                            worker.submit([weak] {
                                                if (auto self = weak.lock()) self->scheduleDeviceScan();
                                            });
                                        });
    } catch (const AudioPropertyError& error) {
        logger_.error([&] { return "device observation failed error=" + error.description(); });
    }
    // Wake observation is optional: a platform may offer none, and one that does can still fail,
    // leaving its reason in `whyNot` for the log.
    if (platform_.observeWake) {
        std::string whyNot;
        wakeListener_ = platform_.observeWake(
            [weak, &worker = worker_] {
                worker.submit([weak] {
                    auto self = weak.lock();
                    if (!self) return;
                    self->logger_.info([] { return std::string("system wake"); });
                    // The change is reported without a scan, because a scan stays silent when the
                    // devices look the same as before.
                    self->continuation_.yield(EngineEventValue{EngineEvent::changed, std::nullopt});
                });
            },
            whyNot);
        // The power events name the missing bus once, as a warning.
        if (!wakeListener_) logger_.info([&] { return "devices are not checked again after a wake: " + whyNot; });
    }
}

void AudioBackend::scheduleDeviceScan() {
    // Each request replaces the one still waiting, so a burst ends in a single scan 16 ms after
    // its last notification: requests at 0, 5 and 12 ms give one scan at about 28 ms.
    if (deviceScan_) deviceScan_->cancel();
    std::weak_ptr<AudioBackend> weak = weak_from_this();
    deviceScan_ = worker_.submit(std::chrono::milliseconds(16), [weak] {
        if (auto self = weak.lock()) self->scanDevices();
    });
}

void AudioBackend::followServer() {
    // The server counts as running unless the property says otherwise, so a system without the
    // property, or a failed read, does not tear the chains down.
    bool running = true;
    if (platform_.hardware->hasProperty(pa::kSystemObjectID, {pa::kPropertyServiceRunning})) {
        try {
            running = AudioProperties(platform_.hardware, AudioObject::system()).value<std::uint32_t>(pa::kPropertyServiceRunning) != 0;
        } catch (const AudioPropertyError& error) {
            logPropertyReadFailure(pa::kSystemObjectID, error);
        }
    }
    // Only a transition goes further; repeated scans in the same state neither release anything
    // nor send events.
    if (running == isServerRunning_) return;
    isServerRunning_ = running;
    if (running) {
        logger_.info([] { return std::string("audio server back: the buses are made again"); });
        // Nothing is rebuilt here. The buses keep the errors set when the server was lost until
        // the next `apply` replaces their states.
        continuation_.yield(EngineEventValue{EngineEvent::reset, std::nullopt});
        return;
    }
    // Its streams went with it: nothing is left to stop, only to let go of.
    stopInput();
    releaseOutput();
    for (auto* chain : {&processChain_, &loopbackChain_}) {
        if (*chain) (*chain)->release();
        chain->reset();
    }
    aggregateDevice_.reset();
    // Input and output both get a fresh state holding just the error, even if one of them was off,
    // while the process and loopback entries are removed altogether.
    for (const auto& [kind, name] : {std::pair{BusKind::input, "input"}, std::pair{BusKind::output, "output"}}) {
        BusState state;
        state.error = AudioError::deviceUnavailable(name);
        state.refreshDerivedFlags();
        buses_[kind] = std::move(state);
    }
    buses_.erase(BusKind::process);
    buses_.erase(BusKind::loopback);
    logger_.info([] { return std::string("audio server lost: the buses wait for it to come back"); });
    continuation_.yield(EngineEventValue{EngineEvent::paused, audioenginecore::EnginePauseReason::mediaServicesLost});
}

void AudioBackend::scanDevices() {
    // The handle belongs to the job now running, so it is dropped before anything can schedule
    // another scan and try to cancel it.
    deviceScan_.reset();
    // A lost server is dealt with first, so chains on its dead streams are gone before the devices
    // are read again.
    followServer();
    const bool list = catalog_.refresh(sessionConfiguration_);
    // `refresh` updates the catalog but not the chosen devices, so the copies taken here still
    // hold the choice from before this scan.
    const auto before = std::pair(input_.device, output_.device);
    resolveDevices();
    publishDevices();
    // Whole devices are compared here, not just ids as in `resolveDevices`, so a difference in the
    // details of the same device can count as a change too.
    const bool changed = list || before.first != input_.device || before.second != output_.device;
    logger_.info([&] {
        return fmt::format("devices scanned changed={} list={} input={} output={}", changed, list,
                           logDevice(input_.device), logDevice(output_.device));
    });
    if (changed) continuation_.yield(EngineEventValue{EngineEvent::changed, std::nullopt});
}

// Apply

std::optional<HardwareDevice> AudioBackend::configured(const HardwareDevice& device) {
    const AudioProperties properties(platform_.hardware, AudioObject{device.id});
    configureDevice(properties, sessionConfiguration_);
    // The device is read again after the write, because `configureDevice` only logs a refusal. The
    // chains are thus built for the rate and buffer size actually in force, not those asked for.
    return HardwareDevice::read(*platform_.hardware, device.id, device.device, sessionConfiguration_);
}

// Nothing here asks the hardware to create a device: the aggregate is a record with a fresh UID
// that names the pair, and the chains open the member devices themselves. The same pair in the
// same roles keeps its record and its chains.
void AudioBackend::ensurePairedAggregate(const HardwareDevice& input, const HardwareDevice& output) {
    if (aggregateDevice_ && aggregateDevice_->inputUID == input.device.id && aggregateDevice_->outputUID == output.device.id)
        return;
    // A new pair: the chains on the old one go.
    stopInput();
    releaseOutput();
    aggregateDevice_.reset();
    AggregateDevice made{{std::string(kAggregateUIDPrefix) + platform::makeUUIDString(),
                          output.device.name + " + " + input.device.name, AudioDevice::Kind::virtualDevice, false},
                         input.device.id,
                         output.device.id};
    // A failed read counts as no channels, so the loop below treats it as "not ready yet" and
    // tries again.
    auto channels = [&](AudioObjectID id, std::uint32_t scope) -> std::uint32_t {
        try {
            return AudioProperties(platform_.hardware, AudioObject{id}).channelCount(scope);
        } catch (const AudioPropertyError& error) {
            logStreamConfigurationReadFailure(id, error);
            return 0;
        }
    };
    // 25 attempts with 20 ms after each make the 500 ms named in the log, spent blocking the
    // calling thread. The record is stored once both sides have channels, so a timeout leaves no
    // pair behind and the next `apply` starts over.
    for (int attempt = 1; attempt <= 25; ++attempt) {
        if (channels(input.id, pa::kScopeInput) > 0 && channels(output.id, pa::kScopeOutput) > 0) {
            logger_.info([&] {
                return fmt::format("aggregate streams ready device={} iterations={}", made.device.name, attempt);
            });
            aggregateDevice_ = std::move(made);
            return;
        }
        if (platform_.sleep)
            platform_.sleep(std::chrono::milliseconds(20));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    logger_.error([&] { return fmt::format("aggregate streams missing device={} timeout=500ms", made.device.name); });
    throw AudioError::deviceUnavailable(made.device.name);
}

void AudioBackend::destroyPairedAggregate() noexcept {
    // Without a pair this returns at once, which lets an ordinary `apply` keep its chains for
    // reuse; leaving a pair drops both.
    if (!aggregateDevice_) return;
    stopInput();
    releaseOutput();
    aggregateDevice_.reset();
}

AudioBackend::Transport AudioBackend::makeTransport(const Configuration& target) {
    Transport transport;
    // Pairing needs two different devices with neither bus off. If both ports resolve to one
    // device, say id 41 twice, it is opened without an aggregate.
    const bool paired = target.session.isAggregateDeviceEnabled && target.input != BusMode::none &&
                        target.output != BusMode::none && input_.device && output_.device &&
                        input_.device->id != output_.device->id;
    if (paired) {
        // The server keeps both devices on one clock: each port still opens its own member.
        transport.input = configured(*input_.device);
        transport.output = configured(*output_.device);
        try {
            ensurePairedAggregate(*transport.input, *transport.output);
        } catch (const AudioError& error) {
            // The error is kept for `apply` to record, and the empty transport makes
            // `configureInput` and `configureOutput` treat their devices as unavailable.
            pendingError_ = error;
            return {};
        }
        return transport;
    }
    // An earlier pair is given up before the devices are configured on their own, so its chains
    // are not running while rate and buffer size change.
    destroyPairedAggregate();
    if (target.input != BusMode::none && input_.device) transport.input = configured(*input_.device);
    if (target.output != BusMode::none && output_.device) transport.output = configured(*output_.device);
    return transport;
}

void AudioBackend::stopInput() noexcept {
    if (capture_) capture_->stop();
    capture_.reset();
}

void AudioBackend::releaseOutput() noexcept {
    if (playback_) playback_->release();
    playback_.reset();
}

void AudioBackend::configureInput(Configuration& result, const Transport& transport,
                                  std::map<BusKind, BusState>& states, ApplyErrors& errors) {
    const auto wiring = result.graph.wiring(BusKind::input);
    BusState state;
    state.device = published(AudioPort::input);
    if (input_.device) state.format = input_.device->format(AudioPort::input);
    if (result.input == BusMode::none) {
        stopInput();
    } else if (audioenginecore::microphonepermission::current() == MicrophonePermission::denied) {
        // Denied permission is written to the bus state but not to `errors`, so on its own it
        // switches the input off without making `apply` throw.
        stopInput();
        state.error = AudioError::permissionDenied();
        result.input = BusMode::none;
    } else if (!transport.input) {
        stopInput();
        state.error = AudioError::deviceUnavailable("input");
        errors.record(*state.error);
        result.input = BusMode::none;
    } else {
        const auto& device = *transport.input;
        // `published` is based on the resolved device, and the transport's device fills in if that
        // gave nothing.
        if (!state.device) state.device = device.device;
        state.format = device.format(AudioPort::input);
        state.hardwareBufferFrames = static_cast<int>(device.bufferFrames);
        // A dormant input still reports its device, format and buffer size but holds no chain, so
        // waking it builds a new one.
        if (result.input == BusMode::dormant) {
            stopInput();
        } else {
            try {
                // A chain is reused only for a matching device and set of consumers. Otherwise the
                // old one is stopped before the new one opens, so the two never hold the device
                // together.
                if (!capture_ || !capture_->matches(device, wiring.consumers)) {
                    stopInput();
                    capture_ = std::make_unique<CaptureChain>(device, wiring.consumers, wiring.taps, tapBlock_,
                                                              tapThread_, *platform_.units, logger_);
                    recordRebuild(BusKind::input);
                }
                capture_->render().setVolume(wiring.isMuted ? 0.0F : wiring.volume);
                state.format = capture_->format();
                state.tapBlockFrames = capture_->tapBlockFrames();
                try {
                    capture_->attach(wiring.taps);
                } catch (const AudioError& error) {
                    // A tap that cannot be attached leaves its error on the bus, but capture goes
                    // on and the mode stays active.
                    state.error = error;
                }
            } catch (const AudioError& error) {
                // Any other chain failure turns the input off in `result`, which keeps
                // `startChains` from trying to start it.
                stopInput();
                state.error = error;
                errors.record(error);
                result.input = BusMode::none;
            }
        }
    }
    state.refreshDerivedFlags();
    states[BusKind::input] = std::move(state);
}

void AudioBackend::configureOutput(Configuration& result, const Transport& transport,
                                   std::map<BusKind, BusState>& states, ApplyErrors& errors) {
    const auto wiring = result.graph.wiring(BusKind::output);
    BusState state;
    state.device = published(AudioPort::output);
    // This format stands until a chain reports its own, so an output that is off or has no chain
    // still has one to show.
    state.format = playbackGraphFormat();
    if (result.output == BusMode::none) {
        releaseOutput();
    } else if (!transport.output) {
        releaseOutput();
        state.error = AudioError::deviceUnavailable("output");
        errors.record(*state.error);
        result.output = BusMode::none;
    } else {
        const auto& device = *transport.output;
        if (!state.device) state.device = device.device;
        // Without a usable rate the latency is left unset, instead of being reported as the 0 that
        // `deviceLatency` would return.
        if (device.sampleRate > 0) {
            const AudioProperties properties(platform_.hardware, AudioObject{device.id});
            state.latency = seconds(deviceLatency(properties, pa::kScopeOutput, device.sampleRate));
        }
        state.hardwareBufferFrames = static_cast<int>(device.bufferFrames);
        // A dormant output may keep its chain for a quick return, but not once its consumers
        // differ; that chain is dropped here and a new one waits until the bus is active.
        if (result.output == BusMode::dormant && playback_ && !sameConsumers(playback_->consumers(), wiring.consumers))
            releaseOutput();
        if (result.output == BusMode::active || playback_) {
            try {
                // Unlike capture, playback survives a change of device: `rebind` moves the
                // existing chain over and no rebuild is counted. Only other consumers force a new
                // chain.
                if (playback_ && sameConsumers(playback_->consumers(), wiring.consumers)) {
                    playback_->rebind(device);
                    playback_->update(result.graph.sources);
                } else {
                    releaseOutput();
                    auto chain = std::make_unique<PlaybackChain>(device, wiring.consumers, wiring.taps,
                                                                 sessionConfiguration_, tapBlock_, tapThread_,
                                                                 *platform_.units, logger_);
                    // The sources are applied while the chain is still local, so if that throws
                    // `playback_` stays empty instead of holding a half-prepared chain.
                    chain->update(result.graph.sources);
                    playback_ = std::move(chain);
                    recordRebuild(BusKind::output);
                }
                playback_->setVolume(wiring.isMuted ? 0.0F : std::clamp(wiring.volume, 0.0F, 1.0F));
                state.format = playback_->format();
                state.tapBlockFrames = playback_->tapBlockFrames();
                try {
                    playback_->setTaps(wiring.taps);
                } catch (const AudioError& error) {
                    // As on the input, a tap failure is noted on the bus while playback goes on.
                    state.error = error;
                }
            } catch (const AudioError& error) {
                releaseOutput();
                state.format = playbackGraphFormat();
                state.error = error;
                errors.record(error);
                result.output = BusMode::none;
            }
        }
    }
    state.refreshDerivedFlags();
    states[BusKind::output] = std::move(state);
}

void AudioBackend::configureLoopback(BusKind kind, const Configuration& target, std::map<BusKind, BusState>& states) {
    auto& chain = kind == BusKind::process ? processChain_ : loopbackChain_;
    auto entry = target.graph.buses.find(kind);
    // A bus that is missing, disabled or without endpoints loses both its chain and its state
    // entry, so it shows as absent instead of stopped.
    if (entry == target.graph.buses.end() || !entry->second.hasEndpoints() || !entry->second.isEnabled) {
        if (chain) chain->release();
        chain.reset();
        states.erase(kind);
        return;
    }
    const auto& wiring = entry->second;
    const float volume = wiring.isMuted ? 0.0F : wiring.volume;
    // The lambda reads `chain` when it is called, so it may run only while a chain is set: in the
    // reuse branch, or after `made` has been moved in.
    auto running = [&] {
        BusState state;
        state.device = kind == BusKind::process
                           ? AudioDevice{"fernhollow-audio.process", "Application Audio", AudioDevice::Kind::virtualDevice, false}
                           : AudioDevice{"fernhollow-audio.loopback", "System Audio", AudioDevice::Kind::virtualDevice, false};
        state.format = chain->format();
        if (auto latency = chain->latency()) state.latency = seconds(*latency);
        state.hardwareBufferFrames = chain->bufferFrames();
        state.tapBlockFrames = chain->tapBlockFrames();
        state.isRunning = true;
        state.refreshDerivedFlags();
        return state;
    };
    if (chain && sameConsumers(chain->consumers(), wiring.consumers)) {
        chain->setVolume(volume);
        auto state = running();
        // The state is built before the taps are set, so a tap error is added to a bus that still
        // reports itself running.
        try {
            chain->setTaps(wiring.taps);
        } catch (const AudioError& error) {
            state.error = error;
        }
        states[kind] = std::move(state);
        return;
    }
    if (chain) chain->release();
    chain.reset();
    try {
        if (!platform_.taps) throw AudioError::system(AudioError::Operation::device, -ENOTSUP);
        auto made = std::make_unique<LoopbackChain>(kind == BusKind::loopback, wiring.consumers, wiring.taps,
                                                    sessionConfiguration_, tapBlock_, tapThread_, *platform_.taps,
                                                    logger_);
        made->setVolume(volume);
        try {
            // These chains start here and not in `startChains`, which means they already run when
            // `apply` calls `willStart`.
            made->start();
        } catch (...) {
            // The chain is released whatever was thrown. An `AudioError` then ends in the bus
            // state below, while any other exception leaves `apply`.
            made->release();
            throw;
        }
        chain = std::move(made);
        recordRebuild(kind);
        states[kind] = running();
    } catch (const AudioError& error) {
        // The failure stays in this bus's state: `errors` is not involved, so a loopback problem
        // alone never makes `apply` throw.
        BusState state;
        state.error = error;
        state.refreshDerivedFlags();
        states[kind] = std::move(state);
    }
}

void AudioBackend::startChains(Configuration& result, std::map<BusKind, BusState>& states, ApplyErrors& errors) {
    // The configure step has already lowered the mode of a failed bus, so just those with a chain
    // ready get here.
    if (result.input == BusMode::active && capture_) {
        auto& state = states[BusKind::input];
        try {
            capture_->start();
            state.isRunning = true;
        } catch (const AudioError& error) {
            // A failed start drops the chain and turns the bus off, yet its state keeps the device
            // and format found earlier, now beside the error.
            stopInput();
            result.input = BusMode::none;
            state.isRunning = false;
            state.error = error;
            errors.record(error);
        }
    }
    if (result.output != BusMode::none && playback_) {
        auto& state = states[BusKind::output];
        if (result.output == BusMode::active) {
            try {
                playback_->start();
                state.isRunning = true;
            } catch (const AudioError& error) {
                releaseOutput();
                result.output = BusMode::none;
                state.isRunning = false;
                state.error = error;
                errors.record(error);
            }
        } else {
            // Going dormant stops the chain without releasing it, so a later active `apply` with
            // the same consumers can start it again.
            playback_->stop();
            state.isRunning = false;
        }
    }
}

Configuration AudioBackend::apply(const Configuration& target, const std::function<void(const Configuration&)>& willStart) {
    Configuration result = target;
    // The session is stored first, because the catalog refresh in `startObserving` and the device
    // setup in `configured` both read it.
    sessionConfiguration_ = target.session;
    startObserving();
    // `startObserving` resolves devices on its first call only; this call picks up preferences
    // that `select` has stored since.
    resolveDevices();
    std::map<BusKind, BusState> states;
    ApplyErrors errors;
    pendingError_.reset();
    const auto transport = makeTransport(target);
    // A pairing failure is recorded ahead of the "unavailable" errors that both buses then add, so
    // the real cause comes first.
    if (pendingError_) errors.record(*pendingError_);
    configureInput(result, transport, states, errors);
    configureOutput(result, transport, states, errors);
    configureLoopback(BusKind::process, target, states);
    configureLoopback(BusKind::loopback, target, states);
    // The callback sees the modes left after configuration, with failed buses already at `none`,
    // and runs before input and output start. A start that fails later shows only in the returned
    // value.
    if (willStart) willStart(result);
    startChains(result, states, errors);
    session_ = makeSessionState(transport);
    buses_ = std::move(states);
    publishDevices();
    const bool asked = target.input != BusMode::none || target.output != BusMode::none;
    // The error is thrown when input or output was asked for and both ended up off. If the output
    // fails while the input runs, the caller gets a result with the output at `none` instead. The
    // states above are stored before the throw, so the bus errors can still be read.
    if (errors.first && asked && result.input == BusMode::none && result.output == BusMode::none) throw *errors.first;
    return result;
}

SessionState AudioBackend::makeSessionState(const Transport& transport) const {
    SessionState state;
    state.input = published(AudioPort::input);
    state.output = published(AudioPort::output);
    if (aggregateDevice_) state.aggregateDevice = aggregateDevice_->device;
    state.isOtherAudioPlaying = false;
    // This and the flag above are fixed values here, whatever the devices are.
    state.needsEchoCancellation = true;
    auto latency = [&](const HardwareDevice& device, std::uint32_t scope) {
        if (!(device.sampleRate > 0)) return 0.0;
        return deviceLatency(AudioProperties(platform_.hardware, AudioObject{device.id}), scope, device.sampleRate);
    };
    auto& timing = state.timing;
    if (transport.input) timing.inputLatency = latency(*transport.input, pa::kScopeInput);
    // The output device sets the reported timing when there is one, otherwise the input does; with
    // neither, rate and buffer keep their defaults. A device with 480 frames at 48000 Hz gives a
    // buffer duration of 0.01 s.
    const auto* clock = transport.output ? &*transport.output : transport.input ? &*transport.input : nullptr;
    if (transport.output) timing.outputLatency = latency(*transport.output, pa::kScopeOutput);
    if (clock != nullptr && clock->sampleRate > 0) {
        timing.sampleRate = clock->sampleRate;
        timing.bufferFrames = static_cast<int>(clock->bufferFrames);
        timing.bufferDuration = clock->bufferFrames / clock->sampleRate;
    }
    return state;
}

void AudioBackend::recordRebuild(BusKind kind) {
    // A kind not yet in the map starts from 0, so the first build of a chain is logged as count 1.
    const int count = ++chainRebuilds_[kind];
    logger_.info([&] { return fmt::format("rebuild chain={} count={}", audioenginecore::toString(kind), count); });
}

}  // namespace lumora::audioenginebackend
