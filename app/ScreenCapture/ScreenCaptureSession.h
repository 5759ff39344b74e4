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

#include "Analytics/AnalyticsEvent.h"
#include "Analytics/AnalyticsInteractionSource.h"
#include "Analytics/PermissionResult.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "DisplayCapture/CaptureStream.h"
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

// The grab's settings for a configuration, before a compositor sizes them:
// the minimum frame interval is 1 / max(frameRate, 1) s to the nearest 1/600 s (one at least),
// the queue depth is kept within 3...8.
displaycapture::CaptureStreamConfiguration makeStreamConfiguration(const ScreenCaptureConfiguration& configuration);

// Supplies what to capture: the first filter starts capture, later ones
// retarget it; the sequence may end.
class ScreenCaptureContentFilter {
public:
    virtual ~ScreenCaptureContentFilter() = default;
    virtual concurrencykit::AsyncStream<displaycapture::CaptureFilter> contentFilters() const = 0;
};

// Adjusts the grab's settings to a filter.
class ScreenCaptureCompositor {
public:
    virtual ~ScreenCaptureCompositor() = default;
    virtual displaycapture::CaptureStreamConfiguration compose(const displaycapture::CaptureFilter& filter,
                                                               displaycapture::CaptureStreamConfiguration configuration) const = 0;
};

// Picks the display to capture and builds its filter: the preferred display
// when offered, else the main one, else the first; never this process's own
// windows; docks only with the menu bar.
struct ContentFilterBuilder {
    enum class Failure { noDisplayAvailable };

    std::vector<displaycapture::Display> displays;
    std::optional<displaycapture::DisplayID> mainDisplay;
    std::optional<std::int32_t> ownProcess;  // none: nothing is left out
    std::optional<displaycapture::DisplayID> preferred;
    bool menuBar = false;

    // Throw Failure.
    displaycapture::Display selectDisplay() const;
    displaycapture::CaptureFilter build() const;
};

// Which display the capture follows: the one under the pointer at the start
// and, while tracking, each display the pointer settles on (0.25 s after the
// last change) or a new arrangement. Equal when the settings are; where it
// reads the desktop is not part of its value.
struct ActiveDisplayContentFilter final : ScreenCaptureContentFilter {
    static constexpr std::chrono::milliseconds kDebounce{250};

    bool trackActiveDisplay = true;
    bool includeMenuBar = false;

    // The desktop, the process left out of every filter (this one by
    // default), the clock of the debounce and where the filter's work runs.
    // Unset ones are the process's own when the filters are first asked for.
    std::shared_ptr<displaycapture::DisplayTopology> topology;
    std::optional<std::int32_t> ownProcess;
    std::shared_ptr<concurrencykit::Clock> clock;
    std::shared_ptr<concurrencykit::Executor> executor;

    ActiveDisplayContentFilter(bool trackActiveDisplay = true, bool includeMenuBar = false);
    bool operator==(const ActiveDisplayContentFilter& other) const {
        return trackActiveDisplay == other.trackActiveDisplay && includeMenuBar == other.includeMenuBar;
    }

    concurrencykit::AsyncStream<displaycapture::CaptureFilter> contentFilters() const override;
};

// Frames handed on at the display's native pixel size: its frame times its
// scale, rounded half away from zero; nothing changes without a positive
// scale and size.
struct NativeSizeCompositor final : ScreenCaptureCompositor {
    bool operator==(const NativeSizeCompositor&) const { return true; }
    displaycapture::CaptureStreamConfiguration compose(const displaycapture::CaptureFilter& filter,
                                                       displaycapture::CaptureStreamConfiguration configuration) const override;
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
    using Source = analytics::AnalyticsInteractionSource;
    // "screen_share_toggle": "enabled", "source".
    struct ScreenShareToggle {
        bool enabled = false;
        Source source = Source::conversation;
        bool operator==(const ScreenShareToggle&) const = default;
    };
    // "screen_capture_region_selected": "source".
    struct ScreenCaptureRegionSelected {
        Source source = Source::conversation;
        bool operator==(const ScreenCaptureRegionSelected&) const = default;
    };
    // "permission_prompt": "permission", "context".
    struct PermissionPrompt {
        std::string permission;
        Source context = Source::conversation;
        bool operator==(const PermissionPrompt&) const = default;
    };
    // "permission_result": "permission", "result", "context".
    struct PermissionResult {
        std::string permission;
        analytics::PermissionResult result = analytics::PermissionResult::denied;
        Source context = Source::conversation;
        bool operator==(const PermissionResult&) const = default;
    };
    // "permission_denied_alert": "permission", "context".
    struct PermissionDeniedAlert {
        std::string permission;
        Source context = Source::conversation;
        bool operator==(const PermissionDeniedAlert&) const = default;
    };
    std::variant<ScreenShareToggle, ScreenCaptureRegionSelected, PermissionPrompt, PermissionResult, PermissionDeniedAlert>
        event;
    bool operator==(const ScreenCaptureAnalytics&) const = default;

    analytics::AnalyticsEvent analyticsEvent() const;
};

class ScreenCaptureAnalyticsProtocol {
public:
    virtual ~ScreenCaptureAnalyticsProtocol() = default;
    virtual void log(const ScreenCaptureAnalytics& event) = 0;
};

}  // namespace lumora::screencapture
