/*
 * Receives raw video from one PipeWire node and hands each usable picture on as a QImage that owns
 * its pixels. open() builds loop, context, core and stream in that order, offers its formats and
 * starts the loop; from then on PipeWire drives the code through callbacks. paramChanged() settles
 * the picture format, process() turns buffers into images by it, and stateChanged() and
 * coreError() report the end through Impl::end(). The callbacks share one Impl, reached through
 * their data pointer.
 */
#include "ScreenCastPortal/PipeWireVideoStream.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <mutex>

namespace lumora::platform {

// Has to stay at one address: PipeWire keeps pointers to both hooks and to the Impl given as
// callback data. Moving the unique_ptr that owns it leaves them valid.
struct PipeWireVideoStream::Impl {
    Events events;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    spa_video_info_raw format{};
    // Set once paramChanged() has accepted a format, cleared when it gets one it cannot use;
    // process() copies nothing while this is false.
    bool negotiated = false;
    bool streamed = false;
    bool ended = false;

    // Several callbacks can notice the same failure, such as an error followed by a disconnect.
    // The first reason is reported and later ones are dropped.
    void end(const std::string& why) {
        if (ended) return;
        ended = true;
        if (events.ended) events.ended(why);
    }

    // Stopping the loop waits for its thread, so the rest can be destroyed without the loop's
    // lock. The order is the reverse of open()'s, and the null checks let a partly built Impl from
    // a failed open() go the same way. This must not run on the loop's own thread or with its lock
    // held, as the stop would then wait for itself.
    ~Impl() {
        if (loop != nullptr) pw_thread_loop_stop(loop);
        if (stream != nullptr) pw_stream_destroy(stream);
        if (core != nullptr) pw_core_disconnect(core);
        if (context != nullptr) pw_context_destroy(context);
        if (loop != nullptr) pw_thread_loop_destroy(loop);
    }
};

namespace pipewirevideostream {

using Impl = PipeWireVideoStream::Impl;

// QImage's formats for the byte orders we offer (little-endian words).
QImage::Format imageFormat(std::uint32_t format) {
    // The bytes 10 20 30 ff in BGRx order read as the word 0xff302010, which is RGB32's layout.
    // Format_Invalid is what makes paramChanged() turn a format down.
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx: return QImage::Format_RGB32;
        case SPA_VIDEO_FORMAT_BGRA: return QImage::Format_ARGB32;
        case SPA_VIDEO_FORMAT_RGBx: return QImage::Format_RGBX8888;
        case SPA_VIDEO_FORMAT_RGBA: return QImage::Format_RGBA8888;
        default: return QImage::Format_Invalid;
    }
}

void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto& self = *static_cast<Impl*>(data);
    // A new stream passes through paused on its way to streaming; this flag keeps that first pause
    // from counting as an end.
    if (state == PW_STREAM_STATE_STREAMING) self.streamed = true;
    if (state == PW_STREAM_STATE_ERROR) self.end(std::string("the stream failed: ") + (error ? error : "no reason"));
    if (state == PW_STREAM_STATE_UNCONNECTED) self.end("the stream was disconnected");
    // Linked and streaming once, then paused: the producer went away.
    if (state == PW_STREAM_STATE_PAUSED && self.streamed) self.end("the stream stopped");
}

void paramChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto& self = *static_cast<Impl*>(data);
    if (param == nullptr || id != SPA_PARAM_Format) return;
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    // The tests run in order, so self.format is filled before its fields are looked at. A zero
    // height must not get through: process() computes height - 1 on an unsigned value, which would
    // wrap.
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &self.format) < 0 ||
        imageFormat(self.format.format) == QImage::Format_Invalid || self.format.size.width == 0 ||
        self.format.size.height == 0) {
        self.negotiated = false;
        return;
    }
    self.negotiated = true;
    // Buffers we can read on the CPU.
    std::uint8_t buffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1];
    // One bit per memory type, so the producer may pick either. params[0] points into the local
    // buffer, which has to stay in scope through the update call.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    pw_stream_update_params(self.stream, params, 1);
}

void process(void* data) {
    auto& self = *static_cast<Impl*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(self.stream);
    if (buffer == nullptr) return;
    // From here on every path must queue the buffer back, or the producer runs short of buffers.
    if (self.ended || (self.events.wanted && !self.events.wanted())) {
        pw_stream_queue_buffer(self.stream, buffer);
        return;
    }
    QImage frame;
    const spa_buffer* spa = buffer->buffer;
    if (self.negotiated && spa->n_datas > 0 && spa->datas[0].data != nullptr && spa->datas[0].chunk != nullptr) {
        const spa_data& plane = spa->datas[0];
        const auto width = static_cast<std::size_t>(self.format.size.width);
        const auto height = static_cast<std::size_t>(self.format.size.height);
        // Without a positive stride the rows are taken as packed: 320 pixels of 4 bytes make 1280.
        const std::size_t stride = plane.chunk->stride > 0 ? static_cast<std::size_t>(plane.chunk->stride) : width * 4;
        // The remainder keeps the offset below maxsize. The 1 avoids a division by zero; with a
        // maxsize of 0 the check below then fails.
        const std::size_t offset = plane.chunk->offset % (plane.maxsize > 0 ? plane.maxsize : 1);
        const bool corrupted = (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0;
        // A whole picture inside the buffer, or nothing.
        const bool whole = stride >= width * 4 && plane.chunk->size > 0 &&
                           offset + stride * (height - 1) + width * 4 <= plane.maxsize;
        if (!corrupted && whole) {
            const auto* bytes = static_cast<const uchar*>(plane.data) + offset;
            // Copied out: the buffer goes back to the producer below.
            const QImage shown(bytes, int(width), int(height), qsizetype(stride), imageFormat(self.format.format));
            // Converting to the format an image already has returns one that shares its memory,
            // here the borrowed buffer, so RGB32 needs an explicit copy(). The other formats get
            // new pixels from the conversion.
            frame = shown.format() == QImage::Format_RGB32 ? shown.copy() : shown.convertToFormat(QImage::Format_RGB32);
        }
    }
    pw_stream_queue_buffer(self.stream, buffer);
    // Called after the buffer is back, so a slow handler does not keep it from the producer.
    if (!frame.isNull() && self.events.frame && !self.ended) self.events.frame(std::move(frame));
}

void coreError(void* data, std::uint32_t id, int, int res, const char* message) {
    auto& self = *static_cast<Impl*>(data);
    // Errors about other objects carry other ids and do not end the stream here.
    if (id == PW_ID_CORE) {
        self.end(std::string("the desktop's PipeWire connection failed: ") + (message ? message : spa_strerror(res)));
    }
}

// PipeWire keeps a pointer to this table, not a copy, so it must outlive every stream. Callbacks
// left null are skipped.
const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = stateChanged;
    events.param_changed = paramChanged;
    events.process = process;
    return events;
}();

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = coreError;
    return events;
}();

}  // namespace pipewirevideostream

PipeWireVideoStream::PipeWireVideoStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
PipeWireVideoStream::~PipeWireVideoStream() = default;

std::unique_ptr<PipeWireVideoStream> PipeWireVideoStream::open(int fd, std::uint32_t node, Events events,
                                                               std::string& whyNot) {
    namespace pvs = pipewirevideostream;
    static std::once_flag initialized;
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
    auto impl = std::make_unique<Impl>();
    impl->events = std::move(events);
    impl->loop = pw_thread_loop_new("lumora.screencast", nullptr);
    // Until pw_context_connect_fd() is given fd, a failure has to close it here. That call takes
    // it over and closes it itself, even when it fails.
    if (impl->loop == nullptr) {
        ::close(fd);
        whyNot = "no PipeWire loop";
        return nullptr;
    }
    impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
    if (impl->context == nullptr) {
        ::close(fd);
        whyNot = "no PipeWire context";
        return nullptr;
    }
    // Held until the setup is done, so the loop's thread, started below, cannot run a callback
    // before the unlock. Each failure unlocks before it returns, because returning destroys impl
    // and that stops the loop.
    pw_thread_loop_lock(impl->loop);
    impl->core = pw_context_connect_fd(impl->context, fd, nullptr, 0);
    if (impl->core == nullptr) {
        pw_thread_loop_unlock(impl->loop);
        whyNot = "the desktop's PipeWire connection refused us";
        return nullptr;
    }
    pw_core_add_listener(impl->core, &impl->coreListener, &pvs::kCoreEvents, impl.get());
    impl->stream = pw_stream_new(impl->core, "lumora-screen",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (impl->stream == nullptr) {
        pw_thread_loop_unlock(impl->loop);
        whyNot = "no PipeWire stream";
        return nullptr;
    }
    pw_stream_add_listener(impl->stream, &impl->streamListener, &pvs::kStreamEvents, impl.get());
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_rectangle size = SPA_RECTANGLE(1920, 1080);
    const spa_rectangle smallest = SPA_RECTANGLE(1, 1);
    const spa_rectangle largest = SPA_RECTANGLE(16384, 16384);
    const spa_fraction rate = SPA_FRACTION(30, 1);
    const spa_fraction slowest = SPA_FRACTION(0, 1);
    const spa_fraction fastest = SPA_FRACTION(1000, 1);
    const spa_pod* params[1];
    // An enum choice names its default first and again among the alternatives, so 5 values offer 4
    // formats. Size and rate are each a default followed by the lowest and highest accepted.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
    // MAP_BUFFERS has PipeWire map memory fds, which gives process() its data pointer.
    const int connected = pw_stream_connect(
        impl->stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (connected < 0 || pw_thread_loop_start(impl->loop) < 0) {
        pw_thread_loop_unlock(impl->loop);
        whyNot = std::string("the stream cannot connect: ") + spa_strerror(connected);
        return nullptr;
    }
    pw_thread_loop_unlock(impl->loop);
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<PipeWireVideoStream>(new PipeWireVideoStream(std::move(impl)));
}

}  // namespace lumora::platform
