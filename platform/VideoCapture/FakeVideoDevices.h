#pragma once

// Cameras without hardware, for tests: devices come and go, refuse to open
// (with an errno), die mid-stream and play committed BGR24 frames on the
// thread that asks for them; the access answer is scripted too.

#include <map>
#include <mutex>

#include "VideoCapture/VideoCapture.h"

namespace lumora::videocapture {

class FakeVideoDevices final : public VideoDeviceSource, public std::enable_shared_from_this<FakeVideoDevices> {
public:
    struct Camera {
        VideoDevice device;
        int width = 4;
        int height = 2;
        std::vector<std::vector<std::uint8_t>> frames;  // tightly packed BGR24
        std::optional<int> refuse;                      // errno of every open
    };

    std::vector<VideoDevice> devices() override;
    concurrencykit::Token watchDevices(std::function<void()> changed) override;
    AccessStatus accessStatus() override;
    std::unique_ptr<VideoStream> open(const VideoDevice& device, int width, int height, FrameHandler onFrame,
                                      FailureHandler onFailure) override;

    void add(Camera camera);
    void remove(const std::string& id);
    void setAccess(AccessStatus status);
    void refuse(const std::string& id, std::optional<int> code);

    // Plays the camera's next frame to its open stream, on this thread; false when it is not open.
    bool play(const std::string& id);
    // Ends the open stream as the driver would, with `code`.
    void die(const std::string& id, int code);
    bool isOpen(const std::string& id) const;
    int opens(const std::string& id) const;
    // The size the last open asked for.
    std::pair<int, int> askedSize() const;

private:
    struct Open;
    friend struct Open;
    void notify();

    mutable std::mutex mutex_;
    std::vector<Camera> cameras_;
    std::map<std::string, Open*> open_;
    std::map<std::string, int> opens_;
    std::map<std::string, std::size_t> played_;
    AccessStatus access_ = AccessStatus::authorized;
    std::map<std::uint64_t, std::function<void()>> watchers_;
    std::uint64_t nextWatcher_ = 0;
    std::pair<int, int> asked_;
};

}  // namespace lumora::videocapture
