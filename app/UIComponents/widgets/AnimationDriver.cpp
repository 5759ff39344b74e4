/*
 * Runs one ticker subscription at a time: calling run() again only swaps the predicate. A tick
 * updates the view before asking the predicate, so the tick that ends the animation still requests
 * a repaint.
 */
#include "UIComponents/widgets/AnimationDriver.h"

namespace lumora::uicomponents {

void AnimationDriver::run(std::function<bool(FrameTicker::Instant)> animating) {
    animating_ = std::move(animating);
    if (token_) return;
    token_ = FrameTicker::shared().subscribe(FrameTicker::frameInterval, [this](FrameTicker::Instant now) {
        if (view_) view_->update();
        if (!animating_ || !animating_(now)) stop();
    });
}

void AnimationDriver::stop() {
    if (token_) FrameTicker::shared().unsubscribe(*token_);
    token_.reset();
}

}  // namespace lumora::uicomponents
