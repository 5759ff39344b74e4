/*
 * Turns pointer events into overlay states and a finished selection into a screenshot.
 * DragSelection follows one press at a time and returns a state only when there is something to
 * report. The view model passes those states on to its callbacks, and for an ended drag it
 * disables itself, notifies its observers and then captures the area on the main executor,
 * reporting either success or cancel.
 */
#include "ScreenshotKit/CaptureOverlay.h"

#include <algorithm>
#include <cmath>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::screenshotkit {

// Works for a drag in any direction: from (50, 40) to (10, 70) it gives x 10, y 40, width 40 and
// height 30.
Rect selectionRect(Point start, Point current) noexcept {
    return {std::min(start.x, current.x), std::min(start.y, current.y), std::abs(current.x - start.x),
            std::abs(current.y - start.y)};
}

// Rounds to the nearest pixel, so 100.5 points at scale 1.5 is 150.75 and gives 151.
int pixelLength(double points, double scale) noexcept { return int(std::round(points * scale)); }

// Also drops a drag left over from an earlier press that was never released.
void DragSelection::press(Point at) {
    pressedAt_ = at;
    value_.reset();
}

std::optional<CaptureOverlayState> DragSelection::move(Point to) {
    if (!pressedAt_) return std::nullopt;
    if (!value_) {
        // The distance matters only until the drag begins. After that each move is reported, even
        // one back to where the press was.
        if (std::hypot(to.x - pressedAt_->x, to.y - pressedAt_->y) < minimumDistance) return std::nullopt;
        value_ = Value{*pressedAt_, to};
    } else {
        value_->current = to;
    }
    return CaptureOverlayState::dragging();
}

std::optional<CaptureOverlayState> DragSelection::release(Point at) {
    if (!pressedAt_) return std::nullopt;
    pressedAt_.reset();
    // A press that never went 4 points is no drag: nothing to report.
    if (!value_) return std::nullopt;
    const Point start = value_->start;
    value_.reset();
    // Uses the point of release, which may lie beyond the last reported move.
    const Rect rect = selectionRect(start, at);
    // Both sides must reach one point, so a strip 200 wide and 0.5 high counts as cancelled.
    if (rect.width >= 1 && rect.height >= 1) return CaptureOverlayState::ended(rect);
    return CaptureOverlayState::cancelled();
}

void CaptureOverlayViewModel::handle(const CaptureOverlayState& state) {
    switch (state.kind) {
        case CaptureOverlayState::Kind::idle:
            return;
        case CaptureOverlayState::Kind::dragging:
            if (deps_.onCapturing) deps_.onCapturing();
            return;
        case CaptureOverlayState::Kind::cancelled:
            if (deps_.onCancel) deps_.onCancel();
            return;
        case CaptureOverlayState::Kind::ended: {
            isEnabled_ = false;
            observers_.notify();
            // On a later turn, so the overlay is hidden before the capture runs.
            std::weak_ptr<CaptureOverlayViewModel> weak = weak_from_this();
            const Rect rect = state.rect;
            // Holds the model weakly, so if it is gone before that turn comes, nothing is captured
            // and no callback runs.
            concurrencykit::spawn(concurrencykit::mainExecutor(), [weak, rect]() -> concurrencykit::Task<void> {
                if (auto self = weak.lock()) co_await self->capture(rect);
            });
            return;
        }
    }
}

concurrencykit::Task<void> CaptureOverlayViewModel::capture(Rect rect) {
    // Copied: the panel (and this model) may be dropped while the capture runs.
    const Dependencies deps = deps_;
    CapturedImage image;
    try {
        if (deps.captureRegion) image = co_await deps.captureRegion(rect, deps.screen.id, deps.screen.scale);
    } catch (...) {
        fernhollowlogger::Logger("CaptureOverlay").warning([] {
            return "the area capture failed: " + fernhollowlogger::describeCurrentException();
        });
        // A failed capture then takes the same way out as one that gave no image, including when
        // captureRegion is not set: onCancel.
        image.reset();
    }
    if (!image) {
        if (deps.onCancel) deps.onCancel();
        co_return;
    }
    // Position and size go along in the selection's own units, not multiplied by the screen's
    // scale.
    if (deps.onSuccess) deps.onSuccess(Screenshot{image, rect.x, rect.y, rect.width, rect.height});
}

}  // namespace lumora::screenshotkit
