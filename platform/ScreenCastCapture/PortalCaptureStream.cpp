/*
 * Turns a portal screen cast into a capture stream. The stream splits its state in two: Frames,
 * guarded by a mutex and used from PipeWire's thread, and Cast, touched on the main executor. The
 * portal first asks Frames whether it wants a picture, then hands one over, which is cropped,
 * scaled, copied into BGRA bytes and queued to each output. Cast owns the portal session and the
 * continuation of a start still waiting, which is resumed by the first of started, failed or stop.
 * A stream runs once: after it ends, a new one has to be made.
 */
#include "ScreenCastCapture/PortalCaptureStream.h"

#include <QImage>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::screencastcapture {

using namespace concurrencykit;
using displaycapture::CaptureFilter;
using displaycapture::CaptureStream;
using displaycapture::CaptureStreamConfiguration;
using displaycapture::CaptureStreamDelegate;
using displaycapture::CaptureStreamError;
using displaycapture::CaptureStreamFrame;
using platform::PortalScreenCast;
using Failure = PortalScreenCast::Failure;

// A cancelled dialog is an ordinary error of kind other here, not a CancellationError. The tests
// compare these texts word for word.
CaptureStreamError captureErrorFor(const Failure& failure) {
    using Kind = CaptureStreamError::Kind;
    switch (failure.kind) {
    case Failure::Kind::unavailable: return {Kind::other, "this desktop offers no screen cast"};
    case Failure::Kind::refused: return {Kind::other, "the desktop refused to share the screen"};
    case Failure::Kind::cancelled: return {Kind::other, "the screen share was cancelled in the desktop's dialog"};
    case Failure::Kind::noStream: return {Kind::other, "the desktop's screen cast sent no picture"};
    case Failure::Kind::stopped: return {Kind::systemStopped, "the desktop stopped sharing the screen"};
    }
    // Reached for a kind outside the listed ones, which the language allows an enum to hold.
    return {Kind::other, "the screen cast failed"};
}

namespace portalcapturestream {

// Monotonic, so setting the wall clock neither stalls nor hurries the pace. The same clock stamps
// the frames, so stamps and intervals can be compared.
std::int64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The cast's picture as the configuration asks for it: the source rectangle
// (points of the filter's display, from its top left) cropped out, the whole
// scaled as one into the configured size without changing its shape; opaque
// BGRA rows.
std::optional<CaptureStreamFrame> shaped(const QImage& source, const CaptureFilter& filter,
                                         const CaptureStreamConfiguration& configuration, std::int64_t time) {
    if (source.isNull()) return std::nullopt;
    QRect area = source.rect();
    const auto& display = filter.display.frame;
    // Without a known display size, points cannot be turned into pixels, so the crop is skipped
    // and the whole picture is used.
    if (configuration.sourceRect && display.width > 0 && display.height > 0) {
        // Pixels per point: a 640 pixel wide picture of a 320 point display gives 2, so a
        // rectangle starting at x 160 starts at pixel 320.
        const double sx = source.width() / display.width;
        const double sy = source.height() / display.height;
        const auto& r = *configuration.sourceRect;
        const QRect wanted(int(std::lround(r.x * sx)), int(std::lround(r.y * sy)), int(std::lround(r.width * sx)),
                           int(std::lround(r.height * sy)));
        // A rectangle partly outside the picture is cut to what exists; one wholly outside gives
        // no frame at all.
        area = wanted.intersected(source.rect());
        if (area.isEmpty()) return std::nullopt;
    }
    // The factor comes from the whole picture, not from the crop. With a 320 × 240 source and a
    // configured 160 × 120 it is 0.5, so a 160 × 120 crop comes out as 80 × 60. If either
    // configured side is 0, the picture's own size stays.
    double factor = 1;
    if (configuration.width > 0 && configuration.height > 0) {
        factor = std::min(double(configuration.width) / source.width(), double(configuration.height) / source.height());
    }
    // At least one pixel each way, since a thin crop scaled down could round to 0.
    const int width = std::max(1, int(std::lround(area.width() * factor)));
    const int height = std::max(1, int(std::lround(area.height() * factor)));
    QImage picture = area == source.rect() ? source : source.copy(area);
    // The shape is already settled in width and height. Letting Qt keep the ratio as well could
    // round to another size, and the row copy below relies on exactly this one.
    if (width != picture.width() || height != picture.height()) {
        picture = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // 0xAARRGGBB words: B, G, R, A in memory.
    if (picture.format() != QImage::Format_RGB32) picture = picture.convertToFormat(QImage::Format_RGB32);
    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> pixels(row * std::size_t(height));
    // Row by row, because an image's rows may lie further apart than width × 4, while the frame's
    // rows are packed. The frame then owns its bytes, apart from the image's buffer.
    for (int y = 0; y < height; ++y) std::memcpy(pixels.data() + row * std::size_t(y), picture.constScanLine(y), row);
    // The producer's padding byte is no alpha.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xff;
    CaptureStreamFrame frame;
    frame.status = CaptureStreamFrame::Status::complete;
    frame.width = width;
    frame.height = height;
    frame.bytesPerRow = std::int64_t(row);
    frame.pixels = platform::SharedBytes(std::move(pixels));
    frame.contentRect = windowsystem::Rect{0, 0, double(width), double(height)};
    frame.contentScale = 1;
    frame.scaleFactor = filter.display.scale;
    frame.presentationTime = time;
    return frame;
}

// What PipeWire's thread and the stream's callers share: the filter and the
// configuration, the outputs, and the pace of the frames.
struct Frames : std::enable_shared_from_this<Frames> {
    using Output = std::pair<CaptureStream::FrameHandler, std::shared_ptr<Executor>>;

    std::mutex mutex;
    CaptureFilter filter;
    CaptureStreamConfiguration configuration;
    std::vector<Output> outputs;
    std::optional<std::int64_t> last;  // when the last frame was taken
    // Handler calls queued but not finished, counted per output: one frame sent to two outputs
    // adds 2. Atomic because the outputs' queues lower it without the mutex.
    std::atomic<int> inFlight{0};

    // Not sooner than the interval after the last, nor while the outputs are behind.
    bool wants() {
        std::lock_guard lock(mutex);
        // A queue depth of 0 or less counts as 1; otherwise no frame would ever be wanted.
        if (inFlight.load() >= std::max(configuration.queueDepth, 1)) return false;
        return !last || monotonicNanoseconds() - *last >= configuration.minimumFrameInterval.count();
    }

    void take(const QImage& image) {
        CaptureFilter currentFilter;
        CaptureStreamConfiguration currentConfiguration;
        std::vector<Output> targets;
        // One reading serves as both the pace mark and the presentation time, so stamps keep the
        // distance that wants() enforces.
        const std::int64_t now = monotonicNanoseconds();
        {
            std::lock_guard lock(mutex);
            // Marked before the shaping, so the time that takes does not stretch the interval. A
            // picture whose crop turns out empty uses up its interval too.
            last = now;
            currentFilter = filter;
            currentConfiguration = configuration;
            targets = outputs;
        }
        // Done on copies outside the lock, so changing the filter, configuration or outputs does
        // not wait for scaling.
        const auto frame = shaped(image, currentFilter, currentConfiguration, now);
        if (!frame) return;
        for (auto& [handler, queue] : targets) {
            // Raised before the handler is queued; a fast queue could otherwise lower the count
            // first.
            ++inFlight;
            // The weak reference lets Frames go while handlers are still queued. They still run
            // with their own copy of the frame, and there is then no count left to lower.
            queue->enqueue([handler, frame = *frame, weak = weak_from_this()] {
                handler(frame);
                if (auto self = weak.lock()) --self->inFlight;
            });
        }
    }
};

// The portal's side, on the main thread only.
struct Cast {
    QDBusConnection bus;
    PortalScreenCast::Options options;
    CaptureStreamDelegate delegate;
    std::unique_ptr<PortalScreenCast> portal;
    // Set only while startCapture waits. Whoever ends the wait moves it out and clears it before
    // resuming, so it is resumed once and code run by the resumption finds it empty.
    std::optional<Continuation<void>> starting;
    // Set by a failure or a stop and never cleared.
    bool ended = false;

    Cast(QDBusConnection bus, PortalScreenCast::Options options, CaptureStreamDelegate delegate)
        : bus(std::move(bus)), options(std::move(options)), delegate(std::move(delegate)) {}

    void started() {
        if (!starting) return;
        auto waiting = std::move(*starting);
        starting.reset();
        waiting.resume();
    }

    void failed(const Failure& failure) {
        // Let go of after its own call, which this is.
        mainExecutor()->enqueue([portal = std::shared_ptr<PortalScreenCast>(std::move(portal))] {});
        // After a stop, or an earlier failure, the delegate hears nothing more.
        if (ended) return;
        ended = true;
        const CaptureStreamError error = captureErrorFor(failure);
        // The delegate is told before the waiting start throws, so a caller that sees the start
        // fail can rely on the delegate having heard.
        if (delegate.didStopWithError) delegate.didStopWithError(error);
        if (!starting) return;
        auto waiting = std::move(*starting);
        starting.reset();
        waiting.resumeThrowing(error);
    }

    // Does not tell the delegate. A second call finds neither portal nor waiting start and changes
    // nothing, so stopping after a failure is fine. The reason is used only if a start still
    // waits.
    void stop(std::exception_ptr reason) {
        ended = true;
        if (portal) portal->stopStream();
        portal.reset();
        if (!starting) return;
        auto waiting = std::move(*starting);
        starting.reset();
        waiting.resumeThrowing(std::move(reason));
    }
};

class PortalCaptureStream final : public CaptureStream {
public:
    PortalCaptureStream(QDBusConnection bus, PortalScreenCast::Options options, const CaptureFilter& filter,
                        const CaptureStreamConfiguration& configuration, CaptureStreamDelegate delegate)
        : frames_(std::make_shared<Frames>()),
          cast_(std::make_shared<Cast>(std::move(bus), std::move(options), std::move(delegate))) {
        frames_->filter = filter;
        frames_->configuration = configuration;
    }

    ~PortalCaptureStream() override {
        // The destructor may run on any thread, so the cast is handed to the main executor and
        // stopped there. A start still waiting then throws CancellationError.
        mainExecutor()->enqueue([cast = std::move(cast_)] { cast->stop(std::make_exception_ptr(CancellationError())); });
    }

    void addOutput(FrameHandler handler, std::shared_ptr<Executor> queue) override {
        if (!handler || !queue) return;
        std::lock_guard lock(frames_->mutex);
        frames_->outputs.emplace_back(std::move(handler), std::move(queue));
    }

    Task<void> startCapture() override {
        // The coroutine works on these copies and not on the stream, which may be destroyed while
        // the start waits.
        auto frames = frames_;
        auto cast = cast_;
        co_await on(mainExecutor());
        if (cast->portal || cast->ended) {
            throw CaptureStreamError(CaptureStreamError::Kind::other, "the screen cast was started before");
        }
        cast->portal = std::make_unique<PortalScreenCast>(cast->bus, cast->options);
        // The cast owns the portal, so handlers kept by the portal refer to the cast weakly to
        // avoid a cycle. Frames refers to neither and can be held strongly.
        std::weak_ptr<Cast> weak = cast;
        auto begin = [cast, frames, weak](Continuation<void> waiting) {
            // Stored before startStream, so an answer that comes at once finds the start to
            // resume.
            cast->starting = std::move(waiting);
            PortalScreenCast::StreamHandlers handlers;
            handlers.wants = [frames] { return frames->wants(); };
            handlers.frame = [frames](QImage image) { frames->take(image); };
            handlers.started = [weak] {
                if (auto self = weak.lock()) self->started();
            };
            handlers.ended = [weak](Failure failure) {
                if (auto self = weak.lock()) self->failed(failure);
            };
            cast->portal->startStream(std::move(handlers));
        };
        // Given up while the desktop's dialog is up: the session is closed.
        co_await withCancellationHandler(withContinuation<void>(std::move(begin)), [weak] {
            // Hops to the main executor, where the cast may be touched. A cancellation that gets
            // there after the start has finished leaves the share running.
            mainExecutor()->enqueue([weak] {
                if (auto self = weak.lock(); self && self->starting) self->stop(std::make_exception_ptr(CancellationError()));
            });
        });
    }

    Task<void> stopCapture() override {
        auto cast = cast_;
        co_await on(mainExecutor());
        cast->stop(std::make_exception_ptr(
            CaptureStreamError(CaptureStreamError::Kind::systemStopped, "the screen cast was stopped while it started")));
    }

    Task<void> updateFilter(CaptureFilter filter) override {
        // Taken up by the next frame; one already being shaped keeps the filter it copied.
        std::lock_guard lock(frames_->mutex);
        frames_->filter = std::move(filter);
        co_return;
    }

    Task<void> updateConfiguration(CaptureStreamConfiguration configuration) override {
        std::lock_guard lock(frames_->mutex);
        frames_->configuration = std::move(configuration);
        co_return;
    }

private:
    std::shared_ptr<Frames> frames_;
    std::shared_ptr<Cast> cast_;
};

}  // namespace portalcapturestream

// The factory keeps copies of the bus and options, so every stream it makes shares the option
// callbacks. The portal is not spoken to until startCapture.
displaycapture::CaptureStreamFactory makePortalCaptureStreamFactory(QDBusConnection bus, PortalScreenCast::Options options) {
    return [bus, options](const CaptureFilter& filter, const CaptureStreamConfiguration& configuration,
                          CaptureStreamDelegate delegate) -> std::shared_ptr<CaptureStream> {
        return std::make_shared<portalcapturestream::PortalCaptureStream>(bus, options, filter, configuration,
                                                                          std::move(delegate));
    };
}

}  // namespace lumora::screencastcapture
