#pragma once

// Cameras below the engine: the capture nodes of the system, their hotplug,
// whether this user may open them, and one open camera streaming BGR24
// frames. A V4L2 source (through libv4l2, which converts MJPEG and YUYV) and
// a fake one that tests drive. Qt-free.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConcurrencyKit/Token.h"

namespace lumora::videocapture {

struct VideoDevice {
    std::string id;    // the /dev/v4l/by-id name, else the bus
    std::string name;  // the card's name
    bool builtIn = false;
    std::string node;  // /dev/videoN
    bool operator==(const VideoDevice&) const = default;
};

enum class AccessStatus { notDetermined, authorized, denied, restricted };

// One frame, valid for the duration of the handler's call only.
struct VideoFrame {
    const std::uint8_t* bgr = nullptr;
    int width = 0;
    int height = 0;
    std::int64_t bytesPerRow = 0;
    std::int64_t presentationTime = 0;  // monotonic nanoseconds
};

class OpenError : public std::runtime_error {
public:
    OpenError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }  // errno

private:
    int code_;
};

// An open camera: streaming until destroyed, which closes the device (the
// light goes off) after its thread has ended.
class VideoStream {
public:
    virtual ~VideoStream() = default;
    virtual const VideoDevice& device() const = 0;
};

class VideoDeviceSource {
public:
    using FrameHandler = std::function<void(const VideoFrame&)>;
    // Once, when the stream ends on its own; `code` is the errno (ENODEV or
    // EIO when the camera went away).
    using FailureHandler = std::function<void(int code, const std::string& message)>;

    virtual ~VideoDeviceSource() = default;
    // In node order.
    virtual std::vector<VideoDevice> devices() = 0;
    // `changed` (any thread) after a camera came or went, while the token is held.
    virtual concurrencykit::Token watchDevices(std::function<void()> changed) = 0;
    virtual AccessStatus accessStatus() = 0;
    // Asks BGR24 near `width` x `height`; frames and the failure arrive on
    // the stream's thread. Throws OpenError.
    virtual std::unique_ptr<VideoStream> open(const VideoDevice& device, int width, int height, FrameHandler onFrame,
                                              FailureHandler onFailure) = 0;
};

// The capture nodes under `devices` ("/dev"); the by-id names under
// `devices`/v4l/by-id, the buses' removability under `sysfs`.
std::shared_ptr<VideoDeviceSource> makeV4L2DeviceSource(std::string devices = "/dev", std::string sysfs = "/sys");

// The process's cameras (V4L2), made on first use; tests install theirs first.
std::shared_ptr<VideoDeviceSource> sharedVideoDeviceSource();
void setSharedVideoDeviceSource(std::shared_ptr<VideoDeviceSource> source);

}  // namespace lumora::videocapture
