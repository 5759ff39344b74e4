/*
 * Answers monitor and pointer queries with synchronous X requests, while a second thread blocks on
 * the same connection for RandR events. Two sources lead to the watchers: that reader thread, and
 * a pointer watch held on the main executor; both end in notify(), so a watcher can be called on
 * either thread. One mutex serialises the requests and another guards the watcher list. The object
 * must be owned by a shared_ptr, because the tasks and tokens it hands out hold weak references to
 * it. Destruction wakes and joins the reader before the connection is closed.
 */
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "DisplayCapture/X11DisplayCapture.h"
#include "EventMonitor/EventMonitor.h"
#include "FernhollowLogger/Logger.h"
#include "WindowSystem/X11Display.h"

namespace lumora::displaycapture {
namespace x11displaytopology {
namespace {

using concurrencykit::Token;

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("DisplayCapture");
    return instance;
}

// libxcb hands out replies allocated with malloc, so they are released with free rather than
// delete.
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// RandR 1.5 monitors and the pointer, read on demand; a reader thread hears
// arrangement changes, and pointer moves come from the event monitor (the
// one layer of global input), watched only while someone watches here.
class X11DisplayTopology final : public DisplayTopology, public std::enable_shared_from_this<X11DisplayTopology> {
public:
    X11DisplayTopology(xcb_connection_t* connection, xcb_window_t root, std::uint32_t height,
                       std::shared_ptr<eventmonitor::EventMonitor> input)
        : connection_(connection), root_(root), desktopHeight_(height), input_(std::move(input)) {
        const auto* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
        if (randr && randr->present) {
            ReplyPtr<xcb_randr_query_version_reply_t> version(
                xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 5), nullptr), &std::free);
            // The server assigns the event base at run time. Zero stays as the mark for no RandR,
            // and the reader then treats no event as an arrangement change.
            if (version) randrEvent_ = randr->first_event;
        }
        xcb_randr_select_input(connection_, root_,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        // The selection has no reply to wait for, so without the flush it could sit in the output
        // buffer while the reader waits for events.
        xcb_flush(connection_);
        // Started last: the reader uses randrEvent_ without a lock, so the value has to be final
        // before the thread exists.
        reader_ = std::thread([this] { read(); });
    }

    ~X11DisplayTopology() override {
        // The order matters. The flag keeps an event already in hand from being notified, the
        // shutdown ends a blocked wait, and the join makes sure that the reader has left the
        // connection before it is freed.
        stopping_ = true;
        wakeReader();
        reader_.join();
        xcb_disconnect(connection_);
    }

    std::vector<Display> displays() override { return read(nullptr); }

    std::optional<DisplayID> mainDisplay() override {
        std::optional<DisplayID> primary;
        auto list = read(&primary);
        // The monitor flagged primary wins; otherwise the first one listed stands in, and an empty
        // list gives no display.
        if (primary) return primary;
        if (list.empty()) return std::nullopt;
        return list.front().id;
    }

    std::optional<windowsystem::Point> pointerLocation() override {
        std::lock_guard lock(requestMutex_);
        ReplyPtr<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr), &std::free);
        if (!reply) return std::nullopt;
        // Pixels are points here (scale 1), flipped to the bottom-left frame.
        return windowsystem::Point{double(reply->root_x), windowsystem::flippedY(double(reply->root_y) + 1, currentHeight())};
    }

    Token watch(std::function<void()> changed) override {
        std::uint64_t id = 0;
        bool first = false;
        {
            std::lock_guard lock(watchMutex_);
            id = nextWatcher_++;
            first = watchers_.empty();
            watchers_.emplace(id, std::move(changed));
        }
        // Called after the lock is released, because the queued task takes watchMutex_ itself.
        // Only the change from no watcher to one, or back, needs a task.
        if (first) selectMotion(true);
        // The weak reference lets a token outlive the topology; releasing it then does nothing.
        return Token([weak = weak_from_this(), id] {
            auto self = weak.lock();
            if (!self) return;
            bool last = false;
            {
                std::lock_guard lock(self->watchMutex_);
                self->watchers_.erase(id);
                last = self->watchers_.empty();
            }
            if (last) self->selectMotion(false);
        });
    }

private:
    // Ends the reader's wait: the connection reads end-of-file.
    void wakeReader() { ::shutdown(xcb_get_file_descriptor(connection_), SHUT_RD); }

    // Asks for the root's height on each call, since RandR can resize the root; the height from
    // construction serves only when the request fails. Callers already hold requestMutex_, which
    // is not recursive, so it must not be locked here.
    double currentHeight() {
        ReplyPtr<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr), &std::free);
        return geometry ? double(geometry->height) : double(desktopHeight_);
    }

    std::vector<Display> read(std::optional<DisplayID>* primary) {
        std::lock_guard lock(requestMutex_);
        std::vector<Display> list;
        ReplyPtr<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr), &std::free);
        if (!reply) return list;
        const double height = currentHeight();
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
            const auto* info = it.data;
            // The monitor's name atom serves as its DisplayID, so an entry without a name has no
            // identity and is skipped, as is one without area.
            if (info->width == 0 || info->height == 0 || info->name == XCB_NONE) continue;
            const windowsystem::Rect top{double(info->x), double(info->y), double(info->width), double(info->height)};
            // The y is measured from the bottom of the root: a monitor 240 high at the top of a
            // 480-high root gets y = 240.
            list.push_back(Display{info->name, windowsystem::flipped(top, height), 1.0});
            if (primary && info->primary && !*primary) *primary = info->name;
        }
        return list;
    }

    // The event monitor is driven from the main thread: the watch follows
    // whether anyone watches here, there.
    void selectMotion(bool) {
        std::weak_ptr<X11DisplayTopology> weak = weak_from_this();
        concurrencykit::mainExecutor()->enqueue([weak] {
            auto self = weak.lock();
            if (!self || !self->input_) return;
            bool wanted = false;
            {
                std::lock_guard lock(self->watchMutex_);
                wanted = !self->watchers_.empty();
            }
            if (!wanted) {
                self->motion_.reset();
                return;
            }
            // Keeps the watch already held when several tasks in a row find watchers.
            if (self->motion_) return;
            auto outcome = self->input_->watchPointerMotion([weak] {
                if (auto self = weak.lock()) self->notify();
            });
            // On failure motion_ stays empty, so a later task can try again; arrangement changes
            // still reach the watchers through the reader.
            if (!outcome) {
                logger().warning([&] { return std::string("pointer moves are not followed: ") + eventmonitor::describe(*outcome.failure); });
                return;
            }
            self->motion_ = std::move(outcome.token);
        });
    }

    void notify() {
        // The callbacks are copied under the lock and called outside it, so a watcher may call
        // watch() or release its token without deadlock. In return, a watcher removed after the
        // copy can still be called once more.
        std::vector<std::function<void()>> targets;
        {
            std::lock_guard lock(watchMutex_);
            for (const auto& [id, watcher] : watchers_) targets.push_back(watcher);
        }
        for (const auto& target : targets) target();
    }

    void read() {
        while (!stopping_) {
            xcb_generic_event_t* event = xcb_wait_for_event(connection_);
            if (!event) return;  // connection gone
            // The top bit marks events sent by another client and is masked off. With a base of
            // 89, types 89 and 90 count as arrangement changes.
            const std::uint8_t type = event->response_type & 0x7f;
            const bool arrangement = randrEvent_ && (type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                                     type == randrEvent_ + XCB_RANDR_NOTIFY);
            std::free(event);
            if (arrangement && !stopping_) notify();
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::uint32_t desktopHeight_;
    std::uint8_t randrEvent_ = 0;
    std::shared_ptr<eventmonitor::EventMonitor> input_;
    std::optional<concurrencykit::Token> motion_;  // main thread only
    std::mutex requestMutex_;
    // Guards watchers_ and nextWatcher_; it is separate from requestMutex_ so that a slow server
    // reply does not hold up notifications.
    std::mutex watchMutex_;
    std::map<std::uint64_t, std::function<void()>> watchers_;
    std::uint64_t nextWatcher_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace
}  // namespace x11displaytopology

std::shared_ptr<DisplayTopology> makeX11DisplayTopology(const std::string& displayName,
                                                        std::shared_ptr<eventmonitor::EventMonitor> input) {
    auto connection = windowsystem::connectToDisplay(displayName);
    if (!connection) return nullptr;
    if (!input) input = eventmonitor::sharedEventMonitor();
    // The topology takes over the connection and disconnects it in its destructor.
    return std::make_shared<x11displaytopology::X11DisplayTopology>(connection->connection, connection->root,
                                                                    connection->height, std::move(input));
}

}  // namespace lumora::displaycapture
