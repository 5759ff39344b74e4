/*
 * Turns capture settings into a stream configuration and decides which display a capture shows.
 * contentFilters() yields one filter at the start and then, if tracking is on, follows the active
 * display: a change in the topology reaches heard(), waits out a debounce on the clock and is
 * yielded from the executor. The state of one sequence sits in a Following, whose mutex guards
 * what the watch, the timer and the end of the stream share.
 */
#include <unistd.h>

#include <cmath>

#include "ScreenCapture/ScreenCaptureSession.h"

namespace lumora::screencapture {

using namespace concurrencykit;
using displaycapture::CaptureFilter;
using displaycapture::CaptureStreamConfiguration;
using displaycapture::Display;
using displaycapture::DisplayID;

CaptureStreamConfiguration makeStreamConfiguration(const ScreenCaptureConfiguration& configuration) {
    const auto& video = configuration.video;
    CaptureStreamConfiguration stream;
    // Whole 1/600 s, as the frame clocks of video count: the nearest count,
    // and never none (a zero interval would take frames without pause).
    const std::int64_t rate = std::max(video.frameRate, 1);
    // Rounds 600 / rate to the nearest whole number. For 60 frames, 1260 / 120 gives 10 units; for
    // 24, 1224 / 48 gives 25; for 2000, 3200 / 4000 gives 0, which is raised to 1.
    const std::int64_t units = std::max<std::int64_t>((1200 + rate) / (2 * rate), 1);
    // Multiplied before dividing to keep the precision: 10 units become 16,666,666 ns. At one
    // frame a second there are 600 units, far from overflowing 64 bits.
    stream.minimumFrameInterval = std::chrono::nanoseconds(units * 1'000'000'000 / 600);
    stream.pixelFormat = video.pixelFormat;
    // A depth of 1 becomes 3 and one of 20 becomes 8.
    stream.queueDepth = std::clamp(video.queueDepth, 3, 8);
    stream.showsCursor = video.showsCursor;
    if (video.sourceRect) {
        const auto& r = *video.sourceRect;
        stream.sourceRect = windowsystem::Rect{r.x, r.y, r.width, r.height};
    }
    return stream;
}

CaptureStreamConfiguration NativeSizeCompositor::compose(const CaptureFilter& filter, CaptureStreamConfiguration configuration) const {
    const double scale = filter.display.scale;
    const auto& frame = filter.display.frame;
    // A display without a usable size or scale leaves the width and height as they were passed in.
    // Otherwise 1366 at a scale of 1.25 is 1707.5 and rounds to 1708.
    if (scale > 0 && frame.width > 0 && frame.height > 0) {
        configuration.width = int(std::lround(frame.width * scale));
        configuration.height = int(std::lround(frame.height * scale));
    }
    return configuration;
}

// Tries the preferred display, then the main one, then the first in the list. An identifier no
// longer listed falls through: with displays 1 and 2, preferred 5 and main 2, the result is 2.
// Throws only when the list is empty.
Display ContentFilterBuilder::selectDisplay() const {
    if (preferred) {
        for (const auto& display : displays) {
            if (display.id == *preferred) return display;
        }
    }
    if (displays.empty()) throw Failure::noDisplayAvailable;
    if (mainDisplay) {
        for (const auto& display : displays) {
            if (display.id == *mainDisplay) return display;
        }
    }
    return displays.front();
}

CaptureFilter ContentFilterBuilder::build() const {
    CaptureFilter filter;
    filter.display = selectDisplay();
    // Keeps this application's own windows out of the picture.
    if (ownProcess) filter.excludedProcesses.push_back(*ownProcess);
    filter.includeDocks = menuBar;
    return filter;
}

ActiveDisplayContentFilter::ActiveDisplayContentFilter(bool trackActiveDisplay, bool includeMenuBar)
    : trackActiveDisplay(trackActiveDisplay), includeMenuBar(includeMenuBar), ownProcess(std::int32_t(::getpid())) {}

namespace {

// One filter sequence's following: the last identifier heard, the pending
// debounce and the watch on the desktop.
struct Following {
    std::shared_ptr<displaycapture::DisplayTopology> topology;
    std::optional<std::int32_t> ownProcess;
    bool menuBar = false;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Executor> executor;
    StreamContinuation<CaptureFilter> continuation;

    // Guards `ended`, `last`, `timer` and `watch`; the fields above are filled in before the
    // object is shared.
    std::mutex mutex;
    bool ended = false;
    std::optional<DisplayID> last;
    std::optional<Clock::TimerID> timer;
    Token watch;

    // A failure (no displays) yields nothing.
    void yieldFilter(std::optional<DisplayID> preferred) {
        {
            // Held only for the check, so that the topology is queried and the filter yielded
            // without the mutex.
            std::lock_guard lock(mutex);
            if (ended) return;
        }
        try {
            continuation.yield(ContentFilterBuilder{topology->displays(), topology->mainDisplay(), ownProcess, preferred,
                                                    menuBar}
                                   .build());
        } catch (ContentFilterBuilder::Failure) {
        }
    }

    // On any thread: equal identifiers are dropped, a new one waits out the debounce.
    static void heard(const std::shared_ptr<Following>& self) {
        const auto id = displaycapture::activeDisplayID(*self->topology);
        // With no active display known, the last identifier and a pending timer stay as they are.
        if (!id) return;
        std::lock_guard lock(self->mutex);
        if (self->ended || self->last == id) return;
        self->last = id;
        // Only the latest change survives: going from display 1 to 2 and on to 3 within the
        // debounce yields a filter for 3 alone.
        if (self->timer) self->clock->cancelTimer(*self->timer);
        std::weak_ptr<Following> weak = self;
        self->timer = self->clock->schedule(self->clock->now() + ActiveDisplayContentFilter::kDebounce, [weak, id] {
            auto following = weak.lock();
            if (!following) return;
            // The timer only hands over: the filter is built on the executor, in turn with the
            // first one.
            following->executor->enqueue([weak, id] {
                if (auto following = weak.lock()) following->yieldFilter(id);
            });
        });
    }

    void end() {
        // Declared outside the locked block so that the watch is released after the mutex, which
        // heard() also takes.
        Token released;
        {
            std::lock_guard lock(mutex);
            ended = true;
            if (timer) clock->cancelTimer(*timer);
            timer.reset();
            released = std::move(watch);
        }
    }
};

}  // namespace

AsyncStream<CaptureFilter> ActiveDisplayContentFilter::contentFilters() const {
    auto [stream, continuation] = makeStream<CaptureFilter>();
    auto following = std::make_shared<Following>();
    following->topology = topology ? topology : displaycapture::sharedDisplayTopology();
    following->ownProcess = ownProcess;
    following->menuBar = includeMenuBar;
    following->clock = clock ? clock : Clock::system();
    following->executor = executor ? executor : SerialExecutor::make("screen-capture.filter", globalExecutor());
    following->continuation = continuation;
    // Ending the stream (its reader went away) takes the watch down.
    continuation.setOnTermination([following](StreamTermination) { following->end(); });
    // The termination handler holds the strong reference; the queued work, the watch and the timer
    // hold weak ones and do nothing once the object is gone.
    std::weak_ptr<Following> weak = following;
    following->executor->enqueue([weak, track = trackActiveDisplay] {
        auto self = weak.lock();
        if (!self) return;
        // The first filter follows the active display even without tracking; if none is known, the
        // builder falls back to the main display.
        self->yieldFilter(displaycapture::activeDisplayID(*self->topology));
        if (!track) return;  // stays open, yielding nothing more
        auto watch = self->topology->watch([weak] {
            if (auto self = weak.lock()) Following::heard(self);
        });
        std::lock_guard lock(self->mutex);
        // The stream may have ended while the watch was being set up. end() has then already run
        // and would not release it, so the watch is left to go with this scope, after the lock.
        if (!self->ended) self->watch = std::move(watch);
    });
    return std::move(stream);
}

}  // namespace lumora::screencapture
