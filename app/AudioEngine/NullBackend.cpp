/*
 * Stands in for sound hardware with a clock thread that renders blocks of silence, samples or the
 * playback graph's mix. The worker calls apply, which builds new chains without the lock, swaps
 * them in under mutex_ and wakes the clock. The clock thread holds mutex_ while it renders and
 * gives it up while it waits, so a swap falls between quanta and never inside one. The query
 * methods take the same mutex and read what the last apply stored.
 */
#include "AudioEngine/NullBackend.h"

#include "AudioEngine/AudioFileSamples.h"
#include "AudioUtils/ExceptionTrap.h"

#include <algorithm>
#include <cmath>

namespace lumora::audioengine {

using namespace audioenginecore;
using platform::audio::AudioFormat;
using platform::audio::CommonFormat;

NullBackend::NullBackend(Options options, TapBlock tapBlock, VoiceProcessingUnit::ThreadOutcome thread,
                         const fernhollowlogger::Logger& logger)
    : options_(std::move(options)), tapBlock_(tapBlock), thread_(std::move(thread)), logger_(logger),
      format_(CommonFormat::float32, options_.sampleRate, 1, false) {
    // A file that loads replaces inputSamples; one that fails is logged, and the samples given in
    // the options stay in use.
    if (!options_.inputFile.empty()) {
        auto samples = readMonoSamples(options_.inputFile, options_.sampleRate);
        if (auto* loaded = std::get_if<std::vector<float>>(&samples))
            options_.inputSamples = std::move(*loaded);
        else
            logger_.error([&] { return "null input file failed error=" + std::get<std::string>(samples); });
    }
    auto pair = concurrencykit::makeStream<EngineEventValue>();
    events_.emplace(std::move(pair.stream));
    continuation_ = pair.continuation;
    // At least one frame, so a zero or negative bufferFrames still gives a block that can be
    // rendered and a quantum longer than zero.
    block_.assign(static_cast<std::size_t>(std::max(1, options_.bufferFrames)), 0.0F);
    const AudioDevice input{"null-input", "Null Input", AudioDevice::Kind::virtualDevice, true};
    const AudioDevice output{"null-output", "Null Output", AudioDevice::Kind::virtualDevice, true};
    devices_ = concurrencykit::Shared<DeviceState>::make(DeviceState{{input}, {output}, std::nullopt, std::nullopt});
    inputVolume_ = concurrencykit::Shared<DeviceVolume>::make(DeviceVolume{1.0F, true});
    outputVolume_ = concurrencykit::Shared<DeviceVolume>::make(DeviceVolume{1.0F, true});
    const auto rate = options_.sampleRate;
    // The largest render the graph must accept is 0.4 seconds of frames, or one block if that is
    // longer: at 48000 Hz with 480 frames it is 19200.
    graph_.enableManualRendering(format_, static_cast<std::uint32_t>(std::max<double>(block_.size(), std::round(rate * 0.4))));
    graph_.start();
    // Started last because run uses the block, the graph and the options set up above. It sleeps
    // at first, as there are no chains yet.
    clock_ = std::thread([this] { run(); });
}

NullBackend::~NullBackend() {
    {
        // The flag is set under the mutex so that the clock cannot check it, miss the notification
        // and then sleep on. The join has to come before the nodes are detached, since a render
        // may still be pulling from them.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    clock_.join();
    setPlaying(false);
    for (auto& [source, node] : nodes_) source->detachNode();
}

void NullBackend::updateSources(const std::vector<std::shared_ptr<AudioSource>>& sources, std::optional<AudioError>& error) {
    // Sources are matched by pointer, so one that stays in the list keeps its node and plays on
    // undisturbed. Departed ones go first; if the graph refuses to detach a node, that is logged
    // and the entry is dropped all the same.
    std::erase_if(nodes_, [&](const auto& entry) {
        if (std::find(sources.begin(), sources.end(), entry.first) != sources.end()) return false;
        entry.first->detachNode();
        std::optional<audioutils::TrappedError> trapped;
        if (!audioutils::ExceptionTrap::tryExecute([&] { graph_.detach(entry.second); }, &trapped))
            logger_.error([&] { return "source detach failed error=" + trapped->localizedDescription(); });
        return true;
    });
    for (const auto& source : sources) {
        if (std::any_of(nodes_.begin(), nodes_.end(), [&](const auto& entry) { return entry.first == source; })) continue;
        try {
            auto node = std::dynamic_pointer_cast<platform::audio::GraphNode>(source->makeNode(format_));
            if (!node) throw AudioError::system(AudioError::Operation::graph, platform::audio::kParamErr);
            audioutils::ExceptionTrap::run([&] {
                graph_.attach(node);
                graph_.connectToMainMixer(node);
            });
            nodes_.emplace_back(source, node);
            // setPlaying acts only on a change, so a source that joins while the output already
            // plays has to be resumed here.
            if (playing_) source->resume();
        } catch (const AudioError& failure) {
            error = failure;
            return;
        } catch (const audioutils::TrappedError& failure) {
            logger_.error([&] { return "source attach failed error=" + failure.localizedDescription(); });
            error = AudioError::system(AudioError::Operation::graph, audioutils::TrappedError::code);
            return;
        }
    }
}

void NullBackend::setPlaying(bool playing) {
    if (playing == playing_) return;
    playing_ = playing;
    for (auto& [source, node] : nodes_) playing ? source->resume() : source->suspend();
}

// Realizes the target bus by bus and returns it unchanged. A failure does not throw out of here
// for an AudioError from a consumer: it lands in that bus's state, which then has no chain and is
// not running.
Configuration NullBackend::apply(const Configuration& target, const std::function<void(const Configuration&)>& willApply) {
    if (willApply) willApply(target);
    std::map<BusKind, Chain> chains;
    std::map<BusKind, BusState> states;
    const int bufferFrames = static_cast<int>(block_.size());
    const int tapFrames = tapBlock_.frames(bufferFrames, options_.sampleRate);
    for (auto kind : {BusKind::input, BusKind::output}) {
        const auto wiring = target.graph.wiring(kind);
        const BusMode mode = kind == BusKind::input ? target.input : target.output;
        const AudioDevice device{kind == BusKind::input ? "null-input" : "null-output",
                                 kind == BusKind::input ? "Null Input" : "Null Output", AudioDevice::Kind::virtualDevice, true};
        BusState state(mode == BusMode::none ? std::nullopt : std::optional(device),
                       mode == BusMode::none ? std::nullopt : std::optional(format_), std::nullopt, Duration::zero(),
                       bufferFrames, tapFrames, false);
        if (mode == BusMode::active && wiring.isEnabled) {
            Chain chain;
            // Only the input samples are multiplied by this gain. The output's volume is applied
            // by the graph's main mixer further down, limited to 0 through 1.
            chain.gain = wiring.isMuted ? 0.0F : wiring.volume;
            try {
                for (const auto& consumer : wiring.consumers) {
                    // Listed only after prepare succeeds, so the handler below resets just the
                    // prepared ones: if the third of three consumers throws, the first two are
                    // reset.
                    chain.fanout.blocks.push_back(consumer->prepare(format_, bufferFrames));
                    chain.consumers.push_back(consumer);
                }
                if (!wiring.taps.empty()) {
                    // Without an audio thread the bus still runs and feeds its consumers, but its
                    // taps get no stream.
                    if (auto* thread = std::get_if<std::shared_ptr<audioutils::AudioThread>>(&thread_); thread && *thread) {
                        auto group = std::make_shared<TapGroup>();
                        chain.stream = std::make_shared<TapStream>(format_, tapFrames, bufferFrames, group, *thread, logger_);
                        group->update(wiring.taps, format_, tapFrames);
                    }
                }
                state.isRunning = true;
                chains[kind] = std::move(chain);
            } catch (const AudioError& error) {
                for (const auto& consumer : chain.consumers) consumer->reset();
                state.error = error;
            }
        }
        if (kind == BusKind::output) {
            graph_.mainMixer().setOutputVolume(wiring.isMuted ? 0.0F : std::clamp(wiring.volume, 0.0F, 1.0F));
            std::optional<AudioError> error;
            // With the output mode none the source list is empty, which detaches every node.
            updateSources(mode == BusMode::none ? decltype(target.graph.sources){} : target.graph.sources, error);
            if (error) state.error = error;
        }
        states[kind] = std::move(state);
    }
    std::map<BusKind, Chain> old;
    {
        std::lock_guard lock(mutex_);
        // The old chains are moved out rather than destroyed here, so the clock is held up only
        // for the swap, and their consumers can be compared with the new ones afterwards.
        old.swap(chains_);
        chains_ = std::move(chains);
        for (auto& [kind, chain] : chains_) ++rebuilds_[kind];
        states_ = std::move(states);
        sourcesPlaying_ = target.graph.isPlaying;
        session_.input = states_[BusKind::input].device;
        session_.output = states_[BusKind::output].device;
        // The buffer duration is in seconds: 480 frames at 48000 Hz give 0.01.
        session_.timing = {options_.sampleRate, bufferFrames / options_.sampleRate, bufferFrames, 0, 0};
    }
    // Sources are resumed whenever an output chain exists; whether the target asks to play decides
    // only if the clock renders for them.
    setPlaying(chains_.contains(BusKind::output));
    wake_.notify_all();
    // Consumers that no running chain holds any more are told so.
    for (auto& [kind, chain] : old)
        for (const auto& consumer : chain.consumers) {
            // Both new chains are searched, so a consumer that moved from one bus to the other
            // counts as kept and is not reset.
            bool kept = false;
            for (const auto& [newKind, newChain] : chains_)
                kept = kept || std::find(newChain.consumers.begin(), newChain.consumers.end(), consumer) != newChain.consumers.end();
            if (!kept) consumer->reset();
        }
    return target;
}

// Called by the clock with mutex_ held. Both buses share block_, so it is filled afresh for each
// one before anything reads it.
void NullBackend::render(BusKind kind, Chain& chain) {
    if (kind == BusKind::input && !options_.inputSamples.empty()) {
        for (auto& sample : block_) {
            // The position carries over between quanta. With three samples and a block of four,
            // looping gives s0 s1 s2 s0, and without looping s0 s1 s2 and a zero.
            if (inputPosition_ >= options_.inputSamples.size()) {
                if (!options_.loopInput) {
                    sample = 0;
                    continue;
                }
                inputPosition_ = 0;
            }
            sample = options_.inputSamples[inputPosition_++] * chain.gain;
        }
    } else {
        std::fill(block_.begin(), block_.end(), 0.0F);
    }
    // The size is in bytes, four for each float: 480 frames make 1920.
    platform::audio::AudioBuffer buffer{1, static_cast<std::uint32_t>(block_.size() * 4), block_.data()};
    platform::audio::BufferList list{1, &buffer};
    if (kind == BusKind::output) {
        platform::audio::OSStatus status = 0;
        // A render that does not succeed may leave the block partly written, so it is silenced
        // again before consumers see it.
        if (graph_.render(static_cast<std::uint32_t>(block_.size()), &list, status) != platform::audio::ManualRenderingStatus::success)
            std::fill(block_.begin(), block_.end(), 0.0F);
    }
    platform::audio::AudioTimeStamp time;
    time.hostTime = platform::audio::hostTimeNow();
    // quanta_ grows only after all chains are rendered, so both buses get the same sample time
    // within a quantum: after three quanta of 480 frames it is 1440.
    time.sampleTime = static_cast<double>(quanta_.load()) * static_cast<double>(block_.size());
    time.flags = platform::audio::kTimeStampHostTimeValid | platform::audio::kTimeStampSampleTimeValid;
    const audioutils::SampleBufferView view(&list, static_cast<int>(block_.size()), &time, format_.streamDescription());
    chain.fanout(view);
    if (chain.stream) chain.stream->write(view);
}

bool NullBackend::wantsFrames() const {
    // An enabled, active input is a microphone that delivers (its recording,
    // or silence, as a microphone would); the output renders only for a
    // source that asks to play.
    return chains_.contains(BusKind::input) || (chains_.contains(BusKind::output) && sourcesPlaying_);
}

void NullBackend::run() {
    const auto quantum = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(block_.size() / options_.sampleRate));
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!wantsFrames()) {
            // Every apply notifies: the wait ends only for one that wants frames.
            wake_.wait(lock, [&] { return stopping_ || wantsFrames(); });
            wakes_.fetch_add(1);
            // The schedule starts anew after a sleep; keeping the old deadline would render a
            // burst of quanta for the time slept.
            next = std::chrono::steady_clock::now();
            continue;
        }
        for (auto& [kind, chain] : chains_) render(kind, chain);
        quanta_.fetch_add(1);
        wakes_.fetch_add(1);
        // Counted from the last deadline and not from now, so render time does not add up as
        // drift: with a 10 ms quantum, a render that takes 3 ms leaves a wait of about 7.
        next += quantum;
        // Only stopping ends this wait early, so a notification from apply does not shorten a
        // quantum. The mutex is free meanwhile, which is when apply and the queries get their
        // turn.
        wake_.wait_until(lock, next, [&] { return stopping_; });
    }
}

std::map<BusKind, BusState> NullBackend::busStates() const {
    std::lock_guard lock(mutex_);
    return states_;
}

SessionState NullBackend::sessionState() const {
    std::lock_guard lock(mutex_);
    return session_;
}

std::optional<TapStreamStatistics> NullBackend::tapStreamStatistics(BusKind bus) const {
    std::lock_guard lock(mutex_);
    auto it = chains_.find(bus);
    // Empty both for a bus that is not running and for one that runs without taps.
    if (it == chains_.end() || !it->second.stream) return std::nullopt;
    return it->second.stream->statistics();
}

int NullBackend::rebuilds(BusKind bus) const {
    std::lock_guard lock(mutex_);
    auto it = rebuilds_.find(bus);
    return it == rebuilds_.end() ? 0 : it->second;
}

void NullBackend::select(std::optional<AudioDevice> device, AudioPort port) {
    devices_->update([&](DeviceState& state) {
        const auto& known = state.devices(port);
        // Only a listed device can be preferred; anything else clears the preference.
        const bool listed = device && std::find(known.begin(), known.end(), *device) != known.end();
        state.preferred(port) = listed ? device : std::nullopt;
    });
    // Sent on every call, even when the preference ends up as it was.
    continuation_.yield({EngineEvent::changed, std::nullopt});
}

void NullBackend::setVolume(float level, AudioPort port) {
    // NaN is handled apart because std::clamp does not bring it into range. A level of 1.7 becomes
    // 1, and -0.2 becomes 0.
    const float clamped = std::isnan(level) ? 0.0F : std::clamp(level, 0.0F, 1.0F);
    volume(port)->setValue(DeviceVolume{clamped, true});
}

concurrencykit::AsyncStream<EngineEventValue> NullBackend::events() {
    std::lock_guard lock(mutex_);
    // Hands over the one stream made in the constructor, so it has a single consumer; events
    // yielded before this call went into that same stream.
    auto stream = std::move(*events_);
    events_.reset();
    return stream;
}

}  // namespace lumora::audioengine
