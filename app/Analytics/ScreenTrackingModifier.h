#pragma once

#include <optional>

#include "Analytics/AnalyticsNavigation.h"
#include "Analytics/AnalyticsScreen.h"
#include "Analytics/AnalyticsValue.h"

namespace lumora::analytics {

// The phase of the window scene that shows a view.
enum class ScenePhase { active, inactive, background };

// Reports a view's screen each time the view becomes visible: it is on screen
// and its scene is not in the background (inactive counts as visible). So a
// screen is reported once per appearance, and again whenever its scene comes
// back from the background while the view stays on screen.
//
// The view layer owns one per decorated view, for the view's lifetime, and
// feeds it the view's appearance, disappearance and scene-phase changes.
// Main thread only.
class ScreenTrackingModifier {
public:
    explicit ScreenTrackingModifier(AnalyticsScreen screen,
                                    std::optional<AnalyticsProperties> properties = std::nullopt,
                                    ScenePhase scenePhase = ScenePhase::active);

    void viewDidAppear();
    void viewDidDisappear();
    void setScenePhase(ScenePhase phase);

    // While one lives, a screen that becomes visible is the view it replaces
    // staying on screen, and is not reported again: a view layer that remakes
    // a view for the same screen (its state changed, not the screen) holds one
    // around the swap.
    class SameScreenRemake {
    public:
        SameScreenRemake();
        ~SameScreenRemake();
        SameScreenRemake(const SameScreenRemake&) = delete;
        SameScreenRemake& operator=(const SameScreenRemake&) = delete;
    };

    const AnalyticsScreen& screen() const noexcept { return screen_; }
    ScenePhase scenePhase() const noexcept { return scenePhase_; }
    bool isOnScreen() const noexcept { return isOnScreen_; }
    bool isVisible() const noexcept { return isOnScreen_ && scenePhase_ != ScenePhase::background; }

private:
    // Acts on a change of the visibility only; its first value is not a change.
    void visibilityMayHaveChanged();

    AnalyticsScreen screen_;
    std::optional<AnalyticsProperties> properties_;
    ScenePhase scenePhase_;
    AnalyticsNavigation provider_;
    bool isOnScreen_ = false;
    bool wasVisible_ = false;
};

}  // namespace lumora::analytics
