/*
 * Finds Video4Linux capture nodes, reports when they come and go, and streams BGR24 frames from
 * them. Opening a node negotiates a format, maps and queues buffers and starts streaming; the
 * descriptor and mappings then pass to a stream object, whose own thread delivers frames and
 * returns buffers until it fails or is destroyed. A second thread, started by the first watcher,
 * turns inotify events into change callbacks. The source's mutex covers the watcher list and that
 * thread's handles, and is released before callbacks run or the thread is joined. The process-wide
 * source has a mutex of its own.
 */
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"
#include "VideoCapture/VideoCapture.h"

namespace lumora::videocapture {

using concurrencykit::Token;
namespace fs = std::filesystem;

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("VideoCapture");
    return instance;
}

// Driver strings sit in fixed-size arrays, so the search for the terminating NUL is bounded by
// size.
std::string text(const __u8* bytes, std::size_t size) {
    const auto* chars = reinterpret_cast<const char*>(bytes);
    return std::string(chars, strnlen(chars, size));
}

std::string trimmed(std::string value) {
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return value;
}

// Nanoseconds on the clock that monotonic V4L2 timestamps use, so the two can be compared: 2 s and
// 5 ns give 2000000005.
std::int64_t monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Repeats a call that a signal interrupted. Other failures, EAGAIN included, go back to the caller
// with errno intact.
int retrying(int fd, unsigned long request, void* argument) {
    int result = 0;
    do {
        result = v4l2_ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// -- one open camera -------------------------------------------------------------

class V4L2Stream final : public VideoStream {
public:
    // MAP_FAILED marks a mapping that does not exist, which cleanup skips.
    struct Mapping {
        void* start = MAP_FAILED;
        std::size_t length = 0;
    };

    // Takes ownership of a descriptor that is already streaming and of its mapped buffers. The
    // thread starts in the body, after the other members are set, because run reads them at once.
    V4L2Stream(VideoDevice device, int fd, int width, int height, std::int64_t bytesPerRow, std::vector<Mapping> buffers,
               VideoDeviceSource::FrameHandler onFrame, VideoDeviceSource::FailureHandler onFailure)
        : device_(std::move(device)), fd_(fd), width_(width), height_(height), bytesPerRow_(bytesPerRow),
          buffers_(std::move(buffers)), stop_(::eventfd(0, EFD_CLOEXEC)) {
        thread_ = std::thread([this, onFrame = std::move(onFrame), onFailure = std::move(onFailure)] {
            concurrencykit::setCurrentThreadName("com.fernhollow.camera.output");
            run(onFrame, onFailure);
        });
    }

    // The order matters: the write wakes poll, and the join waits out an onFrame call that may
    // still be reading a mapping. Only then may streaming stop and the mappings and descriptors
    // go. A stream must be destroyed from a thread other than its own, since a thread cannot join
    // itself.
    ~V4L2Stream() override {
        const std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        thread_.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        retrying(fd_, VIDIOC_STREAMOFF, &type);
        for (auto& buffer : buffers_) {
            if (buffer.start != MAP_FAILED) v4l2_munmap(buffer.start, buffer.length);
        }
        v4l2_close(fd_);  // the light goes off
        ::close(stop_);
    }

    const VideoDevice& device() const override { return device_; }

private:
    // Waits, dequeues one filled buffer, delivers it and queues it again. The loop ends when stop_
    // becomes readable or after one call to onFailure, so a stream reports at most one failure.
    void run(const VideoDeviceSource::FrameHandler& onFrame, const VideoDeviceSource::FailureHandler& onFailure) {
        // A frame of 640 by 480 with 1920 bytes a row needs 921600 bytes. A shorter buffer is
        // dropped below, because its last rows were not filled.
        const std::size_t needed = std::size_t(bytesPerRow_) * std::size_t(height_);
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
            // There is no timeout; stop_ in the set is what lets the destructor end the wait.
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return fail(onFailure, errno, "poll");
            }
            // Checked first, so a stop request wins over a frame that is ready.
            if (fds[1].revents) return;
            // An error flag that comes with POLLIN is left to the dequeue, which can still fetch
            // the frame or report its own errno.
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                if (!(fds[0].revents & POLLIN)) return fail(onFailure, ENODEV, "poll");
            }
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (retrying(fd_, VIDIOC_DQBUF, &buffer) < 0) {
                // The descriptor is non-blocking, so a wake-up without a finished buffer is not a
                // failure.
                if (errno == EAGAIN) continue;
                return fail(onFailure, errno, "dequeue");
            }
            if (buffer.index < buffers_.size() && buffer.bytesused >= needed && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
                // The driver's timestamp is used if it is on the monotonic clock, otherwise the
                // time of arrival. 12 s and 500000 us become 12500000000 ns.
                const bool monotonic = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
                const std::int64_t pts = monotonic ? std::int64_t(buffer.timestamp.tv_sec) * 1'000'000'000 +
                                                         std::int64_t(buffer.timestamp.tv_usec) * 1000
                                                   : monotonicNow();
                // The frame points straight into the mapping and the buffer goes back to the
                // driver afterwards, so a handler that needs the pixels after returning must copy
                // them.
                onFrame(VideoFrame{static_cast<const std::uint8_t*>(buffers_[buffer.index].start), width_, height_,
                                   bytesPerRow_, pts});
            } else {
                logger().debug([&] { return device_.node + ": short or damaged buffer dropped"; });
            }
            // Dropped buffers are returned as well; holding on to them would leave the driver with
            // nothing to fill.
            if (retrying(fd_, VIDIOC_QBUF, &buffer) < 0) return fail(onFailure, errno, "queue");
        }
    }

    void fail(const VideoDeviceSource::FailureHandler& onFailure, int code, const char* step) {
        onFailure(code, device_.node + ": " + step + ": " + std::strerror(code));
    }

    VideoDevice device_;
    int fd_;
    int width_, height_;
    std::int64_t bytesPerRow_;
    std::vector<Mapping> buffers_;
    int stop_;
    std::thread thread_;
};

// -- the nodes -------------------------------------------------------------------

class V4L2DeviceSource final : public VideoDeviceSource, public std::enable_shared_from_this<V4L2DeviceSource> {
public:
    V4L2DeviceSource(std::string devices, std::string sysfs) : devices_(std::move(devices)), sysfs_(std::move(sysfs)) {}

    ~V4L2DeviceSource() override { stopWatching(); }

    // Opens each node briefly to ask what it can do. A node that cannot be opened or queried is
    // left out without an error.
    std::vector<VideoDevice> devices() override {
        std::vector<std::pair<int, VideoDevice>> found;
        for (const auto& node : nodes()) {
            const int fd = ::open(node.second.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            v4l2_capability caps{};
            const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
            ::close(fd);
            if (!ok) continue;
            // capabilities describes the whole device and device_caps this one node, so the latter
            // is preferred when the driver supplies it.
            const std::uint32_t capabilities = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
            // Metadata and output nodes of the same camera are not cameras.
            if (!(capabilities & V4L2_CAP_VIDEO_CAPTURE) || !(capabilities & V4L2_CAP_STREAMING)) continue;
            VideoDevice device;
            device.node = node.second;
            device.name = text(caps.card, sizeof caps.card);
            const std::string bus = text(caps.bus_info, sizeof caps.bus_info);
            // The by-id name comes first because it survives a replug that gives the camera
            // another number; the bus position and then the node path are fallbacks.
            device.id = byIdName(node.second).value_or(bus.empty() ? node.second : bus);
            device.builtIn = isBuiltIn(node.second, bus);
            found.emplace_back(node.first, std::move(device));
        }
        std::ranges::sort(found, {}, &std::pair<int, VideoDevice>::first);
        std::vector<VideoDevice> list;
        for (auto& [number, device] : found) list.push_back(std::move(device));
        return list;
    }

    // Starts the thread if none is running. The token's weak reference does not keep the source
    // alive, and its callback does nothing once the source is gone.
    Token watchDevices(std::function<void()> changed) override {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mutex_);
            id = nextWatcher_++;
            watchers_.emplace(id, std::move(changed));
            if (!watcher_.joinable()) startWatching();
        }
        return Token([weak = weak_from_this(), id] {
            auto self = weak.lock();
            if (!self) return;
            bool last = false;
            {
                std::lock_guard lock(self->mutex_);
                self->watchers_.erase(id);
                last = self->watchers_.empty();
            }
            // Called without the lock, because stopWatching takes mutex_ itself and joins a thread
            // that may be waiting for it in notify.
            if (last) self->stopWatching();
        });
    }

    // Denied requires at least one node and a permission error from each of them. One node that
    // opens, or that fails for another reason such as EBUSY, gives authorized, and so does having
    // no nodes.
    AccessStatus accessStatus() override {
        const auto all = nodes();
        if (all.empty()) return AccessStatus::authorized;
        for (const auto& node : all) {
            const int fd = ::open(node.second.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return AccessStatus::authorized;
            }
            if (errno != EACCES && errno != EPERM) return AccessStatus::authorized;
        }
        return AccessStatus::denied;
    }

    // The size is a request: the stream carries the one the driver settles on. Until the stream
    // takes over at the end, each failing step releases the descriptor and the mappings made so
    // far.
    std::unique_ptr<VideoStream> open(const VideoDevice& device, int width, int height, FrameHandler onFrame,
                                      FailureHandler onFailure) override {
        const int fd = v4l2_open(device.node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) throw OpenError(errno, device.node + ": " + std::strerror(errno));
        std::vector<V4L2Stream::Mapping> buffers;
        auto fail = [&](const char* step) {
            // errno is saved before the cleanup, which may overwrite it; EINVAL stands in when it
            // is zero.
            const int code = errno ? errno : EINVAL;
            for (auto& buffer : buffers) {
                if (buffer.start != MAP_FAILED) v4l2_munmap(buffer.start, buffer.length);
            }
            v4l2_close(fd);
            return OpenError(code, device.node + ": " + step + ": " + std::strerror(code));
        };
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = std::uint32_t(width);
        format.fmt.pix.height = std::uint32_t(height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        if (retrying(fd, VIDIOC_S_FMT, &format) < 0) throw fail("format");
        // The driver may alter the request instead of refusing it, so its answer is checked before
        // the sizes are used.
        if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 || format.fmt.pix.width == 0 || format.fmt.pix.height == 0) {
            errno = EINVAL;
            throw fail("no BGR24 format");
        }
        const int w = int(format.fmt.pix.width);
        const int h = int(format.fmt.pix.height);
        // Rows may be padded: 642 pixels need 1926 bytes, but a driver that reports 1928 gets
        // 1928. If it reports 0, the packed width counts.
        const auto bytesPerRow = std::int64_t(std::max<std::uint32_t>(format.fmt.pix.bytesperline, format.fmt.pix.width * 3));
        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        // The driver may grant a number other than four, so the loop below goes by the updated
        // count.
        if (retrying(fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) throw fail("buffers");
        for (std::uint32_t index = 0; index < request.count; ++index) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = index;
            if (retrying(fd, VIDIOC_QUERYBUF, &buffer) < 0) throw fail("query buffer");
            void* start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
            if (start == MAP_FAILED) throw fail("map");
            // Recorded before queueing, so that a failure in the next step unmaps this buffer too.
            buffers.push_back({start, buffer.length});
            // Queued before streaming starts, so the driver has buffers for the first frames.
            if (retrying(fd, VIDIOC_QBUF, &buffer) < 0) throw fail("queue");
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (retrying(fd, VIDIOC_STREAMON, &type) < 0) throw fail("stream on");
        return std::make_unique<V4L2Stream>(device, fd, w, h, bytesPerRow, std::move(buffers), std::move(onFrame),
                                            std::move(onFailure));
    }

private:
    // /dev/videoN by N.
    std::vector<std::pair<int, std::string>> nodes() const {
        std::vector<std::pair<int, std::string>> found;
        std::error_code error;
        // If the directory cannot be opened, error is set and the range is empty, which gives an
        // empty list.
        for (const auto& entry : fs::directory_iterator(devices_, error)) {
            const std::string file = entry.path().filename().string();
            // Accepts "video" followed by digits: "video10" gives 10, while "video" and "video0x"
            // are skipped.
            if (!file.starts_with("video") || file.size() == 5 ||
                !std::all_of(file.begin() + 5, file.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                continue;
            }
            found.emplace_back(std::atoi(file.c_str() + 5), entry.path().string());
        }
        // Sorting by number puts video2 before video10, which the order of the names would
        // reverse.
        std::ranges::sort(found);
        return found;
    }

    // The by-id entries are links to nodes, so both sides are resolved before comparing. Without a
    // matching link, or without the directory, the result is nullopt.
    std::optional<std::string> byIdName(const std::string& node) const {
        std::error_code error;
        const auto target = fs::canonical(node, error);
        if (error) return std::nullopt;
        for (const auto& entry : fs::directory_iterator(fs::path(devices_) / "v4l" / "by-id", error)) {
            std::error_code inner;
            if (fs::canonical(entry.path(), inner) == target && !inner) return entry.path().filename().string();
        }
        return std::nullopt;
    }

    // A camera on a USB port the firmware calls "fixed" is part of the
    // machine, and so is one on a non-USB bus.
    bool isBuiltIn(const std::string& node, const std::string& bus) const {
        if (!bus.starts_with("usb-")) return true;
        std::error_code error;
        auto device = fs::canonical(fs::path(sysfs_) / "class" / "video4linux" / fs::path(node).filename() / "device", error);
        // Looks at the device directory and up to three parents; the first removable attribute
        // that can be read decides. If none is found, the camera counts as external.
        for (int up = 0; !error && up < 4 && device.has_parent_path(); ++up, device = device.parent_path()) {
            std::ifstream removable(device / "removable");
            std::string value;
            if (removable && std::getline(removable, value)) return trimmed(value) == "fixed";
        }
        return false;
    }

    // Under mutex_.
    void startWatching() {
        inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        // IN_ATTRIB is watched because a permission change can decide whether a node opens. A
        // failure is logged and leaves the device list usable, but without change events.
        if (inotify_ < 0 || wake_ < 0 || ::inotify_add_watch(inotify_, devices_.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB) < 0) {
            logger().warning([&] { return "camera hotplug is not watched: " + std::string(std::strerror(errno)); });
        }
        // The descriptors are captured by value, because stopWatching resets the members while
        // this thread still runs.
        watcher_ = std::thread([this, inotify = inotify_, wake = wake_] {
            concurrencykit::setCurrentThreadName("camera.hotplug");
            alignas(inotify_event) char events[4096];
            for (;;) {
                pollfd fds[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
                if (fds[1].revents) return;
                bool cameras = false;
                // Reads until the queue is empty, so events that arrive together lead to one
                // notify.
                for (ssize_t got; (got = ::read(inotify, events, sizeof events)) > 0;) {
                    for (char* at = events; at < events + got;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(at);
                        if (event->len && std::string_view(event->name).starts_with("video")) cameras = true;
                        // Records vary in length: a fixed header, then len bytes of padded name.
                        at += sizeof(inotify_event) + event->len;
                    }
                }
                if (cameras) notify();
            }
        });
    }

    // Takes the handles out under the lock and joins outside it, since the thread may need mutex_
    // to finish notify. The descriptors are closed after the join, when nobody polls them any
    // more. A repeated call finds no thread and returns.
    void stopWatching() {
        std::thread watcher;
        int inotify = -1, wake = -1;
        {
            std::lock_guard lock(mutex_);
            watcher.swap(watcher_);
            std::swap(inotify, inotify_);
            std::swap(wake, wake_);
        }
        if (!watcher.joinable()) return;
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
        watcher.join();
        ::close(inotify);
        ::close(wake);
    }

    // Calling the copies without the lock lets a callback register another watcher. A callback
    // removed in the meantime may still run once.
    void notify() {
        std::vector<std::function<void()>> targets;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, watcher] : watchers_) targets.push_back(watcher);
        }
        for (const auto& target : targets) target();
    }

    std::string devices_;
    std::string sysfs_;
    std::mutex mutex_;
    std::map<std::uint64_t, std::function<void()>> watchers_;
    std::uint64_t nextWatcher_ = 0;
    std::thread watcher_;
    int inotify_ = -1;
    int wake_ = -1;
};

std::mutex sharedMutex;
// The local static is created on first use, so it does not depend on the order in which globals
// are initialised. Callers hold sharedMutex.
std::shared_ptr<VideoDeviceSource>& sharedSlot() {
    static std::shared_ptr<VideoDeviceSource> slot;
    return slot;
}

}  // namespace

std::shared_ptr<VideoDeviceSource> makeV4L2DeviceSource(std::string devices, std::string sysfs) {
    return std::make_shared<V4L2DeviceSource>(std::move(devices), std::move(sysfs));
}

// Creates the default source on first demand, unless one was set before.
std::shared_ptr<VideoDeviceSource> sharedVideoDeviceSource() {
    std::lock_guard lock(sharedMutex);
    if (!sharedSlot()) sharedSlot() = makeV4L2DeviceSource();
    return sharedSlot();
}

// Holders of the previous source keep it. Passing null empties the slot, and the next request
// creates a default source again.
void setSharedVideoDeviceSource(std::shared_ptr<VideoDeviceSource> source) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(source);
}

}  // namespace lumora::videocapture
