#pragma once

// Display capture below the session: the displays of the desktop and where
// the pointer is (`DisplayTopology`), and one running grab of one display
// (`CaptureStream`) that hands composed frames to its outputs. The X11
// implementations live beside this; the in-memory topology and the scripted
// stream let the session's and the filter's logic run without a server.
// Frames are raw BGRA bytes shared between threads without copying.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/Token.h"
#include "Foundation/SharedBytes.h"
#include "WindowSystem/ScreenGeometry.h"

namespace lumora::displaycapture {

// A display's identifier: the RandR monitor's name atom. "No display" is an
// empty optional, never 0.
using DisplayID = std::uint32_t;

struct Display {
    DisplayID id = 0;
    windowsystem::Rect frame;  // bottom-left desktop coordinates, in points
    double scale = 1;          // pixels per point
    bool operator==(const Display&) const = default;
};

// The desktop's displays and the pointer, read on any thread.
class DisplayTopology {
public:
    virtual ~DisplayTopology() = default;
    // In the server's monitor order; empty when none can be read.
    virtual std::vector<Display> displays() = 0;
    // The primary monitor, else the first; none without displays.
    virtual std::optional<DisplayID> mainDisplay() = 0;
    // Bottom-left desktop coordinates; none when the server cannot tell.
    virtual std::optional<windowsystem::Point> pointerLocation() = 0;
    // Calls `changed` (any thread) whenever the pointer moves or the
    // arrangement changes, while the token is held.
    virtual concurrencykit::Token watch(std::function<void()> changed) = 0;
};

// The process's desktop: the X server of $DISPLAY, made on first use; one
// without displays when no server answers. Tests install theirs first.
std::shared_ptr<DisplayTopology> sharedDisplayTopology();
void setSharedDisplayTopology(std::shared_ptr<DisplayTopology> topology);

// The display under the pointer (a point on a lower or left edge is inside,
// on an upper or right edge outside), else the main display, else none.
std::optional<DisplayID> activeDisplayID(DisplayTopology& topology);

// What one grab shows: one whole display, without the windows of the listed
// processes and, unless asked, without dock windows.
struct CaptureFilter {
    Display display;
    std::vector<std::int32_t> excludedProcesses;
    bool includeDocks = false;
    bool operator==(const CaptureFilter&) const = default;
};

struct CaptureStreamConfiguration {
    std::chrono::nanoseconds minimumFrameInterval{std::chrono::seconds(1)};
    std::uint32_t pixelFormat = 0;
    int queueDepth = 3;
    bool showsCursor = false;
    std::optional<windowsystem::Rect> sourceRect;  // points, within the display
    int width = 0;                                 // 0: the display's own pixel size
    int height = 0;
    bool operator==(const CaptureStreamConfiguration&) const = default;
};

// One frame as the grab reports it; fields it could not fill stay absent.
struct CaptureStreamFrame {
    enum class Status { complete, idle, blank, suspended, started, stopped };
    std::optional<Status> status;
    platform::SharedBytes pixels;  // BGRA, rows of bytesPerRow
    int width = 0;
    int height = 0;
    std::int64_t bytesPerRow = 0;
    std::optional<windowsystem::Rect> contentRect;
    std::optional<double> contentScale;
    std::optional<double> scaleFactor;
    std::optional<std::int64_t> presentationTime;  // monotonic nanoseconds
};

class CaptureStreamError : public std::runtime_error {
public:
    enum class Kind {
        connectionLost,  // the X server went away
        systemStopped,   // the capture was taken down from outside
        other,
    };
    CaptureStreamError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// Told by the stream, on any thread, when it ends on its own.
struct CaptureStreamDelegate {
    std::function<void(const CaptureStreamError&)> didStopWithError;
    // The captured display went away and none replaces it.
    std::function<void()> didBecomeInactive;
};

class CaptureStream {
public:
    using FrameHandler = std::function<void(const CaptureStreamFrame&)>;
    virtual ~CaptureStream() = default;

    // Frames reach `handler` as jobs on `queue`. Throws CaptureStreamError.
    virtual void addOutput(FrameHandler handler, std::shared_ptr<concurrencykit::Executor> queue) = 0;
    // Throw CaptureStreamError.
    virtual concurrencykit::Task<void> startCapture() = 0;
    virtual concurrencykit::Task<void> stopCapture() = 0;
    virtual concurrencykit::Task<void> updateFilter(CaptureFilter filter) = 0;
    virtual concurrencykit::Task<void> updateConfiguration(CaptureStreamConfiguration configuration) = 0;
};

using CaptureStreamFactory = std::function<std::shared_ptr<CaptureStream>(
    const CaptureFilter&, const CaptureStreamConfiguration&, CaptureStreamDelegate)>;

// Grabs that never start: each start fails with `reason` (a desktop whose
// screen cannot be read this way, rather than frames of the wrong picture).
CaptureStreamFactory makeUnavailableCaptureStreamFactory(std::string reason);

}  // namespace lumora::displaycapture
