/*
 * Keeps one motion flag behind a mutex and passes its changes to callbacks held in a map by rising
 * id. Publishing stores the new flag and copies the callback list in one locked step, then calls
 * them in order of subscription. An unchanged value ends early, with no calls.
 */
#include "Accessibility/AccessibilitySettings.h"

#include <vector>

namespace lumora::platform {

bool AccessibilitySettings::reduceMotion() const {
    std::lock_guard lock(mutex_);
    return reduceMotion_;
}

AccessibilitySettings::SubscriptionID AccessibilitySettings::subscribe(Observer observer) {
    std::lock_guard lock(mutex_);
    const SubscriptionID id = nextID_++;
    observers_.emplace(id, std::make_shared<Observer>(std::move(observer)));
    return id;
}

void AccessibilitySettings::unsubscribe(SubscriptionID id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void AccessibilitySettings::publish(bool reduceMotion) {
    // Shared pointers keep a callback alive if it is unsubscribed during the round; it may still
    // be called once after that.
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(mutex_);
        if (reduceMotion_ == reduceMotion) return;
        reduceMotion_ = reduceMotion;
        for (const auto& [id, observer] : observers_) observers.push_back(observer);
    }
    // Outside the lock, so an observer may read the value or unsubscribe.
    for (const auto& observer : observers) (*observer)(reduceMotion);
}

bool reduceMotionFromDesktop(std::optional<bool> enableAnimations, std::optional<double> animationDurationFactor) noexcept {
    return (enableAnimations && !*enableAnimations) || (animationDurationFactor && *animationDurationFactor == 0);
}

}  // namespace lumora::platform
