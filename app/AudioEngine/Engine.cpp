/*
 * Turns what clients asked for into one backend configuration and publishes the result. Changes
 * are stored in fields and followed by requestReconcile, which folds many calls into one worker
 * task; reconcile then builds the target, applies it if it differs from live_ and publishes a
 * state to stream readers, the log and the plug-ins. Backend events and voice processing states
 * are read off the worker and passed to it, where they end in handle or in another reconcile.
 * Tasks hold the engine weakly, so none of them keeps it alive.
 */
#include "AudioEngine/Engine.h"

#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::audioengine {

using audioenginecore::BusMode;
using audioenginecore::EngineEvent;
using audioenginecore::EngineState;
using audioenginecore::assertOnWorker;
using fernhollowlogger::LogLevel;

// Defined only in this source file, so other code cannot call the public constructor that
// make_shared needs. Every engine thus belongs to a shared_ptr, without which weak_from_this would
// yield an empty pointer.
struct Engine::Token {};

std::shared_ptr<Engine> Engine::make(std::shared_ptr<EngineBackend> backend, std::shared_ptr<ProcessingUnit> unit,
                                     std::shared_ptr<EngineLog> engineLog, const fernhollowlogger::Logger& logger,
                                     AudioWorker& worker) {
    return std::make_shared<Engine>(Token{}, std::move(backend), std::move(unit), std::move(engineLog), logger, worker);
}

Engine::Engine(Token, std::shared_ptr<EngineBackend> backend, std::shared_ptr<ProcessingUnit> unit,
               std::shared_ptr<EngineLog> engineLog, const fernhollowlogger::Logger& logger, AudioWorker& worker)
    : backend_(std::move(backend)), unit_(std::move(unit)), engineLog_(std::move(engineLog)), logger_(logger),
      worker_(&worker) {
    EngineState initial;
    initial.voiceProcessing = unit_->publishedState();
    published_ = concurrencykit::Shared<EngineState>::make(initial);
    // Every kind gets an entry, because makeTarget and publishState read with at, which throws for
    // a missing key.
    for (auto kind : audioenginecore::kAllBusKinds) buses_[kind] = Bus{};
}

void Engine::finishOpenOrClose() {
    // Runs at once instead of being queued, so the outcome is known before open or close returns.
    // A failed apply shows up as a phase, which is turned into an exception here.
    reconcile();
    if (phase_.kind == EnginePhase::Kind::failed && phase_.error) throw *phase_.error;
}

void Engine::open() {
    assertOnWorker(*worker_);
    logger_.debug([] { return "engine start"; });
    isOpen_ = true;
    startObservers();
    finishOpenOrClose();
}

void Engine::close() {
    assertOnWorker(*worker_);
    logger_.debug([] { return "engine stop"; });
    // With this false makeTarget returns the session configuration alone, so applying that target
    // takes the graph down.
    isOpen_ = false;
    finishOpenOrClose();
}

void Engine::requestReconcile() {
    // Five changes made within one worker task cause one reconcile, which sees the result of all
    // five.
    if (hasPendingReconcile_) return;
    hasPendingReconcile_ = true;
    std::weak_ptr<Engine> weak = weak_from_this();
    worker_->submit([weak] {
        auto engine = weak.lock();
        // A direct reconcile, as from open, clears the flag; the task queued earlier then finds
        // its work done.
        if (engine && engine->hasPendingReconcile_) engine->reconcile();
    });
}

void Engine::reconcile() {
    assertOnWorker(*worker_);
    // Cleared before the work, so that a request made during this pass queues another one instead
    // of being swallowed.
    hasPendingReconcile_ = false;
    if (isReconciling_) return;
    isReconciling_ = true;
    ++reconciles_;
    target_ = makeTarget();
    // A closed engine with nothing live leaves the backend alone; a closed one with something live
    // still needs the pass that takes it down.
    const bool involved = isOpen_ || !(live_ == Configuration{});
    // While paused the target is computed and published but not applied; resume forces the apply
    // later.
    if (involved && phase_.kind != EnginePhase::Kind::paused) {
        if (needsApply_ || !(target_ == live_))
            apply(target_);
        else
            unit_->configureProcessors(live_.session);
    }
    // Published before drop reporting, because reportDrops reads the published state to name the
    // processor.
    publishState();
    updateDropReporting();
    isReconciling_ = false;
}

// Keeps one reporting loop running while the phase is active. When a pass finds the phase no
// longer active, it cancels the loop and reports once more, so drops since the last tick still
// reach the log.
void Engine::updateDropReporting() {
    if (phase_.kind == EnginePhase::Kind::active) {
        if (dropReportTask_) return;
        std::weak_ptr<Engine> weak = weak_from_this();
        dropReportTask_ = worker_->submitTask([weak]() -> concurrencykit::Task<void> {
            for (;;) {
                try {
                    co_await concurrencykit::sleepFor(std::chrono::seconds(10));
                } catch (const concurrencykit::CancellationError&) {
                    co_return;
                }
                // Locked only after the sleep and let go at the end of each round, so the loop
                // never keeps the engine alive while it waits. A cancel may come when the sleep is
                // already over, hence the second test.
                auto engine = weak.lock();
                if (!engine || concurrencykit::isCancelled()) co_return;
                engine->reportDrops();
            }
        });
    } else if (dropReportTask_) {
        dropReportTask_->cancel();
        dropReportTask_.reset();
        reportDrops();
    }
}

void Engine::reportDrops() {
    auto group = [](const audioenginecore::TapStreamStatistics& s) {
        return "(droppedFrames=" + std::to_string(s.droppedFrames) + " overflows=" + std::to_string(s.overflows) + ")";
    };
    std::vector<std::string> parts;
    const auto voice = unit_->statistics();
    if (voice.tapStream) parts.push_back("voiceProcessingTap=" + group(*voice.tapStream));
    if (voice.processor) {
        const auto metrics = voice.processor->metrics();
        parts.push_back(std::string("processor=") + (published_->value().voiceProcessing.isExternalProcessorEnabled ? "external" : "default") +
                        " droppedSamples(capture=" + std::to_string(metrics.droppedCaptureSamples) +
                        " reference=" + std::to_string(metrics.droppedReferenceSamples) +
                        " processed=" + std::to_string(metrics.droppedProcessedSamples) + ")");
    }
    for (auto kind : audioenginecore::kAllBusKinds)
        if (auto stats = backend_->tapStreamStatistics(kind)) parts.push_back(std::string(audioenginecore::toString(kind)) + "Tap=" + group(*stats));
    std::string report;
    for (const auto& part : parts) report += (report.empty() ? "" : " ") + part;
    if (report.empty()) report = "-";
    // Reports are compared as text, so ten seconds without new drops log nothing. The first report
    // is logged even when it is only the dash, since no earlier one is stored.
    if (reportedDrops_ == report) return;
    reportedDrops_ = report;
    logger_.info([&] { return "drops " + report; });
}

bool Engine::holds(Intent intent) const {
    for (const auto& [id, intents] : acquisitions_)
        if (intents.contains(intent)) return true;
    return false;
}

// Computes the wanted configuration without changing the engine's own fields. The order matters:
// client endpoints, sources and intents set the modes first, voice processing may then raise them,
// and its consumers are added last, once the modes are final.
Configuration Engine::makeTarget() {
    Configuration target;
    target.session = sessionConfiguration_;
    if (!isOpen_) return target;
    for (auto kind : audioenginecore::kAllBusKinds) {
        const auto& bus = buses_.at(kind);
        target.graph.buses[kind] = {bus.consumers, bus.taps, bus.control.isEnabled, bus.control.muteCount > 0, bus.control.volume};
    }
    auto& graph = target.graph;
    const auto& inputWiring = graph.buses[BusKind::input];
    // Endpoints on an enabled bus make the input active. Endpoints on a disabled bus, or a record
    // or voiceProcessing intent alone, only make it dormant.
    if (inputWiring.hasEndpoints() && inputWiring.isEnabled)
        target.input = BusMode::active;
    else if (inputWiring.hasEndpoints() || holds(Intent::record) || holds(Intent::voiceProcessing))
        target.input = BusMode::dormant;
    graph.sources = sources_;
    graph.isPlaying = hasActiveSource();
    const auto& outputWiring = graph.buses[BusKind::output];
    // An added but silent source gives dormant; once setSource marks it active the output is
    // active; disabling the bus then brings it back to dormant, as sources_ is not empty.
    if (hasActiveSource() && outputWiring.isEnabled)
        target.output = BusMode::active;
    else if (!sources_.empty() || outputWiring.hasEndpoints() || holds(Intent::playback))
        target.output = BusMode::dormant;

    // Without a tap format the unit takes no part yet. Each state it publishes triggers a
    // reconcile, so a format that appears later is picked up then.
    if (holds(Intent::voiceProcessing) && unit_->publishedState().tapFormat) {
        auto [capture, reference] = unit_->activeConsumers();
        // Only input and output have a mode in the target. Null stands for the other kinds, for
        // which canFeed goes by the enable flag alone.
        auto modeOf = [&](BusKind kind) -> BusMode* {
            if (kind == BusKind::input) return &target.input;
            if (kind == BusKind::output) return &target.output;
            return nullptr;
        };
        // The buses the unit reads are raised to active even if no client consumer or playing
        // source asks for it, but a disabled bus stays as it was.
        for (auto kind : {unit_->input(), unit_->reference()})
            if (auto* mode = modeOf(kind); mode && graph.buses[kind].isEnabled) *mode = BusMode::active;
        auto canFeed = [&](BusKind kind) {
            auto it = graph.buses.find(kind);
            if (it == graph.buses.end() || !it->second.isEnabled) return false;
            auto* mode = modeOf(kind);
            return !mode || *mode == BusMode::active;
        };
        // Added to the target's copy and not to buses_, so the consumer counts in the published
        // state cover attached clients only.
        if (canFeed(unit_->input())) graph.buses[unit_->input()].consumers.push_back(capture);
        if (canFeed(unit_->reference())) graph.buses[unit_->reference()].consumers.push_back(reference);
    }
    return target;
}

void Engine::apply(const Configuration& target) {
    try {
        std::weak_ptr<ProcessingUnit> unit = unit_;
        AudioWorker* worker = worker_;
        auto realized = backend_->apply(target, [unit, worker](const Configuration& configuration) {
            assertOnWorker(*worker);
            if (auto u = unit.lock()) u->configureProcessors(configuration.session);
        });
        needsApply_ = false;
        // Stores what the backend returned, not what was asked for. If the two differ, the next
        // reconcile sees the difference and applies again.
        live_ = realized;
        // reconcile does not call apply while paused, so this matters only if the phase turned to
        // paused during the backend's call.
        if (phase_.kind != EnginePhase::Kind::paused) {
            if (!isOpen_)
                phase_ = EnginePhase::stopped();
            else if (realized.input == BusMode::active || realized.output == BusMode::active)
                phase_ = EnginePhase::active();
            else
                phase_ = EnginePhase::dormant();
        }
        unit_->configureProcessors(realized.session);
    } catch (const AudioError& error) {
        logger_.error([&] { return "apply failed error=" + error.description(); });
        // live_ and needsApply_ keep their values after a failure, so a target that still differs
        // from live_ is tried again at the next reconcile.
        phase_ = EnginePhase::failed(error);
        unit_->releaseProcessors();
    }
    refreshHardwareStates();
}

void Engine::refreshHardwareStates() {
    const auto states = backend_->busStates();
    for (auto kind : audioenginecore::kAllBusKinds) {
        auto it = states.find(kind);
        // A kind the backend does not list is reset, so no earlier state lingers.
        buses_[kind].hardware = it == states.end() ? BusState{} : it->second;
    }
}

void Engine::publishState() {
    EngineState state;
    state.phase = phase_;
    state.session = backend_->sessionState();
    for (auto kind : audioenginecore::kAllBusKinds) {
        const auto& bus = buses_.at(kind);
        BusState s = bus.hardware;
        s.isEnabled = bus.control.isEnabled;
        s.isMuted = bus.control.muteCount > 0;
        s.consumerCount = static_cast<int>(bus.consumers.size());
        s.tapCount = static_cast<int>(bus.taps.size());
        // Comes after the fields above are set, so that the flags are derived from the current
        // values.
        s.refreshDerivedFlags();
        state[kind] = std::move(s);
    }
    state.voiceProcessing = unit_->state();
    state.sessionConfiguration = target_.session;
    const auto previous = published_->value();
    // Passes that change nothing end here, so readers, log and plug-ins hear only of real changes.
    if (state == previous) return;
    published_->setValue(state);
    engineLog_->record(state, previous);
    for (const auto& [identity, plugin] : plugins_) plugin->engineDidChange(state);
}

void Engine::install(std::shared_ptr<AudioEnginePlugin> plugin) {
    assertOnWorker(*worker_);
    if (!plugin || plugins_.contains(plugin.get())) return;
    auto* identity = plugin.get();
    plugins_.emplace(identity, plugin);
    plugin->engineDidChange(published_->value());
}

void Engine::uninstall(const AudioEnginePlugin* plugin) {
    assertOnWorker(*worker_);
    plugins_.erase(plugin);
}

void Engine::handle(const EngineEventValue& event) {
    switch (event.event) {
        case EngineEvent::paused:
            ++sessionStatistics_.interruptions;
            phase_ = EnginePhase::paused(event.reason.value_or(audioenginecore::EnginePauseReason::interruption));
            unit_->releaseProcessors();
            // What the hardware holds now: a backend that lost its server has no device left.
            refreshHardwareStates();
            // Published directly, as no reconcile is requested on this path.
            publishState();
            return;
        case EngineEvent::changed:
            ++sessionStatistics_.routeChanges;
            // A route change can leave the target equal to live_, and reconcile would then skip
            // the apply; the flag forces it.
            needsApply_ = true;
            requestReconcile();
            return;
        case EngineEvent::sessionChanged: requestReconcile(); return;
        case EngineEvent::resumed:
            // Ignored in any other phase, so that the event does not rebuild a graph that is
            // running.
            if (phase_.kind == EnginePhase::Kind::paused || phase_.kind == EnginePhase::Kind::failed) resume();
            return;
        case EngineEvent::reset:
            // Drops the record of what was live. If the engine is closed, reconcile then leaves
            // the backend alone.
            live_ = Configuration{};
            resume();
            return;
    }
}

void Engine::resume() {
    // A provisional phase that gets reconcile past its paused test; apply sets the real one from
    // the realized bus modes.
    phase_ = isOpen_ ? EnginePhase::dormant() : EnginePhase::stopped();
    needsApply_ = true;
    requestReconcile();
}

void Engine::startObservers() {
    backend_->startObserving();
    // The backend is told at every open, but the two loops below start once and go on after close.
    if (observing_) return;
    observing_ = true;
    std::weak_ptr<Engine> weak = weak_from_this();
    AudioWorker* worker = worker_;
    auto events = std::make_shared<concurrencykit::AsyncStream<EngineEventValue>>(backend_->events());
    // A failing observer is only logged, on the worker, and not restarted.
    const auto watch = [weak, worker](concurrencykit::TaskHandle<void> task, std::string what) {
        concurrencykit::spawn(concurrencykit::globalExecutor(), [task, weak, worker, what]() -> concurrencykit::Task<void> {
            std::optional<std::string> failure;
            try {
                co_await task.value();
            } catch (const concurrencykit::CancellationError&) {
            } catch (const std::exception& error) {
                failure = error.what();
            }
            if (!failure) co_return;
            worker->submit([weak, what, text = *failure] {
                if (auto engine = weak.lock()) engine->logger_.error([&] { return what + " failed error=" + text; });
            });
        });
    };
    watch(concurrencykit::spawn(concurrencykit::globalExecutor(), [events, weak, worker]() -> concurrencykit::Task<void> {
        while (auto event = co_await events->next()) {
            // The loop notices a vanished engine only when the next event arrives, and ends then.
            if (weak.expired()) co_return;
            worker->submit([weak, value = *event] {
                if (auto engine = weak.lock()) engine->handle(value);
            });
        }
    }), "backend events");
    auto states = std::make_shared<concurrencykit::AsyncStream<ProcessingUnit::State>>(unit_->states());
    watch(concurrencykit::spawn(concurrencykit::globalExecutor(), [states, weak, worker]() -> concurrencykit::Task<void> {
        // The value itself is dropped: makeTarget and publishState query the unit directly, so
        // only the signal counts.
        while (co_await states->next()) {
            if (weak.expired()) co_return;
            worker->submit([weak] {
                if (auto engine = weak.lock()) engine->requestReconcile();
            });
        }
    }), "voice processing states");
}

void Engine::setSessionConfiguration(SessionConfiguration configuration) {
    if (configuration == sessionConfiguration_) return;
    // Accepted while closed too: makeTarget copies it before testing isOpen_, so the published
    // state shows it before open.
    sessionConfiguration_ = configuration;
    requestReconcile();
}

// Only the session counters are kept by the engine, raised in handle; the rest is asked of the
// backend and the unit at each call.
audioenginecore::EngineStatistics Engine::statistics() {
    audioenginecore::EngineStatistics statistics;
    statistics.session = sessionStatistics_;
    statistics.input = {backend_->tapStreamStatistics(BusKind::input), backend_->rebuilds(BusKind::input)};
    statistics.output = {backend_->tapStreamStatistics(BusKind::output), backend_->rebuilds(BusKind::output)};
    statistics.process = {backend_->tapStreamStatistics(BusKind::process), backend_->rebuilds(BusKind::process)};
    statistics.loopback = {backend_->tapStreamStatistics(BusKind::loopback), backend_->rebuilds(BusKind::loopback)};
    statistics.voiceProcessing = unit_->statistics();
    return statistics;
}

}  // namespace lumora::audioengine
