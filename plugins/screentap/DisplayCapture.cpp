#include "plugins/screentap/DisplayCapture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <opencv2/core.hpp>
#include <vector>

#include "plugins/screentap/CaptureSupport.h"

namespace screentap {
namespace {

// The session's own word, as the application reads it: WAYLAND_DISPLAY set,
// or XDG_SESSION_TYPE "wayland".
bool waylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display != nullptr && *display != '\0') || (type != nullptr && std::string_view(type) == "wayland");
}

struct Area {
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// RandR's primary monitor, else its first, else the whole root window.
Area firstDisplay(xcb_connection_t* connection, const xcb_screen_t* screen) {
    Area area{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return area;
    auto version = reply(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, XCB_RANDR_MAJOR_VERSION, XCB_RANDR_MINOR_VERSION), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 5)) return area;
    auto monitors = reply(xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, screen->root, 1),
                                                       nullptr));
    if (!monitors) return area;
    const xcb_randr_monitor_info_t* chosen = nullptr;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        if (chosen == nullptr || it.data->primary) chosen = it.data;
        if (it.data->primary) break;
    }
    if (chosen == nullptr) return area;
    // A monitor reaching past the root (a stale layout) is cut to it: the
    // server refuses to read outside the root window.
    const int left = std::clamp<int>(chosen->x, 0, screen->width_in_pixels);
    const int top = std::clamp<int>(chosen->y, 0, screen->height_in_pixels);
    const int right = std::clamp<int>(chosen->x + chosen->width, left, screen->width_in_pixels);
    const int bottom = std::clamp<int>(chosen->y + chosen->height, top, screen->height_in_pixels);
    if (right - left < 1 || bottom - top < 1) return area;
    return Area{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<uint16_t>(right - left),
                static_cast<uint16_t>(bottom - top)};
}

// A shared-memory segment the X server writes the screen into.
struct SharedImage {
    xcb_connection_t* connection = nullptr;
    xcb_shm_seg_t segment = 0;
    int id = -1;
    uint8_t* data = nullptr;
    size_t size = 0;

    bool attach(xcb_connection_t* c, size_t bytes) {
        connection = c;
        size = bytes;
        id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* at = ::shmat(id, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) return false;
        data = static_cast<uint8_t*>(at);
        segment = xcb_generate_id(c);
        auto error = reply(xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<uint32_t>(id), 0)));
        // Marked for removal now: it goes with the last detach, even after a crash.
        ::shmctl(id, IPC_RMID, nullptr);
        if (error) {
            segment = 0;
            return false;
        }
        return true;
    }
    ~SharedImage() {
        if (segment != 0 && connection != nullptr && !xcb_connection_has_error(connection)) {
            xcb_shm_detach(connection, segment);
            xcb_flush(connection);
        }
        if (data != nullptr) ::shmdt(data);
    }
};

using CursorImage = Reply<xcb_xfixes_get_cursor_image_reply_t>;

// Draws the XFixes cursor (premultiplied ARGB) over rows [from, to) of the grabbed area.
void drawCursor(const xcb_xfixes_get_cursor_image_reply_t& cursor, const Area& area, uint8_t* pixels, int stride, int from, int to) {
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(&cursor);
    const int left = cursor.x - cursor.xhot - area.x;
    const int top = cursor.y - cursor.yhot - area.y;
    for (int row = std::max(0, from - top); row < cursor.height; ++row) {
        const int y = top + row;
        if (y >= to) break;
        for (int column = 0; column < cursor.width; ++column) {
            const int x = left + column;
            if (x < 0 || x >= area.width) continue;
            const uint32_t argb = image[row * cursor.width + column];
            const uint32_t alpha = argb >> 24;
            if (alpha == 0) continue;
            uint8_t* pixel = pixels + y * stride + x * 4;
            for (int channel = 0; channel < 3; ++channel) {
                const uint32_t source = (argb >> (8 * channel)) & 0xFF;
                pixel[channel] = static_cast<uint8_t>(source + pixel[channel] * (255 - alpha) / 255);
            }
        }
    }
}

// The screen through shared memory, asked for in bands of rows all at once:
// the server writes the next band while the shrink reads the last one, so the
// frame is done in about half the time of one whole grab.
class BandedGrab {
public:
    static constexpr size_t kBandBytes = size_t{1} << 20;

    BandedGrab(xcb_connection_t* c, xcb_window_t root, const Area& area, const SharedImage& shared, bool cursor)
        : c_(c), area_(area), data_(shared.data), stride_(area.width * 4),
          bandRows_(std::max<int>(1, static_cast<int>(kBandBytes / static_cast<size_t>(stride_)))), wantCursor_(cursor) {
        if (cursor) cursorCookie_ = xcb_xfixes_get_cursor_image(c);
        for (int top = 0; top < area.height; top += bandRows_) {
            const int rows = std::min(bandRows_, area.height - top);
            bands_.push_back(xcb_shm_get_image(c, root, area.x, static_cast<int16_t>(area.y + top), area.width,
                                               static_cast<uint16_t>(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shared.segment,
                                               static_cast<uint32_t>(top) * static_cast<uint32_t>(stride_)));
        }
        xcb_flush(c);
    }
    BandedGrab(const BandedGrab&) = delete;
    BandedGrab& operator=(const BandedGrab&) = delete;
    // The replies not waited for (a frame given up) are dropped as they come.
    ~BandedGrab() {
        for (size_t i = next_; i < bands_.size(); ++i) xcb_discard_reply(c_, bands_[i].sequence);
        if (wantCursor_ && !cursor_) xcb_discard_reply(c_, cursorCookie_.sequence);
    }

    // The feed of the shrink: waits for bands until `rows` rows are in.
    int32_t reach(int32_t rows) {
        while (arrived_ < rows && !lost_) {
            if (next_ == bands_.size()) {
                lost_ = true;
                break;
            }
            auto band = reply(xcb_shm_get_image_reply(c_, bands_[next_++], nullptr));
            if (!band) {
                lost_ = true;
                break;
            }
            const int from = arrived_;
            arrived_ = std::min<int>(area_.height, arrived_ + bandRows_);
            if (wantCursor_ && !cursor_) {
                cursor_ = reply(xcb_xfixes_get_cursor_image_reply(c_, cursorCookie_, nullptr));
                if (!cursor_) wantCursor_ = false;
            }
            if (cursor_) drawCursor(*cursor_, area_, data_, stride_, from, arrived_);
        }
        return lost_ ? -1 : arrived_;
    }

private:
    xcb_connection_t* c_;
    Area area_;
    uint8_t* data_;
    int stride_;
    int bandRows_;
    std::vector<xcb_shm_get_image_cookie_t> bands_;
    size_t next_ = 0;
    int32_t arrived_ = 0;
    bool lost_ = false;
    bool wantCursor_ = false;
    xcb_xfixes_get_cursor_image_cookie_t cursorCookie_{};
    CursorImage cursor_ = reply<xcb_xfixes_get_cursor_image_reply_t>(nullptr);
};

}  // namespace

DisplayCapture::~DisplayCapture() { stop(); }

void DisplayCapture::start(std::function<void(bool)> completion) {
    stop();
    running = false;
    displayEnabled = true;
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this, completion = std::move(completion)]() mutable { run(std::move(completion)); });
}

void DisplayCapture::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    running = false;
}

void DisplayCapture::captureImmediate() {
    immediate_ = true;
    wake_.notify_all();
}

bool DisplayCapture::stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
}

void DisplayCapture::run(std::function<void(bool)> completion) {
    // On a Wayland session the X server is XWayland: it holds no picture of
    // the screen (native windows would come out black), and a grab of its
    // root can take it down with every window of ours. The screen is not
    // captured there rather than captured wrong.
    if (waylandSession()) {
        debugLog("SCShareableContent error: %s", "a Wayland session's X server has no picture of the screen");
        completion(false);
        return;
    }
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, &screenNumber),
                                                                            &xcb_disconnect);
    // A busy server can refuse a connection now and then: two more tries.
    for (int attempt = 0; attempt < 2 && xcb_connection_has_error(connection.get()) == XCB_CONN_ERROR; ++attempt) {
        if (stopping()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connection.reset(xcb_connect(nullptr, &screenNumber));
    }
    if (const int error = xcb_connection_has_error(connection.get()); error != 0) {
        debugLog("SCShareableContent error: cannot connect to the X server (xcb error %d)", error);
        completion(false);
        return;
    }
    xcb_connection_t* c = connection.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0 || screens.data == nullptr) {
        debugLog("SCShareableContent error: %s", "no display");
        completion(false);
        return;
    }
    const xcb_screen_t* screen = screens.data;
    if (screen->root_depth != 24 && screen->root_depth != 32) {
        debugLog("startCapture error: unsupported screen depth %u", screen->root_depth);
        completion(false);
        return;
    }
    const Area area = firstDisplay(c, screen);
    SharedImage shared;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    const bool useShm = shm != nullptr && shm->present && shared.attach(c, size_t{area.width} * area.height * 4);
    const bool cursor = showCursor.load();
    if (cursor) {
        auto version = reply(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        if (!version) debugLog("Display capture: no XFixes, the cursor is not drawn");
    }
    running = true;
    debugLog("Display capture started (%dx%d)", outputWidth.load(), outputHeight.load());
    completion(true);

    useOpenCvOnCallingThreadOnly();
    cv::Mat stream(kStreamHeight, kStreamWidth, CV_8UC4);
    std::vector<uint8_t> fallback;
    auto nextGrab = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, nextGrab, [&] { return stop_ || immediate_.load(); });
            if (stop_) break;
        }
        // The stream's own pace: at most one grab per interval (and 60 a second).
        const auto pace = std::chrono::milliseconds(std::max(delayMs.load(), 16));
        nextGrab = std::chrono::steady_clock::now() + pace;

        const bool immediate = immediate_.load();
        const FrameCallback deliver = callback.load();
        if ((!displayEnabled.load() && !immediate) || deliver == nullptr) continue;
        const uint64_t now = nowNanoseconds();
        const uint64_t previous = lastCaptureTime_;
        if (!intervalPasses(lastCaptureTime_, now, delayMs.load(), immediate)) {
            // Woken a little early: grab again exactly when the interval is over.
            const auto interval = std::chrono::nanoseconds(static_cast<int64_t>(delayMs.load()) * 1'000'000);
            nextGrab = std::chrono::steady_clock::now() + (interval - std::chrono::nanoseconds(now - previous));
            continue;
        }
        immediate_ = false;

        const int stride = area.width * 4;
        const int32_t quality = jpegQuality.load(), width = outputWidth.load(), height = outputHeight.load();
        std::vector<uint8_t> jpeg;
        if (useShm) {
            BandedGrab grab(c, screen->root, area, shared, cursor);
            jpeg = encodeStreamFrame(BgraImage{shared.data, area.width, area.height, stride}, stream, kStreamWidth, kStreamHeight,
                                     quality, width, height, [&grab](int32_t rows) { return grab.reach(rows); });
        } else {
            auto plain = reply(xcb_get_image_reply(c,
                                                   xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, area.x, area.y,
                                                                 area.width, area.height, ~0u),
                                                   nullptr));
            if (plain && xcb_get_image_data_length(plain.get()) >= static_cast<int>(area.width) * area.height * 4) {
                uint8_t* pixels = xcb_get_image_data(plain.get());
                if (cursor) {
                    auto image = reply(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
                    if (image) drawCursor(*image, area, pixels, stride, 0, area.height);
                }
                jpeg = encodeStreamFrame(BgraImage{pixels, area.width, area.height, stride}, stream, kStreamWidth, kStreamHeight,
                                         quality, width, height);
            }
        }
        if (xcb_connection_has_error(c) != 0) {
            debugLog("Display capture: the X connection was lost");
            break;
        }
        // An empty frame (a grab the server refused) is skipped.
        if (!jpeg.empty()) deliverFrame(deliver, jpeg.data(), jpeg.size(), width, height);
    }
    running = false;
}

}  // namespace screentap
