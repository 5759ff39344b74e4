#pragma once

// Display capture as its owner sees it: the capture settings, the frames and
// states it delivers, and the session that records one display and follows
// the active one. The X11 capture implements the session; the screen
// recording service makes sessions through a factory, so its logic runs
// against any capture.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Analytics/AnalyticsInteractionSource.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "Images/PixelBuffer.h"

namespace lumora::screencapture {

struct ScreenRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// A four-character pixel format code, first character in the high byte.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

struct ScreenCaptureConfiguration {
    struct Video {
        int frameRate = 5;
        bool showsCursor = true;
        std::optional<ScreenRect> sourceRect;  // none: the whole display
        int queueDepth = 3;
        std::uint32_t pixelFormat = fourCharCode("BGRA");
        bool operator==(const Video&) const = default;
    };
    Video video;
    bool operator==(const ScreenCaptureConfiguration&) const = default;
};

// Which display the capture follows.
struct ActiveDisplayContentFilter {
    bool trackActiveDisplay = true;
    bool includeMenuBar = false;
    bool operator==(const ActiveDisplayContentFilter&) const = default;
};

// Frames handed on at the display's native size.
struct NativeSizeCompositor {
    bool operator==(const NativeSizeCompositor&) const = default;
};

struct CapturedFrame {
    images::PixelBuffer pixelBuffer;
    ScreenRect contentRect;
    double contentScale = 1;
    double scaleFactor = 1;
    std::optional<std::int64_t> presentationTime;  // monotonic nanoseconds

    int width() const noexcept { return pixelBuffer.width; }
    int height() const noexcept { return pixelBuffer.height; }
};

struct ScreenCaptureError {
    enum class Kind { captureStartFailed, streamStopped };
    Kind kind = Kind::captureStartFailed;
    std::string message;
    bool operator==(const ScreenCaptureError&) const = default;
};

struct StopReason {
    struct Failed {
        ScreenCaptureError error;
        bool operator==(const Failed&) const = default;
    };
    struct User {
        bool operator==(const User&) const = default;
    };
    struct System {
        bool operator==(const System&) const = default;
    };
    std::variant<Failed, User, System> value;
    bool operator==(const StopReason&) const = default;
};

struct ScreenCaptureState {
    struct Stopped {
        StopReason reason;
        bool operator==(const Stopped&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Activating {
        bool operator==(const Activating&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    std::variant<Stopped, Idle, Activating, Running> value;
    bool operator==(const ScreenCaptureState&) const = default;
};

// Calls its handler with every captured frame, on the capture's output thread.
class ScreenCaptureSessionOutput {
public:
    explicit ScreenCaptureSessionOutput(std::function<void(const CapturedFrame&)> handler) : handler(std::move(handler)) {}
    const std::function<void(const CapturedFrame&)> handler;
};

class ScreenCaptureSession {
public:
    virtual ~ScreenCaptureSession() = default;
    // Takes effect at the next start.
    virtual void addOutput(std::shared_ptr<ScreenCaptureSessionOutput> output) = 0;
    // Returns at once; reports activating at once, then running or stopped.
    virtual void start() = 0;
    // Ends when a running capture has stopped; never fails.
    virtual concurrencykit::Task<void> stop() = 0;
    // Any number of readers, each from the moment it subscribes.
    virtual concurrencykit::AsyncStream<ScreenCaptureState> sharedState() = 0;
};

using ScreenCaptureSessionFactory = std::function<std::shared_ptr<ScreenCaptureSession>(
    const ScreenCaptureConfiguration&, const ActiveDisplayContentFilter&, const NativeSizeCompositor&)>;

struct ScreenCaptureAnalytics {
    struct ScreenShareToggle {
        bool enabled = false;
        analytics::AnalyticsInteractionSource source = analytics::AnalyticsInteractionSource::conversation;
        bool operator==(const ScreenShareToggle&) const = default;
    };
    std::variant<ScreenShareToggle> event;
    bool operator==(const ScreenCaptureAnalytics&) const = default;
};

class ScreenCaptureAnalyticsProtocol {
public:
    virtual ~ScreenCaptureAnalyticsProtocol() = default;
    // Sent as "screen_share_toggle" with "enabled" and "source".
    virtual void log(const ScreenCaptureAnalytics& event) = 0;
};

}  // namespace lumora::screencapture
