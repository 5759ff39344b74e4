/*
 * Carries calls from client threads to the audio worker, where the engine is changed, and builds
 * the engine with everything it needs. A change submits a job that holds the engine strongly;
 * where it can be undone, the returned closure submits the reverse job with a weak reference.
 * Statistics are read after a hop to the worker's executor. Construction goes from log and tap
 * thread through backend and voice processing unit to the engine, and destruction ends with a wait
 * for the worker. The factory at the end picks the audio server or the null backend.
 */
#include "AudioEngine/AudioEngine.h"

#include <atomic>
#include <future>

#include "Audio/PipeWireAudioHardware.h"
#include "AudioEngineBackendMacOS/AudioBackend.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Workspace/WakeNotifications.h"

namespace lumora::audioengine {

using audioenginecore::TapBlock;
using concurrencykit::Task;

namespace {
// The undo closures act once, whoever calls them and however often; they hold the
// engine weakly, so one kept past the engine keeps no backend alive and does nothing.
Undo once(std::function<void()> action) {
    // An Undo can be copied, so the flag is shared by its copies. If two threads call at once,
    // exchange returns false to just one of them and the action runs once.
    auto done = std::make_shared<std::atomic<bool>>(false);
    return [done, action = std::move(action)] {
        if (!done->exchange(true)) action();
    };
}

// A thread that can't start is logged and handed on as a value instead of thrown, so construction
// goes on and the backend and the voice processing unit both receive the same outcome.
audioenginecore::VoiceProcessingUnit::ThreadOutcome makeTapThread(const fernhollowlogger::Logger& logger) {
    try {
        return std::make_shared<audioutils::AudioThread>("audio.tap");
    } catch (const AudioError& error) {
        logger.error([&] { return "tap thread failed error=" + error.description(); });
        return error;
    }
}

// One counter for all engines in the process, atomic because acquire takes its number on the
// calling thread.
std::atomic<std::uint64_t> nextAcquisition{1};
}  // namespace

concurrencykit::AsyncStream<audioenginecore::BusState> Bus::states() const {
    // The bus's part of every published state, newest only.
    auto [stream, continuation] = concurrencykit::makeStream<audioenginecore::BusState>(concurrencykit::BufferingPolicy::bufferingNewest(1));
    // The lambda's own captures are const; through the pointer the task can still advance the
    // stream.
    auto engineStates = std::make_shared<concurrencykit::AsyncStream<audioenginecore::EngineState>>(engine_->states());
    auto kind = kind_;
    auto task = concurrencykit::spawn(concurrencykit::globalExecutor(), [engineStates, continuation, kind]() -> Task<void> {
        while (auto state = co_await engineStates->next()) {
            // Yield reports when the reader is gone, which ends the task at the next engine state.
            if (continuation.yield((*state)[kind]).kind == concurrencykit::YieldResult<audioenginecore::BusState>::Kind::terminated)
                co_return;
        }
        // When the engine's stream ends, the reader's stream ends too instead of leaving it
        // waiting.
        continuation.finish();
    });
    // Covers a reader that leaves while the task is waiting in next(), when no yield would tell it
    // so.
    continuation.setOnTermination([task](concurrencykit::StreamTermination) mutable { task.cancel(); });
    return std::move(stream);
}

Task<audioenginecore::BusStatistics> Bus::statistics() const {
    // Engine and kind are copied into the coroutine, so nothing after the co_await touches this
    // Bus.
    auto engine = engine_;
    auto kind = kind_;
    co_await concurrencykit::on(worker_->executor());
    auto all = engine->statistics();
    switch (kind) {
        case BusKind::input: co_return all.input;
        case BusKind::output: co_return all.output;
        case BusKind::process: co_return all.process;
        case BusKind::loopback: co_return all.loopback;
    }
    // Reached only by a kind outside the four values; it then gets the input figures.
    co_return all.input;
}

void Bus::setEnabled(bool enabled) {
    worker_->submit([engine = engine_, kind = kind_, enabled] { engine->setEnabled(enabled, kind); });
}

// The undo passes true whatever the bus was set to before; no earlier value is stored.
Undo Bus::disable() {
    setEnabled(false);
    // The worker is captured as a plain pointer, so it must outlive every Undo made here, while
    // the engine need not.
    return once([worker = worker_, weak = std::weak_ptr(engine_), kind = kind_] {
        worker->submit([weak, kind] {
            if (auto engine = weak.lock()) engine->setEnabled(true, kind);
        });
    });
}

// The worker is serial and the mute job is submitted before the closure exists, so the unmute
// can't overtake it. The other operations that return an Undo rely on the same order.
Undo Bus::mute() {
    worker_->submit([engine = engine_, kind = kind_] { engine->mute(kind); });
    return once([worker = worker_, weak = std::weak_ptr(engine_), kind = kind_] {
        worker->submit([weak, kind] {
            if (auto engine = weak.lock()) engine->unmute(kind);
        });
    });
}

void Bus::setVolume(float level) {
    worker_->submit([engine = engine_, kind = kind_, level] { engine->setVolume(level, kind); });
}

Undo Bus::attach(std::shared_ptr<audioenginecore::AudioConsumer> consumer) {
    worker_->submit([engine = engine_, kind = kind_, consumer] { engine->attachConsumer(consumer, kind); });
    // Detaching goes by address. The closure keeps the consumer alive, so that address can't pass
    // to another object before the detach job has run. Dropping the Undo uncalled detaches
    // nothing.
    return once([worker = worker_, weak = std::weak_ptr(engine_), kind = kind_, consumer] {
        worker->submit([weak, kind, consumer] {
            if (auto engine = weak.lock()) engine->detachConsumer(consumer.get(), kind);
        });
    });
}

Undo Bus::attach(std::shared_ptr<audioenginecore::AudioTap> tap) {
    worker_->submit([engine = engine_, kind = kind_, tap] { engine->attachTap(tap, kind); });
    // The tap is held for the same reason as the consumer above.
    return once([worker = worker_, weak = std::weak_ptr(engine_), kind = kind_, tap] {
        worker->submit([weak, kind, tap] {
            if (auto engine = weak.lock()) engine->detachTap(tap.get(), kind);
        });
    });
}

Task<audioenginecore::SessionStatistics> Session::statistics() const {
    auto engine = engine_;
    co_await concurrencykit::on(worker_->executor());
    co_return engine->sessionStatistics();
}

void Session::configure(std::function<void(SessionConfiguration&)> change) {
    // Copy, change and store happen in one job, so two calls can't overwrite each other: if one
    // sets a field and the next sets another, the second starts from a copy that has the first.
    // The change function runs on the worker, later than this call, so what it captures must still
    // be valid then.
    worker_->submit([engine = engine_, change = std::move(change)] {
        auto copy = engine->state().sessionConfiguration;
        change(copy);
        engine->setSessionConfiguration(copy);
    });
}

// The lambda refers to backendOptions and moves from it. That holds because the constructor below
// calls the maker once, while this parameter is still alive.
AudioEngine::AudioEngine(BusKind reference, std::chrono::nanoseconds backendTapBlock, std::chrono::nanoseconds unitTapBlock,
                         std::int64_t logCapacity, NullBackend::Options backendOptions, AudioWorker& worker)
    : AudioEngine(
          reference, backendTapBlock, unitTapBlock, logCapacity,
          [&backendOptions](TapBlock tapBlock, const audioenginecore::VoiceProcessingUnit::ThreadOutcome& thread,
                            AudioWorker&) -> std::shared_ptr<audioenginecore::EngineBackend> {
              return std::make_shared<NullBackend>(std::move(backendOptions), tapBlock, thread,
                                                   audioenginecore::loggers::engine());
          },
          worker) {}

// The members are set up in the order the class declares them, and later ones use earlier ones:
// the tap thread goes to the backend and the unit, and both of those with the log go to the
// engine. Moving a declaration in the header changes this order.
AudioEngine::AudioEngine(BusKind reference, std::chrono::nanoseconds backendTapBlock, std::chrono::nanoseconds unitTapBlock,
                         std::int64_t logCapacity, const BackendMaker& makeBackend, AudioWorker& worker)
    : drain_{&worker}, worker_(&worker), engineLog_(EngineLog::make(logCapacity, audioenginecore::loggers::engine(), worker)),
      tapThread_(makeTapThread(audioenginecore::loggers::engine())),
      backend_(makeBackend(TapBlock(backendTapBlock), tapThread_, worker)),
      voiceProcessingUnit_(std::make_unique<audioenginecore::VoiceProcessingUnit>(
          BusKind::input, reference, TapBlock(unitTapBlock), tapThread_, audioenginecore::loggers::voiceProcessing(), worker)),
      engine_(Engine::make(backend_, voiceProcessingUnit_->unit(), engineLog_, audioenginecore::loggers::engine(), worker)),
      session_(engine_, worker), input_(BusKind::input, engine_, worker), output_(BusKind::output, engine_, worker),
      process_(BusKind::process, engine_, worker), loopback_(BusKind::loopback, engine_, worker),
      deviceManager_(engine_, backend_, worker) {}

AudioEngine::Drain::~Drain() {
    // On the worker itself a wait would never end; the last reference then drops there.
    if (worker->isCurrent()) return;
    // The serial worker frees each job's captures before it starts the next, and a job
    // that locks the engine's weak reference holds it only while it runs, so once this
    // job runs the engine is gone unless a client still holds it. A job the executor
    // drops frees the promise, which ends the wait as well.
    std::promise<void> reached;
    // The future has to be taken before the promise is moved into the job.
    auto future = reached.get_future();
    worker->submit([reached = std::make_shared<std::promise<void>>(std::move(reached))] { reached->set_value(); });
    // A promise dropped unfulfilled leaves an exception in the future. wait() returns without
    // throwing it, where get() would throw out of this destructor.
    future.wait();
}

Task<audioenginecore::EngineStatistics> AudioEngine::statistics() const {
    auto engine = engine_;
    co_await concurrencykit::on(worker_->executor());
    co_return engine->statistics();
}

// The reference is to a member, so it is valid only as long as this AudioEngine.
Bus& AudioEngine::bus(BusKind kind) {
    switch (kind) {
        case BusKind::input: return input_;
        case BusKind::output: return output_;
        case BusKind::process: return process_;
        case BusKind::loopback: return loopback_;
    }
    return input_;
}

Undo AudioEngine::acquire(std::set<Intent> intents) {
    // The id is made before the job so that acquire and release use the same one. Two callers
    // asking for the same intents get, say, "acquisition-1" and "acquisition-2", and each undo
    // releases its own.
    const auto id = "acquisition-" + std::to_string(nextAcquisition.fetch_add(1));
    worker_->submit([engine = engine_, intents = std::move(intents), id] { engine->acquire(intents, id); });
    return once([worker = worker_, weak = std::weak_ptr(engine_), id] {
        worker->submit([weak, id] {
            if (auto engine = weak.lock()) engine->release(id);
        });
    });
}

Undo AudioEngine::addSource(std::shared_ptr<audioenginecore::AudioSource> source) {
    worker_->submit([engine = engine_, source] { engine->addSource(source); });
    // The closure holds the source, so the address given to removeSource still belongs to it even
    // if the caller has let go.
    return once([worker = worker_, weak = std::weak_ptr(engine_), source] {
        worker->submit([weak, source] {
            if (auto engine = weak.lock()) engine->removeSource(source.get());
        });
    });
}

Undo AudioEngine::install(std::shared_ptr<AudioEnginePlugin> plugin) {
    worker_->submit([engine = engine_, plugin] { engine->install(plugin); });
    return once([worker = worker_, weak = std::weak_ptr(engine_), plugin] {
        worker->submit([weak, plugin] {
            if (auto engine = weak.lock()) engine->uninstall(plugin.get());
        });
    });
}

// Unlike the submitted changes, this returns a handle through which the caller can follow the job.
concurrencykit::TaskHandle<void> AudioEngine::open() {
    return worker_->perform([engine = engine_] { engine->open(); });
}

concurrencykit::TaskHandle<void> AudioEngine::close() {
    return worker_->perform([engine = engine_] { engine->close(); });
}

std::unique_ptr<AudioEngine> AudioEngineFactory::makeEngine(NullBackend::Options nullOptions) {
    return makeEngine(BackendChoice::null, std::move(nullOptions));
}

std::unique_ptr<AudioEngine> AudioEngineFactory::makeEngine(BackendChoice choice, NullBackend::Options nullOptions) {
    using namespace std::chrono_literals;
    const auto& logger = audioenginecore::loggers::engine();
    std::shared_ptr<platform::audio::PipeWireAudioHardware> hardware;
    // A choice of null skips the connection attempt, and with it the warning below.
    if (choice != BackendChoice::null) {
        std::string whyNot;
        platform::audio::PipeWireAudioHardware::Options options;
        options.log = [&logger](const std::string& line) { logger.error([&] { return line; }); };
        options.note = [&logger](const std::string& line) { logger.info([&] { return line; }); };
        hardware = platform::audio::PipeWireAudioHardware::connect(std::move(options), whyNot);
        if (!hardware) logger.warning([&] { return "audio server unavailable, using the null backend: " + whyNot; });
    }
    // Reached without hardware, either by choice or because the connection failed; nullOptions
    // matter only on this path.
    if (!hardware) return std::make_unique<AudioEngine>(BusKind::output, 100ms, 100ms, 256, std::move(nullOptions));
    auto units = std::shared_ptr<platform::audio::AudioIOUnitProvider>(hardware->unitProvider());
    auto taps = std::shared_ptr<platform::audio::ProcessTapProvider>(hardware->tapProvider());
    // The maker captures the hardware and its providers and runs inside the AudioEngine
    // constructor. Once this function returns and the local copies are gone, they live only as
    // long as something built there holds them.
    auto make = [hardware, units, taps, &logger](TapBlock tapBlock, const audioenginecore::VoiceProcessingUnit::ThreadOutcome& thread,
                                           AudioWorker& worker) -> std::shared_ptr<audioenginecore::EngineBackend> {
        // The observer comes back as shared_ptr<void>, so the backend can hold it without knowing
        // its type.
        auto observeWake = [](std::function<void()> onWake, std::string& whyNot) -> std::shared_ptr<void> {
            return platform::WakeNotifications::start(std::move(onWake), whyNot);
        };
        return audioenginebackend::AudioBackend::make({hardware, units, platform::standardUserDefaults(), taps, observeWake},
                                                      tapBlock, thread, logger, worker);
    };
    return std::make_unique<AudioEngine>(BusKind::output, 100ms, 100ms, 256, make);
}

}  // namespace lumora::audioengine
