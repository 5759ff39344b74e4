#pragma once

// The base of a glow canvas: a child widget laid over its content's whole
// area that never takes pointer events. It is active while it is on screen
// (shown, its window exposed and not minimised) and enabled; while active it
// takes frames from the process's frame ticker, reads its intensity once per
// frame and advances its frame clock. With a fade, activity changes fade the
// picture in or out; without one, an inactive canvas holds its last frame.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "EffectsCore/FrameClock.h"
#include "UIComponents/Animation.h"
#include "UIComponents/FrameTicker.h"

class QWindow;

namespace lumora::effectscore {

class EffectOverlay : public QWidget {
public:
    ~EffectOverlay() override;

    bool isActive() const noexcept { return active_; }
    // Whether the canvas holds a frame-ticker subscription.
    bool isTicking() const noexcept { return token_.has_value(); }
    std::uint64_t framesTicked() const noexcept { return framesTicked_; }
    const FrameClock& clock() const noexcept { return clock_; }
    // The picture's opacity now: 1 without a fade.
    double opacity() const;

protected:
    struct Frame {
        QSizeF size;
        FrameClock::Tick tick;
        float intensity;
    };

    // fadeSeconds 0: no fade.
    EffectOverlay(QWidget* content, std::function<float()> intensity, uicomponents::FrameTicker::Duration minInterval,
                  double fadeSeconds);

    virtual float clockSpeed() const = 0;
    virtual void drawFrame(QPainter& painter, const Frame& frame) = 0;

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void updateActive();
    void updateTicking();
    void onTick(uicomponents::FrameTicker::Instant now);

    QPointer<QWidget> content_;
    std::function<float()> intensity_;
    uicomponents::FrameTicker::Duration minInterval_;
    double fadeSeconds_;
    FrameClock clock_;
    uicomponents::AnimatedValue fade_{0};
    std::optional<Frame> frame_;
    bool shown_ = false;
    bool active_ = false;
    std::uint64_t framesTicked_ = 0;
    std::optional<uicomponents::FrameTicker::Token> token_;
    QPointer<QWidget> window_;
    QPointer<QWindow> windowHandle_;
};

}  // namespace lumora::effectscore
