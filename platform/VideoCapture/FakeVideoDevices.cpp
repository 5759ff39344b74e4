/*
 * Scripts a set of cameras that tests can add, refuse, play and kill by id. A successful open
 * registers the stream under its camera's id, and play and die look it up there to reach its
 * handlers; destroying the stream frees the id again. One mutex guards the shared state, and
 * handlers and watchers are copied out under it but called after its release, so they may call
 * back into this object or destroy a stream. The object must be owned by a shared_ptr, because
 * open and watchDevices rely on that.
 */
#include "VideoCapture/FakeVideoDevices.h"

#include <algorithm>
#include <cstring>

namespace lumora::videocapture {

using concurrencykit::Token;

// Holds a strong reference to its owner, so the mutex and map that the destructor uses outlive the
// stream.
struct FakeVideoDevices::Open final : VideoStream {
    Open(std::shared_ptr<FakeVideoDevices> owner, VideoDevice device, FrameHandler onFrame, FailureHandler onFailure)
        : owner(std::move(owner)), device_(std::move(device)), onFrame(std::move(onFrame)), onFailure(std::move(onFailure)) {}
    ~Open() override {
        std::lock_guard lock(owner->mutex_);
        if (auto it = owner->open_.find(device_.id); it != owner->open_.end() && it->second == this) owner->open_.erase(it);
    }
    const VideoDevice& device() const override { return device_; }

    std::shared_ptr<FakeVideoDevices> owner;
    VideoDevice device_;
    FrameHandler onFrame;
    FailureHandler onFailure;
    bool dead = false;
};

std::vector<VideoDevice> FakeVideoDevices::devices() {
    std::lock_guard lock(mutex_);
    std::vector<VideoDevice> list;
    for (const auto& camera : cameras_) list.push_back(camera.device);
    return list;
}

Token FakeVideoDevices::watchDevices(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    const auto id = nextWatcher_++;
    watchers_.emplace(id, std::move(changed));
    // The weak reference keeps an outstanding token from prolonging the source's life; once the
    // source is gone there is nothing to unregister.
    return Token([weak = weak_from_this(), id] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->watchers_.erase(id);
        }
    });
}

AccessStatus FakeVideoDevices::accessStatus() {
    std::lock_guard lock(mutex_);
    return access_;
}

std::unique_ptr<VideoStream> FakeVideoDevices::open(const VideoDevice& device, int width, int height, FrameHandler onFrame,
                                                    FailureHandler onFailure) {
    std::lock_guard lock(mutex_);
    // Recorded before the checks below, so askedSize also reflects an open that was refused.
    asked_ = {width, height};
    const auto camera = std::ranges::find_if(cameras_, [&](const Camera& c) { return c.device.id == device.id; });
    if (camera == cameras_.end()) throw OpenError(ENODEV, device.id + ": " + std::strerror(ENODEV));
    if (camera->refuse) throw OpenError(*camera->refuse, device.id + ": " + std::strerror(*camera->refuse));
    // A second stream on the same camera fails as busy until the first one is destroyed, even if
    // that one is dead.
    if (open_.contains(device.id)) throw OpenError(EBUSY, device.id + ": " + std::strerror(EBUSY));
    auto stream = std::make_unique<Open>(shared_from_this(), camera->device, std::move(onFrame), std::move(onFailure));
    open_[device.id] = stream.get();
    // Counts successful opens only, since each refusal has thrown by now.
    ++opens_[device.id];
    return stream;
}

void FakeVideoDevices::add(Camera camera) {
    {
        std::lock_guard lock(mutex_);
        cameras_.push_back(std::move(camera));
    }
    notify();
}

// An open stream stays registered when its camera goes: isOpen remains true and die still reaches
// it, but play returns false.
void FakeVideoDevices::remove(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(cameras_, [&](const Camera& c) { return c.device.id == id; });
    }
    notify();
}

void FakeVideoDevices::setAccess(AccessStatus status) {
    std::lock_guard lock(mutex_);
    access_ = status;
}

// Affects later opens, not a stream that is already running; nullopt lets the camera open again.
void FakeVideoDevices::refuse(const std::string& id, std::optional<int> code) {
    std::lock_guard lock(mutex_);
    for (auto& camera : cameras_) {
        if (camera.device.id == id) camera.refuse = code;
    }
}

bool FakeVideoDevices::play(const std::string& id) {
    FrameHandler handler;
    VideoFrame frame;
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard lock(mutex_);
        const auto open = open_.find(id);
        const auto camera = std::ranges::find_if(cameras_, [&](const Camera& c) { return c.device.id == id; });
        if (open == open_.end() || open->second->dead || camera == cameras_.end() || camera->frames.empty()) return false;
        // Frames repeat in a cycle: with two frames, successive plays use 0, 1, 0. The count
        // belongs to the id and carries on when the camera is reopened.
        bytes = camera->frames[played_[id]++ % camera->frames.size()];
        // The counter has already advanced, so the first frame is stamped 33333333 ns and the
        // second 66666666 ns.
        frame = VideoFrame{nullptr, camera->width, camera->height, std::int64_t(camera->width) * 3,
                           std::int64_t(played_[id]) * 33'333'333};
        handler = open->second->onFrame;
    }
    // The frame points into this local copy, so the pixels are valid only until the handler
    // returns.
    frame.bgr = bytes.data();
    // At the default 4 by 2 a frame needs 12 * 2 = 24 bytes. The result is still true, although
    // the handler is not called.
    if (bytes.size() < std::size_t(frame.bytesPerRow) * std::size_t(frame.height)) return true;  // a short buffer is dropped
    handler(frame);
    return true;
}

void FakeVideoDevices::die(const std::string& id, int code) {
    FailureHandler handler;
    {
        std::lock_guard lock(mutex_);
        const auto open = open_.find(id);
        if (open == open_.end() || open->second->dead) return;
        // Set before the handler runs, so a second die does nothing and the failure is reported
        // once per stream.
        open->second->dead = true;
        handler = open->second->onFailure;
    }
    handler(code, id + ": " + std::strerror(code));
}

bool FakeVideoDevices::isOpen(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return open_.contains(id);
}

int FakeVideoDevices::opens(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = opens_.find(id);
    return it == opens_.end() ? 0 : it->second;
}

std::pair<int, int> FakeVideoDevices::askedSize() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

// Must be called without mutex_ held, because it locks the mutex itself.
void FakeVideoDevices::notify() {
    std::vector<std::function<void()>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, watcher] : watchers_) targets.push_back(watcher);
    }
    for (const auto& target : targets) target();
}

}  // namespace lumora::videocapture
