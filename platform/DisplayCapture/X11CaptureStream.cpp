#include <time.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "ConcurrencyKit/TaskHandle.h"
#include "DisplayCapture/X11DisplayCapture.h"
#include "FernhollowLogger/Logger.h"
#include "WindowSystem/SharedImage.h"
#include "WindowSystem/X11Display.h"

namespace lumora::displaycapture {

using namespace concurrencykit;

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("DisplayCapture");
    return instance;
}

template <class Reply>
struct Freed {
    Reply* reply;
    explicit Freed(Reply* reply) : reply(reply) {}
    ~Freed() { std::free(reply); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

std::int64_t monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// True when the request went through; an error (a window that vanished) is consumed.
bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

struct Area {
    int x = 0, y = 0, width = 0, height = 0;  // top-left root coordinates, pixels
    bool operator==(const Area&) const = default;
};

}  // namespace

// The composed grab of one monitor: the root's children redirected while it
// runs, each frame drawn with Render in stacking order from the windows that
// are not left out, over the root's background pixmap, plus the cursor, and
// read back once through MIT-SHM.
class X11CaptureStream final : public CaptureStream, public std::enable_shared_from_this<X11CaptureStream> {
public:
    X11CaptureStream(std::string displayName, CaptureFilter filter, CaptureStreamConfiguration configuration,
                     CaptureStreamDelegate delegate)
        : displayName_(std::move(displayName)), filter_(std::move(filter)), configuration_(std::move(configuration)),
          delegate_(std::move(delegate)) {}

    ~X11CaptureStream() override { halt(); }

    void addOutput(FrameHandler handler, std::shared_ptr<Executor> queue) override {
        std::lock_guard lock(mutex_);
        outputs_.emplace_back(std::move(handler), std::move(queue));
    }

    Task<void> startCapture() override {
        open();
        std::lock_guard lock(mutex_);
        running_ = true;
        // Not owned by its thread: the session's release ends it.
        thread_ = std::thread([this] {
            concurrencykit::setCurrentThreadName("screen-capture.grab");
            run();
        });
        co_return;
    }

    Task<void> stopCapture() override {
        halt();
        co_return;
    }

    Task<void> updateFilter(CaptureFilter filter) override {
        std::lock_guard lock(mutex_);
        filter_ = std::move(filter);
        co_return;
    }

    Task<void> updateConfiguration(CaptureStreamConfiguration configuration) override {
        std::lock_guard lock(mutex_);
        configuration_ = std::move(configuration);
        co_return;
    }

    // Top-level windows left out of every frame besides what the filter leaves out.
    void excludeWindows(std::vector<std::uint32_t> windows) { excludedWindows_ = std::move(windows); }

    // One composed frame now, on the calling thread (the benchmark's unit).
    std::optional<CaptureStreamFrame> grabOnce() {
        if (!c_) open();
        return compose();
    }

private:
    void open() {
        auto connected = windowsystem::connectToDisplay(displayName_);
        if (!connected) throw CaptureStreamError(CaptureStreamError::Kind::connectionLost, "no X server answers");
        c_ = connected->connection;
        root_ = connected->root;
        display_ = windowsystem::X11Display::open(displayName_);
        auto need = [&](xcb_extension_t* extension, const char* name) {
            const auto* data = xcb_get_extension_data(c_, extension);
            if (!data || !data->present) {
                close();
                throw CaptureStreamError(CaptureStreamError::Kind::other, std::string("the X server lacks ") + name);
            }
            return data;
        };
        need(&xcb_composite_id, "Composite");
        need(&xcb_render_id, "Render");
        need(&xcb_shm_id, "MIT-SHM");
        xfixes_ = xcb_get_extension_data(c_, &xcb_xfixes_id)->present;
        const auto* randr = xcb_get_extension_data(c_, &xcb_randr_id);
        std::free(xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
        std::free(xcb_render_query_version_reply(c_, xcb_render_query_version(c_, 0, 11), nullptr));
        if (xfixes_) std::free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
        if (randr->present) {
            std::free(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
            randrEvent_ = randr->first_event;
            xcb_randr_select_input(c_, root_, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        }
        formats();
        // Every window's own pixels, even where others cover it; released at stop.
        if (!succeeded(c_, xcb_composite_redirect_subwindows_checked(c_, root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
            close();
            throw CaptureStreamError(CaptureStreamError::Kind::other, "the windows cannot be redirected");
        }
        redirected_ = true;
        overlay_ = compositeOverlay();
        atoms();
    }

    void close() {
        releaseTarget();
        if (c_) {
            if (redirected_) xcb_composite_unredirect_subwindows(c_, root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            xcb_flush(c_);
            xcb_disconnect(c_);
        }
        c_ = nullptr;
        redirected_ = false;
        display_.reset();
    }

    void halt() {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            // Released from its own thread (a stop it reported): that thread touches nothing more.
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
        close();
    }

    // The overlay a running compositor holds; asking for it then does not map it.
    xcb_window_t compositeOverlay() {
        const std::string name = "_NET_WM_CM_S0";
        Freed atom(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, std::uint16_t(name.size()), name.c_str()), nullptr));
        if (!atom || atom->atom == XCB_NONE) return XCB_NONE;
        Freed owner(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom->atom), nullptr));
        if (!owner || owner->owner == XCB_NONE) return XCB_NONE;
        Freed overlay(xcb_composite_get_overlay_window_reply(c_, xcb_composite_get_overlay_window(c_, root_), nullptr));
        if (!overlay) return XCB_NONE;
        xcb_composite_release_overlay_window(c_, root_);
        return overlay->overlay_win;
    }

    void atoms() {
        auto intern = [&](const char* name) {
            Freed reply(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
            return reply ? reply->atom : xcb_atom_t(XCB_NONE);
        };
        wmState_ = intern("WM_STATE");
        windowType_ = intern("_NET_WM_WINDOW_TYPE");
        dockType_ = intern("_NET_WM_WINDOW_TYPE_DOCK");
        rootPixmap_ = intern("_XROOTPMAP_ID");
    }

    // The picture formats of the visuals: windows are read in their own.
    void formats() {
        Freed reply(xcb_render_query_pict_formats_reply(c_, xcb_render_query_pict_formats(c_), nullptr));
        if (!reply) return;
        for (auto screens = xcb_render_query_pict_formats_screens_iterator(reply.reply); screens.rem;
             xcb_render_pictscreen_next(&screens)) {
            for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem;
                 xcb_render_pictdepth_next(&depths)) {
                for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem;
                     xcb_render_pictvisual_next(&visuals)) {
                    visualFormats_.emplace_back(visuals.data->visual, visuals.data->format);
                }
            }
        }
        for (auto it = xcb_render_query_pict_formats_formats_iterator(reply.reply); it.rem; xcb_render_pictforminfo_next(&it)) {
            const auto& f = *it.data;
            if (f.type != XCB_RENDER_PICT_TYPE_DIRECT) continue;
            if (f.depth == 24 && f.direct.red_shift == 16 && !rgb24_) rgb24_ = f.id;
            if (f.depth == 32 && f.direct.alpha_mask && f.direct.red_shift == 16 && !argb32_) argb32_ = f.id;
        }
    }

    xcb_render_pictformat_t formatOf(xcb_visualid_t visual) const {
        for (const auto& [v, f] : visualFormats_) {
            if (v == visual) return f;
        }
        return XCB_NONE;
    }

    // The target pixmap and shared memory for `area`, kept while the size holds.
    bool prepareTarget(const Area& area) {
        if (target_ && area.width == targetArea_.width && area.height == targetArea_.height) return true;
        releaseTarget();
        const std::size_t bytes = std::size_t(area.width) * std::size_t(area.height) * 4;
        shared_ = windowsystem::SharedImage::attach(c_, bytes);
        if (!shared_) return false;
        pixmap_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, 24, pixmap_, root_, std::uint16_t(area.width), std::uint16_t(area.height));
        target_ = xcb_generate_id(c_);
        if (!succeeded(c_, xcb_render_create_picture_checked(c_, target_, pixmap_, rgb24_, 0, nullptr))) return false;
        targetArea_ = area;
        return true;
    }

    void releaseTarget() {
        if (!c_) return;
        if (target_) xcb_render_free_picture(c_, target_);
        if (pixmap_) xcb_free_pixmap(c_, pixmap_);
        shared_.reset();
        target_ = pixmap_ = 0;
        targetArea_ = {};
    }

    std::optional<xcb_window_t> clientOf(xcb_window_t frame) {
        // The window with WM_STATE: the frame itself, or a child of it (one level is what managers make).
        auto hasState = [&](xcb_window_t window) {
            Freed reply(xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, wmState_, XCB_ATOM_ANY, 0, 0), nullptr));
            return reply && reply->type != XCB_NONE;
        };
        if (hasState(frame)) return frame;
        Freed tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, frame), nullptr));
        if (!tree) return std::nullopt;
        const auto* children = xcb_query_tree_children(tree.reply);
        for (int i = xcb_query_tree_children_length(tree.reply) - 1; i >= 0; --i) {
            if (hasState(children[i])) return children[i];
        }
        return std::nullopt;
    }

    bool isDock(xcb_window_t window) {
        Freed reply(xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, windowType_, XCB_ATOM_ATOM, 0, 32), nullptr));
        if (!reply || reply->format != 32) return false;
        const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.reply));
        const int count = xcb_get_property_value_length(reply.reply) / 4;
        return std::find(types, types + count, dockType_) != types + count;
    }

    bool excluded(xcb_window_t window, const CaptureFilter& filter) {
        if (window == overlay_) return true;
        if (std::ranges::find(excludedWindows_, window) != excludedWindows_.end()) return true;
        const auto client = clientOf(window);
        if (!filter.includeDocks && (isDock(window) || (client && isDock(*client)))) return true;
        if (filter.excludedProcesses.empty() || !display_) return false;
        auto ours = [&](xcb_window_t w) {
            const auto pid = display_->owningClientPid(w);
            return pid && std::ranges::find(filter.excludedProcesses, *pid) != filter.excludedProcesses.end();
        };
        return ours(window) || (client && *client != window && ours(*client));
    }

    Area areaOf(const CaptureFilter& filter, const CaptureStreamConfiguration& configuration) {
        Freed geometry(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
        const double height = geometry ? geometry->height : 0;
        const auto top = windowsystem::flipped(filter.display.frame, height);
        Area area{int(top.x), int(top.y), int(top.width), int(top.height)};
        if (configuration.sourceRect) {
            const auto& s = *configuration.sourceRect;
            area = Area{area.x + int(s.x), area.y + int(s.y), int(s.width), int(s.height)};
        }
        if (geometry) {
            // Clipped to the screen.
            const int right = std::min(area.x + area.width, int(geometry->width));
            const int bottom = std::min(area.y + area.height, int(geometry->height));
            area.x = std::max(area.x, 0);
            area.y = std::max(area.y, 0);
            area.width = right - area.x;
            area.height = bottom - area.y;
        }
        return area;
    }

    void drawBackground(const Area& area) {
        std::optional<xcb_pixmap_t> background;
        Freed reply(xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, rootPixmap_, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.reply) == 4) {
            background = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(reply.reply));
        }
        bool drawn = false;
        if (background && *background) {
            const xcb_render_picture_t source = xcb_generate_id(c_);
            // The root tiles its pixmap (a small one, as a tiled wallpaper
            // leaves it): so does the picture, else past its edge is black.
            const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
            if (succeeded(c_, xcb_render_create_picture_checked(c_, source, *background, rgb24_, XCB_RENDER_CP_REPEAT, &repeat))) {
                drawn = succeeded(c_, xcb_render_composite_checked(c_, XCB_RENDER_PICT_OP_SRC, source, XCB_NONE, target_,
                                                                  std::int16_t(area.x), std::int16_t(area.y), 0, 0, 0, 0,
                                                                  std::uint16_t(area.width), std::uint16_t(area.height)));
                xcb_render_free_picture(c_, source);
            }
        }
        if (!drawn) {
            const xcb_render_color_t black{0, 0, 0, 0xffff};
            const xcb_rectangle_t all{0, 0, std::uint16_t(area.width), std::uint16_t(area.height)};
            xcb_render_fill_rectangles(c_, XCB_RENDER_PICT_OP_SRC, target_, black, 1, &all);
        }
    }

    void drawWindow(xcb_window_t window, const Area& area) {
        const auto attributesCookie = xcb_get_window_attributes(c_, window);
        const auto geometryCookie = xcb_get_geometry(c_, window);
        Freed attributes(xcb_get_window_attributes_reply(c_, attributesCookie, nullptr));
        Freed geometry(xcb_get_geometry_reply(c_, geometryCookie, nullptr));
        if (!attributes || !geometry) return;  // gone mid-compose: skipped
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return;
        const int x = geometry->x - area.x, y = geometry->y - area.y;
        const int width = geometry->width + 2 * geometry->border_width, height = geometry->height + 2 * geometry->border_width;
        if (x >= area.width || y >= area.height || x + width <= 0 || y + height <= 0) return;
        const auto format = formatOf(attributes->visual);
        if (!format) return;
        const xcb_render_picture_t source = xcb_generate_id(c_);
        const std::uint32_t mode = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        if (!succeeded(c_, xcb_render_create_picture_checked(c_, source, window, format, XCB_RENDER_CP_SUBWINDOW_MODE, &mode))) {
            return;
        }
        const auto op = format == argb32_ ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC;
        // Clipped to the captured area by the target's own bounds.
        xcb_render_composite(c_, op, source, XCB_NONE, target_, 0, 0, 0, 0, std::int16_t(x), std::int16_t(y),
                             std::uint16_t(width), std::uint16_t(height));
        xcb_render_free_picture(c_, source);
    }

    void drawCursor(std::uint8_t* pixels, const Area& area) {
        if (!xfixes_) return;
        Freed cursor(xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr));
        if (!cursor) return;
        const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor.reply);
        if (xcb_xfixes_get_cursor_image_cursor_image_length(cursor.reply) < int(cursor->width) * int(cursor->height)) return;
        const int left = cursor->x - cursor->xhot - area.x, top = cursor->y - cursor->yhot - area.y;
        for (int cy = 0; cy < cursor->height; ++cy) {
            const int y = top + cy;
            if (y < 0 || y >= area.height) continue;
            for (int cx = 0; cx < cursor->width; ++cx) {
                const int x = left + cx;
                if (x < 0 || x >= area.width) continue;
                const std::uint32_t argb = image[cy * cursor->width + cx];  // premultiplied
                const std::uint32_t alpha = argb >> 24;
                if (!alpha) continue;
                std::uint8_t* out = pixels + (std::size_t(y) * std::size_t(area.width) + std::size_t(x)) * 4;
                for (int channel = 0; channel < 3; ++channel) {
                    const std::uint32_t source = (argb >> (8 * channel)) & 0xff;
                    out[channel] = std::uint8_t(source + out[channel] * (255 - alpha) / 255);
                }
            }
        }
    }

    std::optional<CaptureStreamFrame> compose() {
        CaptureFilter filter;
        CaptureStreamConfiguration configuration;
        {
            std::lock_guard lock(mutex_);
            filter = filter_;
            configuration = configuration_;
        }
        const Area area = areaOf(filter, configuration);
        if (area.width <= 0 || area.height <= 0 || !prepareTarget(area)) return std::nullopt;
        drawBackground(area);
        Freed tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
        if (!tree) return std::nullopt;
        const auto* children = xcb_query_tree_children(tree.reply);
        const int count = xcb_query_tree_children_length(tree.reply);
        for (int i = 0; i < count; ++i) {  // bottom to top
            if (!excluded(children[i], filter)) drawWindow(children[i], area);
        }
        const auto image = shared_->take(shared_->request(pixmap_, 0, 0, area.width, area.height));
        const std::size_t bytes = std::size_t(area.width) * std::size_t(area.height) * 4;
        if (!image || image->bytes < bytes) {
            logger().debug([] { return "short image reply dropped"; });
            return std::nullopt;
        }
        std::vector<std::uint8_t> pixels(image->data, image->data + bytes);
        for (std::size_t i = 3; i < bytes; i += 4) pixels[i] = 0xff;
        if (configuration.showsCursor) drawCursor(pixels.data(), area);
        CaptureStreamFrame frame;
        frame.status = CaptureStreamFrame::Status::complete;
        frame.width = area.width;
        frame.height = area.height;
        frame.bytesPerRow = std::int64_t(area.width) * 4;
        frame.pixels = platform::SharedBytes(std::move(pixels));
        frame.contentRect = windowsystem::Rect{0, 0, double(area.width), double(area.height)};
        frame.contentScale = 1;
        frame.scaleFactor = filter.display.scale;
        frame.presentationTime = monotonicNow();
        return frame;
    }

    // The captured monitor now: followed while its name stays, inactive once
    // it is gone. One round trip.
    bool monitorStillThere() {
        Freed reply(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
        if (!reply) return true;
        Freed geometry(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
        std::lock_guard lock(mutex_);
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.reply); it.rem; xcb_randr_monitor_info_next(&it)) {
            if (it.data->name != filter_.display.id) continue;
            const windowsystem::Rect top{double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)};
            filter_.display.frame = windowsystem::flipped(top, geometry ? geometry->height : 0);
            return true;
        }
        return false;
    }

    void run() {
        std::unique_lock lock(mutex_);
        auto next = std::chrono::steady_clock::now();
        while (running_) {
            const auto interval = configuration_.minimumFrameInterval;
            const int depth = configuration_.queueDepth;
            lock.unlock();
            bool arrangement = false;
            while (auto* event = xcb_poll_for_event(c_)) {
                const std::uint8_t type = event->response_type & 0x7f;
                if (randrEvent_ && (type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrEvent_ + XCB_RANDR_NOTIFY)) {
                    arrangement = true;
                }
                std::free(event);
            }
            if (xcb_connection_has_error(c_)) {
                finish(CaptureStreamError(CaptureStreamError::Kind::connectionLost, "the X server connection broke"));
                return;
            }
            // Checked every frame as well: a changed RandR monitor alone sends no notify.
            (void)arrangement;
            if (!monitorStillThere()) {
                finish(std::nullopt);
                return;
            }
            if (inFlight_.load() < depth) {
                if (auto frame = compose()) deliver(*frame);
            }
            next += interval;
            const auto now = std::chrono::steady_clock::now();
            if (next < now) next = now;
            lock.lock();
            wake_.wait_until(lock, next, [this] { return !running_; });
        }
    }

    void finish(std::optional<CaptureStreamError> error) {
        {
            std::lock_guard lock(mutex_);
            if (!running_) return;
            running_ = false;
        }
        if (error) {
            delegate_.didStopWithError(*error);
        } else {
            delegate_.didBecomeInactive();
        }
    }

    void deliver(const CaptureStreamFrame& frame) {
        std::vector<std::pair<FrameHandler, std::shared_ptr<Executor>>> targets;
        {
            std::lock_guard lock(mutex_);
            targets = outputs_;
        }
        for (auto& [handler, queue] : targets) {
            ++inFlight_;
            queue->enqueue([handler, frame, weak = weak_from_this()] {
                handler(frame);
                if (auto self = weak.lock()) --self->inFlight_;
            });
        }
    }

    const std::string displayName_;
    std::mutex mutex_;
    std::condition_variable wake_;
    CaptureFilter filter_;
    CaptureStreamConfiguration configuration_;
    CaptureStreamDelegate delegate_;
    std::vector<std::pair<FrameHandler, std::shared_ptr<Executor>>> outputs_;
    bool running_ = false;
    std::thread thread_;
    std::atomic<int> inFlight_{0};

    // The grab thread's (or, before it runs, the starter's).
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::unique_ptr<windowsystem::X11Display> display_;
    bool redirected_ = false;
    bool xfixes_ = false;
    std::uint8_t randrEvent_ = 0;
    xcb_window_t overlay_ = XCB_NONE;
    std::vector<std::uint32_t> excludedWindows_;
    xcb_atom_t wmState_ = 0, windowType_ = 0, dockType_ = 0, rootPixmap_ = 0;
    std::vector<std::pair<xcb_visualid_t, xcb_render_pictformat_t>> visualFormats_;
    xcb_render_pictformat_t rgb24_ = 0, argb32_ = 0;
    xcb_pixmap_t pixmap_ = 0;
    xcb_render_picture_t target_ = 0;
    std::unique_ptr<windowsystem::SharedImage> shared_;
    Area targetArea_;
};

CaptureStreamFactory makeX11CaptureStreamFactory(std::string displayName) {
    return [displayName](const CaptureFilter& filter, const CaptureStreamConfiguration& configuration,
                         CaptureStreamDelegate delegate) -> std::shared_ptr<CaptureStream> {
        return std::make_shared<X11CaptureStream>(displayName, filter, configuration, std::move(delegate));
    };
}

FrameGrabber makeX11FrameGrabber(const std::string& displayName, const CaptureFilter& filter,
                                 const CaptureStreamConfiguration& configuration, std::vector<std::uint32_t> excludedWindows) {
    auto stream = std::make_shared<X11CaptureStream>(displayName, filter, configuration, CaptureStreamDelegate{});
    stream->excludeWindows(std::move(excludedWindows));
    return [stream]() -> std::optional<CaptureStreamFrame> {
        try {
            return stream->grabOnce();
        } catch (const CaptureStreamError&) {
            return std::nullopt;
        }
    };
}

}  // namespace lumora::displaycapture
