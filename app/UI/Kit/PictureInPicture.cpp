/*
 * Places floating content in a space and decides where it goes when a drag ends. The layout reads
 * its corner from the user defaults, turns it into an anchor and adds the committed offset and the
 * live drag to get the centre. Ending a drag picks and stores a new corner, then rewrites the
 * offset against the new anchor. The fling estimator is separate: it turns timed samples into the
 * kind of predicted translation that ending a drag takes.
 */
#include "UI/Kit/PictureInPicture.h"

#include <algorithm>
#include <utility>

#include "UserDefaults/UserDefaults.h"

namespace lumora::ui {

std::optional<PictureInPictureCorner> pictureInPictureCorner(std::int64_t raw) noexcept {
    // Checked before the cast, which would otherwise turn a number such as 7 into an enum value
    // that names no corner.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<PictureInPictureCorner>(raw);
}

PipSize pictureInPictureFittedSize(PipSize ideal, double maxFraction, PipSize space) noexcept {
    if (!(ideal.width > 0 && ideal.height > 0 && space.width > 0 && space.height > 0)) return ideal;
    // The 1.0 keeps small content from being enlarged. An ideal 400 × 300 in a space of 1000 × 500
    // with a fraction of 0.3 allows 0.75 by width and 0.5 by height, so it becomes 200 × 150.
    const double scale =
        std::min({1.0, space.width * maxFraction / ideal.width, space.height * maxFraction / ideal.height});
    return {ideal.width * scale, ideal.height * scale};
}

PipPoint pictureInPictureAnchor(PictureInPictureCorner corner, PipSize fitted, PipSize space, bool dragEnabled) noexcept {
    if (!dragEnabled) return {space.width / 2, space.height / 2};
    return {isTrailing(corner) ? space.width - fitted.width / 2 : fitted.width / 2,
            isTop(corner) ? fitted.height / 2 : space.height - fitted.height / 2};
}

PictureInPictureCorner pictureInPictureCornerFor(PipPoint p, PipSize space) noexcept {
    const bool left = p.x < space.width / 2;
    const bool up = p.y < space.height / 2;
    if (up) return left ? PictureInPictureCorner::topLeading : PictureInPictureCorner::topTrailing;
    return left ? PictureInPictureCorner::bottomLeading : PictureInPictureCorner::bottomTrailing;
}

// Samples must come in time order, as old ones are dropped from the front only. The newest one
// always stays, so after a pause longer than the window it is alone and no motion is carried on.
void FlingEstimator::add(Clock::time_point at, PipPoint translation) {
    samples_.push_back({at, translation});
    while (samples_.size() > 1 && at - samples_.front().at > kWindow) samples_.pop_front();
}

PipPoint FlingEstimator::predictedEndTranslation() const {
    if (samples_.empty()) return {};
    const Sample& last = samples_.back();
    const Sample& first = samples_.front();
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    // A single sample spans no time, and this return also keeps the division below from dividing
    // by zero.
    if (seconds <= 0) return last.translation;
    // A move from x = 20 to x = 60 within 100 ms gives a carry of 5, so the predicted x is 60 + 40
    // × 5 = 260.
    const double carry = kCarrySeconds / seconds;
    return {last.translation.x + (last.translation.x - first.translation.x) * carry,
            last.translation.y + (last.translation.y - first.translation.y) * carry};
}

PictureInPictureLayout::PictureInPictureLayout(std::shared_ptr<platform::UserDefaults> defaults, std::string id,
                                               PipSize idealSize, double maxFraction, bool dragEnabled)
    : defaults_(std::move(defaults)),
      key_(std::string(kPictureInPictureCornerKeyPrefix) + id),
      idealSize_(idealSize),
      maxFraction_(maxFraction),
      dragEnabled_(dragEnabled) {}

PictureInPictureCorner PictureInPictureLayout::corner() const {
    const auto stored = defaults_->object(key_);
    if (!stored) return kDefaultPictureInPictureCorner;
    const auto* raw = stored->get<std::int64_t>();
    if (!raw) return kDefaultPictureInPictureCorner;
    return pictureInPictureCorner(*raw).value_or(kDefaultPictureInPictureCorner);
}

PipSize PictureInPictureLayout::fittedSize(PipSize space) const noexcept {
    return pictureInPictureFittedSize(idealSize_, maxFraction_, space);
}

PipPoint PictureInPictureLayout::centre(PipSize space, PipPoint liveDrag) const {
    const PipPoint anchor = pictureInPictureAnchor(corner(), fittedSize(space), space, dragEnabled_);
    return {anchor.x + dragOffset_.x + liveDrag.x, anchor.y + dragOffset_.y + liveDrag.y};
}

PictureInPictureCorner PictureInPictureLayout::endDrag(PipSize space, PipPoint translation, PipPoint predictedTranslation) {
    const PipSize fitted = fittedSize(space);
    // The old anchor has to be taken before the new corner is stored, because corner() reads the
    // stored value.
    const PipPoint anchor = pictureInPictureAnchor(corner(), fitted, space, dragEnabled_);
    const PipPoint predicted{anchor.x + dragOffset_.x + predictedTranslation.x,
                             anchor.y + dragOffset_.y + predictedTranslation.y};
    const PictureInPictureCorner next = pictureInPictureCornerFor(predicted, space);
    defaults_->set(key_, static_cast<std::int64_t>(next));
    const PipPoint newAnchor = pictureInPictureAnchor(next, fitted, space, dragEnabled_);
    // In a space of 1000 × 500 with 200 × 150 content at the top trailing corner, the anchor x is
    // 900. Released at −300 with −600 predicted, the content goes to the top leading corner, whose
    // anchor x is 100, and the offset becomes 900 − 300 − 100 = 500, which leaves the centre at
    // 600.
    dragOffset_ = {anchor.x + dragOffset_.x + translation.x - newAnchor.x,
                   anchor.y + dragOffset_.y + translation.y - newAnchor.y};
    return next;
}

}  // namespace lumora::ui
