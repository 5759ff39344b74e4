/*
 * Sources become nodes in a graph, the output unit's callback renders that graph into the device's
 * buffers, and the limited mix goes on to the fan-out. The constructor brings up the graph, the
 * render context and the unit in that order, and leaves the unit stopped. `nodes_` pairs the
 * sources with their nodes, while the graph's `attached_` list tells teardown what is still
 * connected. Trapped engine exceptions come out as graph errors, unit statuses as unit errors. On
 * the way down the unit goes first, then the bus, then the graph.
 */
#include "AudioEngineBackendMacOS/PlaybackChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioProperties.h"
#include "AudioUtils/ExceptionTrap.h"
#include "AudioUtils/SampleBufferView.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::audioenginebackend {

namespace pa = platform::audio;
using audioutils::ExceptionTrap;
using audioutils::TrappedError;
using audioutils::AudioPropertyError;

namespace {

// A trapped engine exception carries no status of its own.
AudioError graphError(const TrappedError&) { return AudioError::system(AudioError::Operation::graph, TrappedError::code); }

}  // namespace

const pa::AudioFormat& playbackGraphFormat() {
    static const pa::AudioFormat format(pa::CommonFormat::float32, 48'000, 2, false);
    return format;
}

PlaybackGraph::PlaybackGraph(const pa::AudioFormat& format, const SessionConfiguration& session,
                             const fernhollowlogger::Logger& logger)
    : format_(format), logger_(logger) {
    const double rate = format.sampleRate();
    // The larger of the session's buffer and 0.4 s of audio: at 48 kHz a session buffer of 512
    // frames still gives 19200.
    const double frames = std::max<double>(session.bufferFrames(rate), std::round(rate * 0.4));
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused too;
    // after it the cast to 32 bits cannot overflow.
    if (!(frames >= 1 && frames <= std::numeric_limits<std::uint32_t>::max()))
        throw AudioError::system(AudioError::Operation::graph, pa::kParamErr);
    maximumFrames_ = static_cast<std::uint32_t>(frames);
    std::optional<TrappedError> error;
    if (!ExceptionTrap::tryExecute([&] { engine_.enableManualRendering(format_, maximumFrames_); }, &error)) {
        logger_.error([&] {
            return fmt::format("manual rendering failed format={} error={}", audioenginecore::LogValue::format(format_),
                               error->localizedDescription());
        });
        throw graphError(*error);
    }
}

void PlaybackGraph::start() {
    std::optional<TrappedError> error;
    if (!ExceptionTrap::tryExecute([&] { engine_.start(); }, &error)) throw graphError(*error);
}

// Touches the engine alone. `PlaybackChain::update` runs it inside a trap and records the node in
// `attached_` once it has succeeded.
void PlaybackGraph::attach(const std::shared_ptr<pa::GraphNode>& node) {
    engine_.attach(node);
    engine_.connectToMainMixer(node);
}

void PlaybackGraph::detach(const std::shared_ptr<pa::GraphNode>& node) {
    engine_.disconnect(node);
    engine_.detach(node);
}

void PlaybackGraph::teardown() noexcept {
    engine_.stop();
    for (const auto& node : attached_) {
        std::optional<TrappedError> error;
        try {
            // An engine exception and a C++ one are both logged and passed over, so one bad node
            // does not keep the rest attached and nothing leaves this noexcept method.
            if (!ExceptionTrap::tryExecute([&] { detach(node); }, &error))
                logger_.error([&] { return "playback node detach failed error=" + error->localizedDescription(); });
        } catch (const std::exception& failure) {
            logger_.error([&] { return std::string("playback node detach failed error=") + failure.what(); });
        }
    }
    attached_.clear();
}

// `context` is the `PlaybackRender` that `makeUnit` registered. Once there is a buffer list the
// result is kNoErr, so a pull that fails or is too large is heard as silence and not reported to
// the unit.
pa::OSStatus PlaybackRender::renderCallback(void* context, std::uint32_t* actionFlags, const pa::AudioTimeStamp* time,
                                            std::uint32_t, std::uint32_t frames, pa::BufferList* data) {
    auto& self = *static_cast<PlaybackRender*>(context);
    if (data == nullptr) return kNoBufferListStatus;
    pa::OSStatus error = pa::kNoErr;
    // The size test comes first and short-circuits: the engine is never asked for more frames than
    // manual rendering was set up for.
    if (static_cast<std::int64_t>(frames) <= self.maximumFrames_ &&
        self.engine_.render(frames, data, error) == pa::ManualRenderingStatus::success) {
        self.limiter_.process(*data, self.format_.channelsPerFrame, frames);
        // Nothing scheduled for the hold: the output may rest until a player wakes it.
        self.quietFrames_ = self.engine_.hadAudioToPlay() ? 0 : std::min(self.quietFrames_ + frames, self.restHoldFrames_);
        // At 48 kHz the hold is 96000 frames. With pulls of 512 frames, 187 quiet ones make 95744
        // and the 188th reaches the cap; one pull with audio sets the count back to 0.
        if (self.quietFrames_ >= self.restHoldFrames_ && actionFlags != nullptr) *actionFlags |= pa::kRenderOutputMayRest;
        static const pa::AudioTimeStamp none{};
        self.bus_->deliver(audioutils::SampleBufferView(data, static_cast<int>(frames), time != nullptr ? time : &none,
                                                        self.format_));
        return pa::kNoErr;
    }
    // Clears the full byte size of the buffers that have memory, so nothing left over is played.
    // The bus gets no delivery for this pull, and the quiet count stays as it was.
    for (std::uint32_t i = 0; i < data->numberBuffers; ++i)
        if ((*data)[i].data != nullptr) std::memset((*data)[i].data, 0, (*data)[i].dataByteSize);
    if (actionFlags != nullptr) *actionFlags |= kRenderOutputIsSilence;
    return pa::kNoErr;
}

PlaybackChain::PlaybackChain(const HardwareDevice& device, Consumers consumers, const Taps& taps,
                             const SessionConfiguration& session, const TapBlock& tapBlock, const TapThread& tapThread,
                             pa::AudioIOUnitProvider& units, const fernhollowlogger::Logger& logger)
    : logger_(logger), units_(units) {
    graph_ = std::make_unique<PlaybackGraph>(playbackGraphFormat(), session, logger_);
    const auto& format = graph_->format();
    // The device's buffer size is converted to the graph's rate, because the bus receives the
    // graph's frames, not the device's.
    bus_ = std::make_shared<BusFanout>(std::move(consumers), taps, format, device.bufferFramesAt(format.sampleRate()),
                                       static_cast<int>(graph_->maximumFrames()), tapBlock, tapThread, logger_);
    // A constructor that throws gets no destructor call, so the bus and the graph have to be taken
    // down by hand here.
    try {
        graph_->start();
        render_ = std::make_shared<PlaybackRender>(graph_->engine(), bus_, graph_->maximumFrames(), format);
        unit_ = makeUnit(device);
        wake_->set(unit_->unit());
        // The handler shares ownership of `wake_` and does not capture the chain, so `rebind` can
        // swap the unit behind it under the mutex.
        graph_->engine().setWakeHandler([wake = wake_] { wake->wake(); });
    } catch (...) {
        bus_->release();
        graph_->teardown();
        throw;
    }
    tapBlockFrames_ = bus_->tapBlockFrames();
    layout_ = {device.id, device.sampleRate, device.outputChannels, device.maximumFrames};
}

PlaybackChain::~PlaybackChain() {
    release();
    wake_->set(nullptr);
    unit_->dispose();
}

std::unique_ptr<AUHALUnit> PlaybackChain::makeUnit(const HardwareDevice& device) {
    auto unit = std::make_unique<AUHALUnit>(units_, AudioPort::output, logger_);
    unit->bindDevice(device.id, device.maximumFrames);
    unit->setClientFormat(graph_->format());
    unit->setCallback(&PlaybackRender::renderCallback, render_);
    if (auto status = unit->unit()->initialize()) throw AudioError::system(AudioError::Operation::unit, status);
    // Set before `check`, which can throw: disposal uninitializes only a unit that carries this
    // flag.
    unit->isInitialized = true;
    unit->check(graph_->format(), device.id);
    return unit;
}

void PlaybackChain::rebind(const HardwareDevice& device) {
    const BusLayout wanted{device.id, device.sampleRate, device.outputChannels, device.maximumFrames};
    if (wanted == layout_) return;
    // Built in full before the old unit is touched; if this throws, the old one carries on.
    auto unit = makeUnit(device);
    // The wake pointer is a raw one, so it has to move to the new unit before the old one is
    // disposed.
    wake_->set(unit->unit());
    unit_->dispose();
    unit_ = std::move(unit);
    layout_ = wanted;
    logger_.info([&] {
        return fmt::format("playback rebind device={} rate={:.1f} running={}", device.device.name, device.sampleRate,
                           isRunning_);
    });
    if (isRunning_) {
        if (auto status = unit_->unit()->start()) {
            isRunning_ = false;
            throw AudioError::system(AudioError::Operation::unit, status);
        }
        unit_->isStarted = true;
    }
}

// Sources that already have a node are left alone. A source listed twice gets one node, since the
// second pass finds it in `nodes_`. When a new source throws, those added before it stay, and the
// next call skips them.
void PlaybackChain::update(const std::vector<std::shared_ptr<AudioSource>>& sources) {
    auto& attached = graph_->attached();
    std::erase_if(nodes_, [&](const auto& entry) {
        if (std::find(sources.begin(), sources.end(), entry.first) != sources.end()) return false;
        entry.first->detachNode();
        if (std::find(attached.begin(), attached.end(), entry.second) != attached.end()) {
            std::optional<TrappedError> error;
            // A node that cannot be detached stays in `attached`, so `teardown` tries it again.
            if (ExceptionTrap::tryExecute([&] { graph_->detach(entry.second); }, &error))
                std::erase(attached, entry.second);
            else
                logger_.error([&] { return "source detach failed error=" + error->localizedDescription(); });
        }
        return true;
    });
    for (const auto& source : sources) {
        if (std::any_of(nodes_.begin(), nodes_.end(), [&](const auto& entry) { return entry.first == source; }))
            continue;
        auto node = std::dynamic_pointer_cast<pa::GraphNode>(source->makeNode(graph_->format()));
        if (!node) throw AudioError::system(AudioError::Operation::graph, pa::kParamErr);
        std::optional<TrappedError> error;
        if (!ExceptionTrap::tryExecute([&] { graph_->attach(node); }, &error)) throw graphError(*error);
        attached.push_back(node);
        nodes_.emplace_back(source, node);
        if (isRunning_) source->resume();
    }
}

void PlaybackChain::start() {
    if (!isRunning_) {
        // Throws before any source is resumed, so a failed start leaves them as they were.
        if (auto status = unit_->unit()->start()) throw AudioError::system(AudioError::Operation::unit, status);
    }
    unit_->isStarted = true;
    isRunning_ = true;
    for (auto& [source, node] : nodes_) source->resume();
}

void PlaybackChain::stop() noexcept {
    if (!isRunning_) return;
    for (auto& [source, node] : nodes_) source->suspend();
    if (unit_->isStarted) {
        unit_->unit()->stop();
        unit_->isStarted = false;
    }
    isRunning_ = false;
}

void PlaybackChain::release() noexcept {
    if (isReleased_) return;
    isReleased_ = true;
    stop();
    // The unit's callback must not run once the bus and graph are gone.
    graph_->engine().setWakeHandler({});
    // A wake already under way then finds null, and not the unit that is disposed next.
    wake_->set(nullptr);
    unit_->dispose();
    bus_->release();
    for (auto& [source, node] : nodes_) source->detachNode();
    graph_->teardown();
    nodes_.clear();
}

}  // namespace lumora::audioenginebackend
