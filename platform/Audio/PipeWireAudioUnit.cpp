// I/O units over pw_stream: one stream per unit, aimed at the chosen node
// and never moved by the session manager (the engine moves streams itself).
// The process callback, on the daemon's real-time data thread, is the unit's
// input or render callback; it takes no lock and allocates nothing. A started
// output rests (its stream inactive, so the server and the sink may suspend)
// when its callback says the graph has nothing to play, until `wake`.

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "Audio/PipeWireAudioHardware.h"
#include "Audio/PipeWireConnection.h"

namespace lumora::platform::audio {

namespace {

using Lock = PipeWireConnection::Lock;

// Bounds each single wait in initialize, not the whole of it: the loop there waits afresh after
// every wake-up that does not settle the state.
constexpr int kStreamWaitSeconds = 3;

// The settings come first, then initialize builds an inactive stream from them, and start and stop
// only switch it on and off. One unit serves one direction, capture or playback.
class PipeWireAudioUnit final : public AudioIOUnit {
public:
    // The unit shares ownership of its connection, so the loop and its lock stay usable for as
    // long as the unit exists.
    explicit PipeWireAudioUnit(std::shared_ptr<PipeWireConnection> connection) : connection_(std::move(connection)) {}
    // The stream's callbacks hold a bare pointer to this unit, so the stream has to go before the
    // members do.
    ~PipeWireAudioUnit() override { uninitialize(); }

    OSStatus getProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                         std::uint32_t& size) override {
        auto put = [&](const auto& value) -> OSStatus {
            if (size < sizeof value || data == nullptr) return kBadPropertySizeErr;
            std::memcpy(data, &value, sizeof value);
            size = sizeof value;
            return kNoErr;
        };
        switch (id) {
            case kUnitPropertyEnableIO:
                if (scope == kUnitScopeInput && element == 1) return put(std::uint32_t{input_});
                if (scope == kUnitScopeOutput && element == 0) return put(std::uint32_t{output_});
                return kUnknownPropertyErr;
            // One client format serves the whole unit, so scope and element make no difference.
            case kUnitPropertyStreamFormat: return put(clientFormat_);
            case kUnitPropertyMaximumFramesPerSlice: return put(maximumFrames_);
            // Where the stream is linked now, which can differ from the device that was set.
            case kUnitPropertyCurrentDevice: return put(currentDevice());
            default: return kUnknownPropertyErr;
        }
    }

    OSStatus setProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element, const void* data,
                         std::uint32_t size) override {
        auto get = [&](auto& value) -> bool {
            if (size < sizeof value || data == nullptr) return false;
            std::memcpy(&value, data, sizeof value);
            return true;
        };
        // The process callback reads the format, the frame limit and the callback without a lock,
        // so they stay fixed while a stream exists. Call uninitialize before changing them.
        if (stream_ != nullptr && id != kUnitPropertyEnableIO) return -EBUSY;
        switch (id) {
            case kUnitPropertyEnableIO: {
                std::uint32_t enabled = 0;
                if (!get(enabled)) return kBadPropertySizeErr;
                if (scope == kUnitScopeInput && element == 1) input_ = enabled != 0;
                else if (scope == kUnitScopeOutput && element == 0) output_ = enabled != 0;
                else return kUnknownPropertyErr;
                return kNoErr;
            }
            case kUnitPropertyStreamFormat: {
                StreamDescription format;
                if (!get(format)) return kBadPropertySizeErr;
                // The one layout the streams carry: planar 32-bit float.
                const bool planarFloat = format.formatID == kFormatLinearPCM &&
                                         (format.formatFlags & kFormatFlagIsFloat) != 0 &&
                                         format.isNonInterleaved() && format.bitsPerChannel == 32;
                // The channel limit is also the length of the arrays that process() fills, so a
                // larger count must not get past here. The rate test is negated so that NaN is
                // refused too.
                if (!planarFloat || format.channelsPerFrame == 0 ||
                    format.channelsPerFrame > static_cast<std::uint32_t>(kPipeWireMaximumChannels) ||
                    !(format.sampleRate >= kPipeWireMinimumRate && format.sampleRate <= kPipeWireMaximumRate))
                    return kFormatNotSupportedErr;
                clientFormat_ = format;
                return kNoErr;
            }
            case kUnitPropertyMaximumFramesPerSlice: {
                std::uint32_t frames = 0;
                if (!get(frames)) return kBadPropertySizeErr;
                // Used for capture: process() drops a chunk with more frames than this.
                maximumFrames_ = frames;
                return kNoErr;
            }
            // Stored unchecked; initialize looks the device up and returns -ENODEV if it is not
            // there.
            case kUnitPropertyCurrentDevice: return get(device_) ? kNoErr : kBadPropertySizeErr;
            case kUnitPropertySetInputCallback:
            // Both properties fill the same slot, as a unit runs in one direction only. The last
            // one written is used.
            case kUnitPropertySetRenderCallback: return get(callback_) ? kNoErr : kBadPropertySizeErr;
            default: return kUnknownPropertyErr;
        }
    }

    OSStatus initialize() override {
        // A second call on an initialized unit succeeds and keeps the existing stream.
        if (stream_ != nullptr) return kNoErr;
        // Equal flags mean both directions or neither, and a stream has exactly one. Playback is
        // the default, so capture needs input switched on and output switched off.
        if (input_ == output_ || callback_.procedure == nullptr || clientFormat_.channelsPerFrame == 0) return -EINVAL;
        Lock lock(*connection_);
        if (!connection_->connected()) return connection_->lostError();
        auto* node = connection_->node(device_);
        if (node == nullptr || node->rejected) return -ENODEV;
        // The rate asked of the graph, which may differ from the client format's. With 48000
        // requested and a client at 44100, the stream asks for 1/48000 but still carries 44100,
        // and PipeWire's stream converter resamples between them.
        const double rate = node->requestedRate.value_or(clientFormat_.sampleRate);
        // The target is given by name. The properties pass to pw_stream_new, which owns them from
        // then on, so they are not freed here.
        auto* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                        input_ ? "Capture" : "Playback", PW_KEY_MEDIA_ROLE, "Communication",
                                        PW_KEY_NODE_NAME, input_ ? "lumora.capture" : "lumora.playback",
                                        PW_KEY_TARGET_OBJECT, node->prop(PW_KEY_NODE_NAME).c_str(),
                                        PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
        pw_properties_setf(props, PW_KEY_NODE_RATE, "1/%u", static_cast<unsigned>(std::lround(rate)));
        // The latency is a fraction of a second: 480 frames at 48000 become "480/48000", which is
        // 10 ms. Without a request the property is left out and the server decides.
        if (node->requestedFrames)
            pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", *node->requestedFrames,
                               static_cast<unsigned>(std::lround(rate)));
        // A node that is only a sink has nothing of its own to record, so the stream captures what
        // is played to it.
        if (input_ && node->isSink() && !node->isSource()) pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
        // Kept so that currentDevice can answer before the first link appears.
        target_ = node->global;
        stream_ = pw_stream_new(connection_->core(), input_ ? "Lumora capture" : "Lumora playback", props);
        if (stream_ == nullptr) return -errno;
        // Static because the hook keeps a pointer to the table and not a copy; a local table would
        // dangle once this function returns.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PipeWireAudioUnit::onState;
            e.process = &PipeWireAudioUnit::onProcess;
            return e;
        }();
        pw_stream_add_listener(stream_, &listener_, &events, this);
        // Only playback rests. The event carries the request from the data thread to the loop
        // thread, where the stream may be switched off. It exists before the stream connects,
        // hence before process() can run.
        if (output_) restEvent_ = pw_loop_add_event(pw_thread_loop_get_loop(connection_->loop()), &PipeWireAudioUnit::onRest, this);

        spa_audio_info_raw info{};
        // Planar floats give one data plane per channel, the layout that process() and render()
        // count on.
        info.format = SPA_AUDIO_FORMAT_F32P;
        info.rate = static_cast<std::uint32_t>(std::lround(clientFormat_.sampleRate));
        info.channels = clientFormat_.channelsPerFrame;
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        channels_ = clientFormat_.channelsPerFrame;
        // A stream made earlier by this unit may have left its last state here, and the wait below
        // would take that for the new stream's.
        state_ = PW_STREAM_STATE_UNCONNECTED;
        // The stream starts inactive, so no audio runs until start(). Mapped buffers give
        // process() plain pointers to the samples.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
        int result = pw_stream_connect(stream_, input_ ? SPA_DIRECTION_INPUT : SPA_DIRECTION_OUTPUT, PW_ID_ANY, flags,
                                       params, 1);
        // PAUSED is as far as an inactive stream gets, and means that it is connected with its
        // format settled. onState records each change and signals, and the loop then looks again
        // at the state and at the connection.
        while (result >= 0 && state_ != PW_STREAM_STATE_PAUSED && state_ != PW_STREAM_STATE_STREAMING) {
            if (state_ == PW_STREAM_STATE_ERROR || !connection_->connected()) {
                result = -EIO;
            } else if (!connection_->wait(kStreamWaitSeconds)) {
                result = -ETIMEDOUT;
            }
        }
        if (result < 0) {
            // Puts the unit back as it was before the call, so initialize can be tried again.
            destroyStream();
            return result;
        }
        return kNoErr;
    }

    OSStatus uninitialize() override {
        if (stream_ == nullptr) return kNoErr;
        // There is no check for a lost connection: the stream has to be taken down in that case
        // too.
        Lock lock(*connection_);
        destroyStream();
        return kNoErr;
    }

    OSStatus start() override { return setActive(true); }
    OSStatus stop() override { return setActive(false); }

    // Real time, from the input callback: the frames of the buffer being processed.
    OSStatus render(std::uint32_t*, const AudioTimeStamp*, std::uint32_t, std::uint32_t frames,
                    BufferList* data) override {
        if (data == nullptr) return -EINVAL;
        // capturedFrames_ is 0 outside the input callback, so a call made at another time fails
        // for any frames at all. Asking for fewer frames than were captured gives the first ones.
        if (frames > capturedFrames_) return -EINVAL;
        for (std::uint32_t channel = 0; channel < data->numberBuffers; ++channel) {
            auto& out = (*data)[channel];
            const auto bytes = frames * sizeof(float);
            if (out.data == nullptr || out.dataByteSize < bytes) return kBadPropertySizeErr;
            // A caller's channel that the stream does not have is filled with silence. For 480
            // frames, 1920 bytes are written to each buffer either way, and its size is set to
            // that.
            if (channel < channels_ && captured_[channel] != nullptr) std::memcpy(out.data, captured_[channel], bytes);
            else std::memset(out.data, 0, bytes);
            out.dataByteSize = static_cast<std::uint32_t>(bytes);
        }
        return kNoErr;
    }

private:
    AudioObjectID currentDevice() {
        Lock lock(*connection_);
        if (stream_ == nullptr) return device_;
        // Links name nodes by their global ids, so the stream is looked up by its own.
        const auto own = pw_stream_get_node_id(stream_);
        for (const auto& [id, link] : connection_->links()) {
            const std::uint32_t peer = link.outputNode == own ? link.inputNode
                                       : link.inputNode == own ? link.outputNode
                                                               : 0;
            // 0 marks a link that does not touch this stream. A peer that the connection has no
            // node for is passed over as well.
            if (peer == 0) continue;
            if (auto* node = connection_->nodeByGlobal(peer); node != nullptr) return node->object;
        }
        // Not linked yet: the node it is aimed at.
        auto* node = connection_->nodeByGlobal(target_);
        return node != nullptr ? node->object : 0;
    }

    OSStatus setActive(bool active) {
        // Counted before the lock: a rest asked for before this call is refused once it is seen.
        wakes_.fetch_add(1);
        Lock lock(*connection_);
        if (stream_ == nullptr) return -EINVAL;
        if (!connection_->connected()) return connection_->lostError();
        // Records what the caller wants, apart from whether the stream is resting; wake() and
        // onRest() act only on a started unit.
        started_ = active;
        // A start ends a rest and a stop makes it meaningless, so the flag is cleared for both.
        resting_ = false;
        const int result = pw_stream_set_active(stream_, active);
        return result < 0 ? result : kNoErr;
    }

public:
    void wake() noexcept override {
        // Counted even if the stream is not resting: a request to rest may already be on its way,
        // and the changed count makes onRest refuse it.
        wakes_.fetch_add(1);
        Lock lock(*connection_);
        // A wake does not start a stopped unit, and does nothing for a stream that is already
        // running.
        if (stream_ == nullptr || !started_ || !resting_ || !connection_->connected()) return;
        resting_ = false;
        pw_stream_set_active(stream_, true);
    }

private:
    // On the loop thread, under its lock: the render thread asked to rest. Refused when a wake or a
    // start came since the quantum that asked began, so what they scheduled is never left unplayed.
    static void onRest(void* data, std::uint64_t) {
        auto& self = *static_cast<PipeWireAudioUnit*>(data);
        // Suppose a quantum began at count 5 and asked to rest. If wake() has since made the count
        // 6, the request is dropped and the stream keeps running; a later quantum may ask again at
        // 6.
        if (self.stream_ == nullptr || !self.started_ || self.resting_ || self.wakes_.load() != self.restAsked_.load())
            return;
        self.resting_ = true;
        pw_stream_set_active(self.stream_, false);
    }

    void destroyStream() {
        // The caller holds the loop's lock. Calling it again does nothing, as the pointer is
        // cleared below.
        if (stream_ == nullptr) return;
        started_ = false;
        resting_ = false;
        // Removed first, so the state changes of the teardown do not reach onState.
        spa_hook_remove(&listener_);
        // Waits for the data thread: no callback runs once this returns.
        pw_stream_destroy(stream_);
        stream_ = nullptr;
        // Only now: the data thread signals it. A rest still pending goes with it.
        if (restEvent_ != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(connection_->loop()), restEvent_);
        restEvent_ = nullptr;
    }

    static void onState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        // Wakes the wait in initialize on every change, errors included. An error that comes after
        // initialize has returned is only stored and logged.
        auto& self = *static_cast<PipeWireAudioUnit*>(data);
        self.state_ = state;
        if (state == PW_STREAM_STATE_ERROR)
            self.connection_->log(fmt::format("pipewire stream error error={}", error != nullptr ? error : ""));
        self.connection_->signal();
    }

    static void onProcess(void* data) { static_cast<PipeWireAudioUnit*>(data)->process(); }

    // A rendered buffer carries the time of the cycle that asks for it.
    AudioTimeStamp renderTime() noexcept {
        AudioTimeStamp time;
        pw_time clock{};
        // The clock has no time until the stream has run in the graph. The host time of now stands
        // in then, and the flags tell the callback that there is no sample time.
        if (pw_stream_get_time_n(stream_, &clock, sizeof clock) == 0 && clock.now > 0) {
            time.hostTime = static_cast<std::uint64_t>(clock.now);
            time.sampleTime = static_cast<double>(clock.ticks);
            time.flags = kTimeStampHostTimeValid | kTimeStampSampleTimeValid;
        } else {
            time.hostTime = hostTimeNow();
            time.flags = kTimeStampHostTimeValid;
        }
        return time;
    }

    void process() noexcept {
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
        // No buffer is free in this cycle, so there is nothing to fill or read.
        if (buffer == nullptr) return;
        spa_buffer* spa = buffer->buffer;
        std::uint32_t flags = 0;
        // Bounds every index below: channels_ is at most kPipeWireMaximumChannels, the length of
        // the arrays, even if a buffer arrives with more planes.
        const std::uint32_t planes = std::min(spa->n_datas, channels_);
        if (input_) {
            std::uint32_t frames = 0;
            bool valid = planes > 0;
            for (std::uint32_t i = 0; i < planes && valid; ++i) {
                const spa_data& plane = spa->datas[i];
                // The offset is compared before it is subtracted, so the room left cannot wrap
                // around. With 4096 bytes mapped and an offset of 1024, a size of 3072 passes and
                // 3076 does not.
                const auto* chunk = plane.chunk;
                // A chunk outside its mapping, or longer than the engine prepared for, is dropped.
                valid = plane.data != nullptr && chunk != nullptr && chunk->offset <= plane.maxsize &&
                        chunk->size <= plane.maxsize - chunk->offset && chunk->size % sizeof(float) == 0;
                if (!valid) break;
                const std::uint32_t planeFrames = chunk->size / sizeof(float);
                // The shortest plane counts: with 480 and 470 frames, 470 are delivered, so no
                // channel is read past its end.
                frames = i == 0 ? planeFrames : std::min(frames, planeFrames);
                // Points into the stream's buffer without copying, so it holds only until the
                // buffer is queued again.
                captured_[i] = reinterpret_cast<const float*>(static_cast<const std::byte*>(plane.data) + chunk->offset);
            }
            if (valid && frames > 0 && frames <= maximumFrames_) {
                const auto time = captureClock_.stamp(stream_, frames, clientFormat_.sampleRate);
                // Opens render() for the length of the callback.
                capturedFrames_ = frames;
                // The callback gets no data, only the frame count on bus 1, and fetches the
                // samples through render().
                callback_.procedure(callback_.context, &flags, &time, 1, frames, nullptr);
            }
            // Closes render() again before the buffer goes back, so no pointer into it is left
            // behind.
            capturedFrames_ = 0;
            captured_.fill(nullptr);
        } else {
            std::uint32_t frames = planes > 0 ? spa->datas[0].maxsize / sizeof(float) : 0;
            // The smallest plane sets the limit. A plane without memory makes it 0, and then the
            // callback is not called.
            for (std::uint32_t i = 0; i < planes; ++i)
                frames = std::min<std::uint32_t>(frames, spa->datas[i].data != nullptr ? spa->datas[i].maxsize / 4 : 0);
            // The server's hint of how much this cycle needs, 0 meaning none. A plane of 32768
            // bytes has room for 8192 frames, but with 1024 requested only those are rendered.
            if (buffer->requested > 0) frames = std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(buffer->requested));
            const auto time = renderTime();
            // Read before the callback looks at what is scheduled: a wake after this refuses the rest.
            const auto wakes = wakes_.load();
            std::array<AudioBuffer, kPipeWireMaximumChannels> buffers{};
            BufferList list{planes, buffers.data()};
            // The callback writes straight into the stream's own memory, so nothing is copied
            // afterwards.
            for (std::uint32_t i = 0; i < planes; ++i) buffers[i] = {1, frames * 4, spa->datas[i].data};
            if (frames > 0 && callback_.procedure(callback_.context, &flags, &time, 0, frames, &list) != kNoErr) {
                // A failed callback may have left the buffer half written or with old samples, so
                // silence is played instead.
                for (std::uint32_t i = 0; i < planes; ++i) std::memset(spa->datas[i].data, 0, frames * 4);
            }
            for (std::uint32_t i = 0; i < planes; ++i) {
                // Filled in even when no frames were rendered: the consumer reads the chunk to
                // learn how much is valid, and 0 bytes is a proper answer.
                spa->datas[i].chunk->offset = 0;
                spa->datas[i].chunk->stride = sizeof(float);
                spa->datas[i].chunk->size = frames * 4;
            }
            // Signals once per count. If the output stays idle while count 7 stands, only the
            // first quantum raises the event; the next wake or start makes it 8 and allows
            // another.
            if ((flags & kRenderOutputMayRest) != 0 && restEvent_ != nullptr && wakes != restSignalled_) {
                restSignalled_ = wakes;
                // Stored before the signal, since onRest compares it with the current count.
                restAsked_.store(wakes);
                pw_loop_signal_event(pw_thread_loop_get_loop(connection_->loop()), restEvent_);
            }
        }
        // Both directions and every dropped chunk end up here. A buffer kept back would be lost to
        // the stream, which has only a few.
        pw_stream_queue_buffer(stream_, buffer);
    }

    std::shared_ptr<PipeWireConnection> connection_;
    bool input_ = false;
    bool output_ = true;
    StreamDescription clientFormat_;
    std::uint32_t maximumFrames_ = 4096;
    // The device asked for, which currentDevice reports only while there is no stream.
    AudioObjectID device_ = 0;
    // The daemon's global id of the aimed node, not an AudioObjectID.
    std::uint32_t target_ = 0;
    RenderCallback callback_;
    // Set from initialize until uninitialize; the other methods take a null here to mean that the
    // unit is not initialized.
    pw_stream* stream_ = nullptr;
    CaptureClock captureClock_;  // touched only on the stream's process thread
    spa_hook listener_{};
    // Written by onState and read by the wait in initialize, both under the loop's lock.
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
    // Copied from the client format before the stream connects, as process() and render() use it
    // on the data thread.
    std::uint32_t channels_ = 0;
    // Set only inside the process callback, for render().
    std::array<const float*, kPipeWireMaximumChannels> captured_{};
    std::uint32_t capturedFrames_ = 0;
    // Resting: `started_` and `resting_` under the loop's lock; `wakes_` counts starts, stops and
    // wakes; `restAsked_` is the count the render thread saw when it last asked to rest.
    spa_source* restEvent_ = nullptr;
    bool started_ = false;
    bool resting_ = false;
    std::atomic<std::uint64_t> wakes_{0};
    std::atomic<std::uint64_t> restAsked_{0};
    // Starts at a value the count does not reach, so the first request to rest is not taken for a
    // repeated one.
    std::uint64_t restSignalled_ = ~std::uint64_t{0};  // the render thread's
};

// Each unit on the connection of the moment: a unit outlives a lost daemon on its old one.
class PipeWireUnitProvider final : public AudioIOUnitProvider {
public:
    explicit PipeWireUnitProvider(std::function<std::shared_ptr<PipeWireConnection>()> connection)
        : connection_(std::move(connection)) {}
    // Units come from this code and not from an installed component, so there is one to offer even
    // while the daemon is away.
    bool hasIOUnitComponent() override { return true; }
    OSStatus makeUnit(std::unique_ptr<AudioIOUnit>& unit) override {
        // The connection is asked for at each call. During a loss the unit is still made, and its
        // initialize returns the error.
        unit = std::make_unique<PipeWireAudioUnit>(connection_());
        return kNoErr;
    }

private:
    std::function<std::shared_ptr<PipeWireConnection>()> connection_;
};

}  // namespace

std::unique_ptr<AudioIOUnitProvider> PipeWireAudioHardware::unitProvider() {
    // The closure shares the server, so the provider stays usable after this hardware object is
    // destroyed.
    return std::make_unique<PipeWireUnitProvider>(connectionSource());
}

}  // namespace lumora::platform::audio
