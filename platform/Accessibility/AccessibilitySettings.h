#pragma once

// The desktop's accessibility wishes the views follow; for now whether to
// reduce motion. A source tells its current value and reports changes to its
// subscribers; without a source, or when the desktop says nothing, motion is
// not reduced.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace lumora::platform {

class AccessibilitySettings {
public:
    using Observer = std::function<void(bool reduceMotion)>;
    using SubscriptionID = std::uint64_t;

    virtual ~AccessibilitySettings() = default;

    bool reduceMotion() const;
    // `observer` runs on the source's thread after each change of the value
    // (never for the current value).
    SubscriptionID subscribe(Observer observer);
    void unsubscribe(SubscriptionID id);

protected:
    // Sets the value and tells the subscribers when it changed.
    void publish(bool reduceMotion);

private:
    mutable std::mutex mutex_;
    bool reduceMotion_ = false;
    SubscriptionID nextID_ = 1;
    std::map<SubscriptionID, std::shared_ptr<Observer>> observers_;
};

// For tests and for runs without a desktop.
class InMemoryAccessibilitySettings final : public AccessibilitySettings {
public:
    explicit InMemoryAccessibilitySettings(bool reduceMotion = false) { publish(reduceMotion); }
    void setReduceMotion(bool value) { publish(value); }
};

// The rule over the two desktops' settings: GNOME's "enable-animations" set
// to false, or KDE's "AnimationDurationFactor" at 0, asks for reduced motion.
// A setting that is absent says nothing.
bool reduceMotionFromDesktop(std::optional<bool> enableAnimations, std::optional<double> animationDurationFactor) noexcept;

}  // namespace lumora::platform
