#pragma once

// The overlay's logic without its window: the drag rule that turns presses
// and moves into overlay states, the selection rectangle, and the view model
// that hears those states and runs the region capture. Points are
// overlay-local, origin top-left; the overlay covers its display's frame
// exactly, so they are the display's own coordinates. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "DisplayCapture/CaptureStream.h"
#include "ScreenshotKit/ScreenshotSession.h"
#include "WindowSystem/ScreenGeometry.h"

namespace lumora::screenshotkit {

using windowsystem::Point;
using windowsystem::Rect;

// ended (with its rectangle) | idle | dragging | cancelled; two ended
// states are equal when their rectangles are.
struct CaptureOverlayState {
    enum class Kind { ended, idle, dragging, cancelled };
    Kind kind = Kind::idle;
    Rect rect;  // only for ended

    static CaptureOverlayState ended(Rect rect) { return {Kind::ended, rect}; }
    static CaptureOverlayState idle() { return {Kind::idle, {}}; }
    static CaptureOverlayState dragging() { return {Kind::dragging, {}}; }
    static CaptureOverlayState cancelled() { return {Kind::cancelled, {}}; }

    bool operator==(const CaptureOverlayState& other) const {
        return kind == other.kind && (kind != Kind::ended || rect == other.rect);
    }
};

// The rectangle between a drag's start and its current point, whichever way it went.
Rect selectionRect(Point start, Point current) noexcept;

// A selection's pixel count along one side: points × scale, halves away from zero.
int pixelLength(double points, double scale) noexcept;

// The drag gesture of the selection layer: no drag until the pointer has
// gone 4 points from its press; from then every move reports dragging and
// the release reports ended (at least 1 × 1 point) or cancelled.
class DragSelection {
public:
    static constexpr double minimumDistance = 4;
    struct Value {
        Point start;
        Point current;
    };

    void press(Point at);
    std::optional<CaptureOverlayState> move(Point to);
    std::optional<CaptureOverlayState> release(Point at);

    // Set while a drag shows its selection.
    const std::optional<Value>& value() const noexcept { return value_; }
    bool buttonHeld() const noexcept { return pressedAt_.has_value(); }

private:
    std::optional<Point> pressedAt_;
    std::optional<Value> value_;
};

using CapturedImage = std::shared_ptr<const images::RawImage>;
// Pixels of `rect` (points, the display's coordinates) of `displayID` at `scale`.
// Throws on any failure (CaptureError::noMatchingDisplay among them).
using CaptureRegion = std::function<concurrencykit::Task<CapturedImage>(Rect rect, displaycapture::DisplayID displayID,
                                                                       double scale)>;

class CaptureOverlayViewModel : public std::enable_shared_from_this<CaptureOverlayViewModel> {
public:
    struct Dependencies {
        displaycapture::Display screen;
        CaptureRegion captureRegion;
        std::function<void()> onCapturing;
        std::function<void(Screenshot)> onSuccess;
        std::function<void()> onCancel;
    };

    explicit CaptureOverlayViewModel(Dependencies deps) : deps_(std::move(deps)) {}

    // False from an ended drag on: the overlay shows nothing and takes no pointer.
    bool isEnabled() const noexcept { return isEnabled_; }
    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }
    const Dependencies& deps() const noexcept { return deps_; }

    void handle(const CaptureOverlayState& state);
    // Any failure of the capture is a cancellation.
    concurrencykit::Task<void> capture(Rect rect);

private:
    Dependencies deps_;
    bool isEnabled_ = true;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::screenshotkit
