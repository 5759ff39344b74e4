#pragma once

// The picture-in-picture container's arithmetic, in the container's own
// coordinates (origin top left, y down): the content fitted into a share of
// the space, pinned with its centre at a corner anchor, and on release sent
// to the corner nearest to where the fling would stop. The corner is kept
// per container identifier in the user defaults, as its integer raw value.
//
// Main thread, like the view it serves.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "UIComponents/Layers/Layer.h"

namespace lumora::platform {
class UserDefaults;
}

namespace lumora::ui {

using PipPoint = uicomponents::layers::Point;
using PipSize = uicomponents::layers::Size;

// The raw values are the stored form.
enum class PictureInPictureCorner : std::int64_t { topLeading = 0, topTrailing = 1, bottomLeading = 2, bottomTrailing = 3 };

inline constexpr PictureInPictureCorner kDefaultPictureInPictureCorner = PictureInPictureCorner::topTrailing;
inline constexpr std::string_view kPictureInPictureCornerKeyPrefix = "pip.corner.";
// The glide from the release point to the new corner (ease-out).
inline constexpr double kPictureInPictureSnapSeconds = 0.32;
// How far a press must travel before it becomes a drag.
inline constexpr double kPictureInPictureDragThreshold = 10;

// None outside 0 to 3.
std::optional<PictureInPictureCorner> pictureInPictureCorner(std::int64_t raw) noexcept;
constexpr bool isTrailing(PictureInPictureCorner c) noexcept { return (static_cast<std::int64_t>(c) & 1) != 0; }
constexpr bool isTop(PictureInPictureCorner c) noexcept { return static_cast<std::int64_t>(c) < 2; }

// The ideal size scaled by min(1, W·f/w, H·f/h); unscaled when any size is not positive.
PipSize pictureInPictureFittedSize(PipSize ideal, double maxFraction, PipSize space) noexcept;
// Where the content's centre rests: touching the corner's two edges, or the
// centre of the space when dragging is off.
PipPoint pictureInPictureAnchor(PictureInPictureCorner corner, PipSize fitted, PipSize space, bool dragEnabled) noexcept;
// Left when x < W/2 and up when y < H/2, strictly: a point on a midline goes right or down.
PictureInPictureCorner pictureInPictureCornerFor(PipPoint predictedCentre, PipSize space) noexcept;

// Where a fling would stop: the translation plus the velocity over the last
// 100 ms carried on for half a second.
class FlingEstimator {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kWindow{100};
    static constexpr double kCarrySeconds = 0.5;

    void reset() { samples_.clear(); }
    void add(Clock::time_point at, PipPoint translation);
    // The last translation when there is no motion to carry; zero before any sample.
    PipPoint predictedEndTranslation() const;

private:
    struct Sample {
        Clock::time_point at;
        PipPoint translation;
    };
    std::deque<Sample> samples_;
};

class PictureInPictureLayout {
public:
    PictureInPictureLayout(std::shared_ptr<platform::UserDefaults> defaults, std::string id, PipSize idealSize,
                           double maxFraction, bool dragEnabled);

    const std::string& key() const noexcept { return key_; }
    bool dragEnabled() const noexcept { return dragEnabled_; }
    // Read afresh each time, so a container sharing the identifier moves this one
    // at its next layout. Missing, not an integer or out of range: top trailing.
    PictureInPictureCorner corner() const;

    PipSize fittedSize(PipSize space) const noexcept;
    // The content's centre: anchor + committed offset + the drag in progress.
    PipPoint centre(PipSize space, PipPoint liveDrag = {}) const;

    // A drag ended: stores the corner of the predicted centre (even when it did
    // not change) and sets the offset that keeps the content where it was
    // released, measured from the new anchor. The caller then glides the offset
    // to zero over kPictureInPictureSnapSeconds.
    PictureInPictureCorner endDrag(PipSize space, PipPoint translation, PipPoint predictedTranslation);

    PipPoint dragOffset() const noexcept { return dragOffset_; }
    void setDragOffset(PipPoint offset) noexcept { dragOffset_ = offset; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string key_;
    PipSize idealSize_;
    double maxFraction_;
    bool dragEnabled_;
    PipPoint dragOffset_{};
};

}  // namespace lumora::ui
