#pragma once

// The kit's button chrome and its small circular buttons.
//
// BlurButton is the chrome most of the app's own buttons wear: a white label
// on a capsule of the tint colour, or of the content-background material
// under a 6 % white wash; the whole capsule drops to 40 % while pressed.
// Tint changes move along the kit's standard curve.

#include <QColor>
#include <QFont>

#include <functional>
#include <optional>

#include "CoreBase/StringTable.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"
#include "UIComponents/Materials.h"
#include "UIComponents/widgets/Shapes.h"

namespace lumora::ui {

class BlurButton : public uicomponents::ShapedButton {
public:
    explicit BlurButton(QWidget* parent = nullptr);
    ~BlurButton() override;

    // The label: a text, or a symbol of the kit's set in a square of `symbolSize`.
    void setLabelText(const QString& text);
    void setLabelSymbol(const QString& name, QSizeF frame, qreal symbolSize);
    // A label's own font or colour wins over the chrome's defaults.
    void setLabelFont(const QFont& font);
    void setLabelColor(const QColor& color);

    void setTint(std::optional<QColor> tint);
    const std::optional<QColor>& tint() const noexcept { return tint_; }
    // The capsule's colour as drawn now (mid-change while the tint moves).
    QColor backgroundColor() const;

    QSize sizeHint() const override;
    QPainterPath hitShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF labelSize() const;
    QColor fillFor(const std::optional<QColor>& tint) const;
    QString text_;
    QString symbol_;
    QSizeF symbolFrame_;
    qreal symbolSize_ = 0;
    QFont font_;
    QColor color_ = Qt::white;
    std::optional<QColor> tint_;
    QColor fromFill_;
    uicomponents::AnimatedValue change_{1};
    uicomponents::AnimationDriver driver_{this};
};

// A white cross on a disc of ultra-thin material; clicks count in the disc only.
class CloseButton : public uicomponents::ShapedButton {
public:
    CloseButton(qreal size, qreal iconSize, std::function<void()> action, QWidget* parent = nullptr);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    QSize sizeHint() const override;
    QPainterPath hitShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    qreal iconSize_;
    std::function<void()> action_;
};

// A circular-arrow symbol that turns half a turn with a spring per press; at
// rest after n presses it stands at 90 + 180 n degrees. The button is the
// symbol's frame plus a 7 px margin, and takes presses in its circle.
class RotateButton : public uicomponents::ShapedButton {
public:
    RotateButton(qreal size, core::LocalizedText accessibilityLabel, std::function<void()> action, QWidget* parent = nullptr);
    ~RotateButton() override;
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void setAccessibilityLabel(core::LocalizedText label);

    std::int64_t spins() const noexcept { return spins_; }
    double restingAngle() const noexcept { return angle_.target(); }
    double angle() const;
    bool isTurning() const;

    QSize sizeHint() const override;
    QPainterPath hitShape() const override;

    static constexpr qreal margin = 7;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void press();
    qreal size_;
    core::LocalizedText accessibilityLabel_;
    std::function<void()> action_;
    std::int64_t spins_ = 0;
    uicomponents::AnimatedValue angle_{90};
    uicomponents::AnimationDriver driver_{this};
};

// The kit's `Blur`: a material as a view (a translucent fill; nothing blurs live).
class Blur : public QWidget {
public:
    explicit Blur(uicomponents::Material material, QWidget* parent = nullptr);
    void setMaterial(uicomponents::Material material);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uicomponents::Material material_;
};

}  // namespace lumora::ui
