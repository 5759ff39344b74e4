#pragma once
// Cameras for the webcam and face sessions. A source lists its devices and
// opens sessions that deliver BGRA frames on a thread of their own until the
// session is destroyed (which waits for that thread). Two sources: V4L2
// (through libv4l2, which converts MJPEG and YUYV), and a fake that plays
// given frames in a loop, for machines without cameras.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/screentap/CaptureSupport.h"

namespace screentap {

struct VideoDevice {
    std::string id;    // the device node, or the fake's key
    std::string name;  // shown to the user: V4L2's card name
    bool operator==(const VideoDevice&) const = default;
};

class VideoSession {
public:
    virtual ~VideoSession() = default;
};

class VideoDeviceSource {
public:
    using FrameHandler = std::function<void(const BgraImage&)>;
    // A session that fails while running reports it once, on its thread, then ends.
    using FailureHandler = std::function<void(const std::string&)>;

    virtual ~VideoDeviceSource() = default;
    virtual std::vector<VideoDevice> devices() = 0;
    // The first device, or none.
    std::optional<VideoDevice> defaultDevice();
    // The first device of exactly this name; no name means the default.
    std::optional<VideoDevice> find(const std::optional<std::string>& name);

    // A running session, or null with the reason.
    virtual std::unique_ptr<VideoSession> open(const VideoDevice& device, int32_t width, int32_t height,
                                               FrameHandler onFrame, FailureHandler onFailure, std::string& error) = 0;
};

// /dev/video* capture nodes, in number order.
std::unique_ptr<VideoDeviceSource> makeV4L2DeviceSource();

// Plays `frames` (tightly packed BGRA, width x height) in a loop, one every
// `periodMs`, on a thread; after `failAfter` frames (when given) it fails.
struct FakeCamera {
    VideoDevice device;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint8_t>> frames;
    int32_t periodMs = 10;
    std::optional<int> failAfter;
};
std::unique_ptr<VideoDeviceSource> makeFakeVideoSource(std::vector<FakeCamera> cameras);

}  // namespace screentap
