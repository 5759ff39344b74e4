#pragma once

// The media toggle: a square button whose one symbol follows a
// MediaButtonState. Starting up pulses the symbol and refuses presses; on
// tints the chrome white; a failure colours the symbol with the error colour
// and, on each new failure message, wiggles it and flashes it towards that
// colour (the error shake). Each change to an unequal state plays the
// selection feedback of the environment's FeedbackPlayer. A press runs the
// action; which state follows is the caller's business.

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "UI/Kit/ErrorShake.h"
#include "UI/Kit/MediaButtonState.h"
#include "UI/widgets/Buttons.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"

namespace lumora::uicomponents {
class ColorMultiplyEffect;
}

namespace lumora::ui {

// A kit symbol by name, or an image fitted into the icon square keeping its
// aspect ratio (coloured like a symbol: its alpha in the state's colour).
struct MediaToggleIcon {
    QString systemName;
    QImage image;
    static MediaToggleIcon system(QString name) { return {std::move(name), {}}; }
    static MediaToggleIcon custom(QImage image) { return {{}, std::move(image)}; }
};

// The symbol with its motion: pulse while starting, wiggle per shake token,
// and the flash as a colour-multiply effect on this widget alone.
class MediaSymbolView : public QWidget {
public:
    MediaSymbolView(MediaToggleIcon icon, qreal iconSize, QWidget* parent = nullptr);
    ~MediaSymbolView() override;

    void setColor(const QColor& color);
    QColor color() const { return color_; }
    void setPulsing(bool pulsing);
    bool isPulsing() const noexcept { return pulseStart_.has_value(); }
    void wiggle();
    bool isWiggling() const;
    void setFlashing(bool flashing, const QColor& flashColor);
    // The flash's share now, 0 (none) to 1 (the full colour).
    qreal flashStrength() const;
    uicomponents::ColorMultiplyEffect* flashEffect() const noexcept { return effect_; }
    // The symbol's opacity and rotation now.
    double opacityNow() const;
    double angleNow() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animate();
    MediaToggleIcon icon_;
    qreal iconSize_;
    QColor color_ = Qt::white;
    std::optional<uicomponents::Instant> pulseStart_;
    std::optional<uicomponents::Instant> wiggleStart_;
    uicomponents::AnimatedValue flash_{0};
    uicomponents::ColorMultiplyEffect* effect_;
    uicomponents::AnimationDriver driver_{this};
};

class MediaToggleButton : public BlurButton {
public:
    struct Colors {
        QColor active;
        QColor inactive;
        QColor error;
    };
    MediaToggleButton(MediaToggleIcon icon, MediaButtonState state, Colors colors, qreal size, qreal iconSize,
                      std::function<void()> action, QWidget* parent = nullptr, ErrorShake::Options shakeOptions = {});
    ~MediaToggleButton() override;

    void setState(MediaButtonState state);
    const MediaButtonState& state() const noexcept { return model_.state(); }
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    MediaSymbolView* symbol() const noexcept { return symbol_; }
    const ErrorShake& shake() const noexcept { return *shake_; }
    QColor symbolColor() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();
    MediaToggleModel model_;
    Colors colors_;
    qreal size_;
    std::function<void()> action_;
    MediaSymbolView* symbol_;
    std::unique_ptr<ErrorShake> shake_;
    std::uint64_t seenToken_ = 0;
};

}  // namespace lumora::ui
