#pragma once

// The seasonal banner's on/off switch: a capsule track with a pumpkin knob
// and a caption naming the state. It never changes its own state: a press
// (inside the capsule only) calls `action`, and the owner passes the new
// state back with setOn. A change of state moves the pumpkin on a spring
// while tracks, borders, captions and the two pumpkin images cross-fade, and
// asks for an impact (medium on, light off). A growing burst count plays the
// ray burst, drawn by a layer host laid over the toggle's window (above
// everything in it, following the toggle wherever its ancestors move it), so
// no banner or pane clips the rays; it takes no clicks and is not announced.
//
// The widget keeps `margin` points around the face for its drop shadow.

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <vector>

#include "Core/Media/HapticEngine.h"
#include "UI/Seasonal/HalloweenLayers.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"

namespace lumora::ui {

class HalloweenPumpkinToggle : public QAbstractButton {
public:
    enum class Size { regular, compact };
    struct Pose {
        QSizeF size;
        QPointF center;
        double rotation = 0;  // degrees, clockwise on screen, about the centre
    };
    struct Layout {
        QSizeF size;
        double onBorder = 0;
        QPointF offLabel;
        QPointF onLabel;
        Pose offPumpkin;
        Pose onPumpkin;
        Pose offShadow;
        Pose onShadow;
        QPointF raysOrigin;  // from the face's top-left corner
    };
    static const Layout& layoutFor(Size size);
    static constexpr int margin = 8;
    // Where the ray host extends from the rays' origin (the burst's reach).
    static constexpr QSize raysExtent{220, 160};

    HalloweenPumpkinToggle(Size size, bool isOn, int burstCount, std::function<void()> action, QWidget* parent = nullptr);
    ~HalloweenPumpkinToggle() override;

    Size toggleSize() const noexcept { return size_; }
    bool isOn() const noexcept { return isOn_; }
    void setOn(bool isOn);
    int burstCount() const noexcept { return burstCount_; }
    void setBurstCount(int count);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    // The face's rectangle inside the widget, and the capsule that takes presses.
    QRectF faceRect() const;
    QPainterPath capsule() const;
    // 0 off, 1 on; on the way between while the spring runs (it may overshoot).
    double progress() const;
    HalloweenLayerView<HalloweenRays>* raysView() const noexcept { return rays_.data(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& position) const override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeRays();
    void moveRays();
    void watchAncestors();
    Size size_;
    bool isOn_;
    int burstCount_;
    std::function<void()> action_;
    uicomponents::AnimatedValue progress_;
    uicomponents::AnimationDriver driver_;
    // Owned by the window; gone with it if the window goes first.
    QPointer<HalloweenLayerView<HalloweenRays>> rays_;
    std::vector<QPointer<QWidget>> watched_;
};

}  // namespace lumora::ui
