#pragma once

// The keyboard drawn behind the hotkey test, with the talk key marked; while
// the key is held the keyboard zooms towards it and the key looks pressed.
// Draws only: no input, no state beyond its three inputs and the press motion.

#include <QImage>
#include <QWidget>

#include <memory>

#include "Hotkeys/HotkeyBinding.h"

namespace lumora::eventmonitor {
class KeyboardLayout;
}

namespace lumora::uicomponents {
class AnimationDriver;
class AnimatedValue;
}  // namespace lumora::uicomponents

namespace lumora::onboarding {

class KeyboardBackdropView : public QWidget {
public:
    explicit KeyboardBackdropView(QWidget* parent = nullptr);
    ~KeyboardBackdropView() override;

    void setDimmed(bool dimmed);
    // Moves the zoom and the marked key's look along the press curve (0.24 s).
    void setPressed(bool pressed);
    void setIndicatorKey(hotkeys::ModifierKey key);
    // The layout whose characters the keys print; without one, a U.S. keyboard's.
    void setKeyboardLayout(std::shared_ptr<const eventmonitor::KeyboardLayout> layout);
    bool isDimmed() const noexcept { return dimmed_; }
    bool isPressed() const noexcept { return pressed_; }
    hotkeys::ModifierKey indicatorKey() const noexcept { return indicatorKey_; }
    // 0 at rest, 1 fully pressed, at the current frame.
    double pressProgress() const;

    QSize sizeHint() const override { return {640, 285}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Every key at `progress`, cut by the vignette, at `dpr` device pixels a point.
    QImage drawGrid(double progress, qreal dpr) const;

    // The grid as drawn last, and what it was drawn for.
    QImage grid_;
    double gridProgress_ = -1;
    bool gridStale_ = true;
    bool dimmed_ = false;
    bool pressed_ = false;
    hotkeys::ModifierKey indicatorKey_ = hotkeys::ModifierKey::rightControl;
    std::shared_ptr<const eventmonitor::KeyboardLayout> layout_;
    std::unique_ptr<uicomponents::AnimatedValue> press_;
    std::unique_ptr<uicomponents::AnimationDriver> driver_;
};

}  // namespace lumora::onboarding
