#include "plugins/screentap/VideoDeviceSource.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

namespace screentap {

std::optional<VideoDevice> VideoDeviceSource::defaultDevice() {
    auto all = devices();
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::optional<VideoDevice> VideoDeviceSource::find(const std::optional<std::string>& name) {
    if (!name) return defaultDevice();
    for (auto& device : devices()) {
        if (device.name == *name) return device;
    }
    return std::nullopt;
}

namespace {

// -- V4L2 ------------------------------------------------------------------

class V4L2Session : public VideoSession {
public:
    V4L2Session(int fd, int32_t width, int32_t height, int32_t stride, VideoDeviceSource::FrameHandler onFrame,
                VideoDeviceSource::FailureHandler onFailure)
        : fd_(fd), width_(width), height_(height), stride_(stride) {
        thread_ = std::thread([this, onFrame = std::move(onFrame), onFailure = std::move(onFailure)] {
            run(onFrame, onFailure);
        });
    }
    ~V4L2Session() override {
        stop_ = true;
        thread_.join();
        v4l2_close(fd_);
    }

private:
    void run(const VideoDeviceSource::FrameHandler& onFrame, const VideoDeviceSource::FailureHandler& onFailure) {
        std::vector<uint8_t> bgr(static_cast<size_t>(stride_) * height_);
        cv::Mat bgra(height_, width_, CV_8UC4);
        while (!stop_) {
            pollfd fd{fd_, POLLIN, 0};
            const int ready = ::poll(&fd, 1, 100);
            if (ready < 0 && errno != EINTR) {
                onFailure(std::string("poll: ") + std::strerror(errno));
                return;
            }
            if (ready <= 0) continue;
            const ssize_t got = v4l2_read(fd_, bgr.data(), bgr.size());
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                onFailure(std::string("read: ") + std::strerror(errno));
                return;
            }
            if (static_cast<size_t>(got) < bgr.size()) continue;  // a short frame is skipped
            const cv::Mat source(height_, width_, CV_8UC3, bgr.data(), static_cast<size_t>(stride_));
            cv::cvtColor(source, bgra, cv::COLOR_BGR2BGRA);
            onFrame(BgraImage{bgra.data, width_, height_, static_cast<int32_t>(bgra.step)});
        }
    }

    int fd_;
    int32_t width_, height_, stride_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class V4L2DeviceSource : public VideoDeviceSource {
public:
    std::vector<VideoDevice> devices() override {
        std::vector<std::pair<int, VideoDevice>> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
            const std::string file = entry.path().filename().string();
            if (!file.starts_with("video")) continue;
            const int number = std::atoi(file.c_str() + 5);
            const int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            v4l2_capability caps{};
            if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
                const uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
                if (device & V4L2_CAP_VIDEO_CAPTURE) {
                    const auto* card = reinterpret_cast<const char*>(caps.card);
                    found.push_back({number, VideoDevice{entry.path().string(), std::string(card, strnlen(card, sizeof caps.card))}});
                }
            }
            ::close(fd);
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<VideoDevice> list;
        for (auto& [number, device] : found) list.push_back(std::move(device));
        return list;
    }

    std::unique_ptr<VideoSession> open(const VideoDevice& device, int32_t width, int32_t height, FrameHandler onFrame,
                                       FailureHandler onFailure, std::string& error) override {
        const int fd = v4l2_open(device.id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = device.id + ": " + std::strerror(errno);
            return nullptr;
        }
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<uint32_t>(width);
        format.fmt.pix.height = static_cast<uint32_t>(height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        if (v4l2_ioctl(fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 ||
            format.fmt.pix.width == 0 || format.fmt.pix.height == 0) {
            error = device.id + ": no BGR format (" + std::strerror(errno) + ")";
            v4l2_close(fd);
            return nullptr;
        }
        const auto w = static_cast<int32_t>(format.fmt.pix.width);
        const auto h = static_cast<int32_t>(format.fmt.pix.height);
        const auto stride = static_cast<int32_t>(std::max<uint32_t>(format.fmt.pix.bytesperline, format.fmt.pix.width * 3));
        return std::make_unique<V4L2Session>(fd, w, h, stride, std::move(onFrame), std::move(onFailure));
    }
};

// -- fake --------------------------------------------------------------------

class FakeSession : public VideoSession {
public:
    FakeSession(const FakeCamera& camera, VideoDeviceSource::FrameHandler onFrame,
                VideoDeviceSource::FailureHandler onFailure) {
        thread_ = std::thread([this, &camera, onFrame = std::move(onFrame), onFailure = std::move(onFailure)] {
            int played = 0;
            std::unique_lock lock(mutex_);
            while (!stop_) {
                if (camera.failAfter && played >= *camera.failAfter) {
                    lock.unlock();
                    onFailure("the fake camera failed");
                    return;
                }
                const auto& frame = camera.frames[static_cast<size_t>(played) % camera.frames.size()];
                ++played;
                lock.unlock();
                onFrame(BgraImage{frame.data(), camera.width, camera.height, camera.width * 4});
                lock.lock();
                wake_.wait_for(lock, std::chrono::milliseconds(camera.periodMs), [this] { return stop_; });
            }
        });
    }
    ~FakeSession() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

class FakeVideoSource : public VideoDeviceSource {
public:
    explicit FakeVideoSource(std::vector<FakeCamera> cameras) : cameras_(std::move(cameras)) {}

    std::vector<VideoDevice> devices() override {
        std::vector<VideoDevice> list;
        for (const auto& camera : cameras_) list.push_back(camera.device);
        return list;
    }

    std::unique_ptr<VideoSession> open(const VideoDevice& device, int32_t, int32_t, FrameHandler onFrame,
                                       FailureHandler onFailure, std::string& error) override {
        for (const auto& camera : cameras_) {
            if (camera.device == device && !camera.frames.empty()) {
                return std::make_unique<FakeSession>(camera, std::move(onFrame), std::move(onFailure));
            }
        }
        error = device.name + ": no such camera";
        return nullptr;
    }

private:
    std::vector<FakeCamera> cameras_;
};

}  // namespace

std::unique_ptr<VideoDeviceSource> makeV4L2DeviceSource() { return std::make_unique<V4L2DeviceSource>(); }

std::unique_ptr<VideoDeviceSource> makeFakeVideoSource(std::vector<FakeCamera> cameras) {
    return std::make_unique<FakeVideoSource>(std::move(cameras));
}

}  // namespace screentap
