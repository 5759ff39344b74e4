#pragma once

// The hotkey test's screen: the keyboard with the talk key marked, the
// permission pill while access is refused, the composer chip in which the
// user holds the key or types, then the character's reply typing itself out
// and Continue. Renders the step model and forwards actions; keeps no state.

#include <QWidget>

#include <memory>

#include "Onboarding/OnboardingStep.h"

namespace lumora::analytics {
class ScreenTrackingModifier;
}

namespace lumora::onboarding {

class HotkeysStepModel;

class HotkeysStepView : public QWidget {
public:
    // `position`: the step's place in the flow, shown above the title; none
    // shown when unknown.
    HotkeysStepView(std::shared_ptr<HotkeysStepModel> model, bool isAdvancing, OnboardingStepPosition position,
                    QWidget* parent = nullptr);
    ~HotkeysStepView() override;

    // Re-reads the model (also called on every change it reports).
    void refresh();
    // The reply and Continue coming in (0.25 s) once the character has spoken.
    static constexpr double spokenFade = 0.25;
    bool isFading() const;
    // Reports "onboarding_hotkeys" each time the screen is shown.
    const analytics::ScreenTrackingModifier& tracking() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Parts;
    std::shared_ptr<HotkeysStepModel> model_;
    bool isAdvancing_;
    std::unique_ptr<Parts> parts_;
};

// Registers the view maker of the hotkeys step.
void registerHotkeysStepView();

}  // namespace lumora::onboarding
