#pragma once

// The kit's two backdrops.
//
// AnimatedGlowBackground: the full-bleed moving glow field. Its glows are
// soft and drift a few points a second, so it draws at a quarter of the size
// and is enlarged smoothly, at most 10 times a second (a step of a point or
// so, which the eye takes for motion), and stops redrawing
// while the caller pauses it, while it is hidden, while its window is
// minimised or fully covered (the covered case from the X server; under a
// compositing window manager nothing is reported, so there only hiding and
// minimising stop it). It is transparent for the mouse.
//
// GlassBackground: a translucent glass surface of a shape behind a view: the
// thin material with a 1 px inner border in Fill.strong; its hit shape and
// its clip are the shape.

#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "UI/GlowClock.h"
#include "UIComponents/FrameTicker.h"

class QSocketNotifier;

namespace lumora::windowsystem {
class VisibilityWatcher;
}

namespace lumora::ui {

class AnimatedGlowBackground : public QWidget {
public:
    explicit AnimatedGlowBackground(bool paused, QWidget* parent = nullptr);
    ~AnimatedGlowBackground() override;

    void setPaused(bool paused);
    bool isPaused() const noexcept { return paused_; }

    // For tests and the gallery: whether frames are being drawn, the time of
    // the frame shown, how many were drawn, what the window reported.
    bool isTicking() const noexcept { return token_.has_value(); }
    float shownTime() const noexcept { return shownTime_; }
    std::uint64_t framesDrawn() const noexcept { return framesDrawn_; }
    bool windowIsVisible() const noexcept { return windowVisible_ && !minimised_; }

    static constexpr auto minimumInterval = std::chrono::nanoseconds(1'000'000'000 / 10);
    // The drawn frame is this many times smaller than the widget each way.
    static constexpr int reduction = 4;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void findWindow();
    void readVisibility();
    void updateTicking();
    void drawFrame(float time);
    QSize reducedSize() const;
    GlowClock clock_;
    bool paused_;
    bool isVisible_ = false;
    bool windowVisible_ = false;
    bool minimised_ = false;
    QImage frame_;
    float shownTime_ = 0;
    std::uint64_t framesDrawn_ = 0;
    std::optional<uicomponents::FrameTicker::Token> token_;
    QWidget* window_ = nullptr;
    std::unique_ptr<windowsystem::VisibilityWatcher> watcher_;
    QSocketNotifier* notifier_ = nullptr;
    std::uint32_t watchedWindow_ = 0;
};

class GlassBackground : public QWidget {
public:
    // The shape for the surface's rectangle (a circle, a rounded rectangle, …).
    using Shape = std::function<QPainterPath(const QRectF&)>;
    // Takes `content` over and lays it over the surface, filling it.
    GlassBackground(Shape shape, QWidget* content, QWidget* parent = nullptr);

    QPainterPath shape() const;
    QWidget* content() const noexcept { return content_; }
    // The 1 px border drawn inside the shape (Fill.strong unless set).
    void setBorderColor(const QColor& color);
    const QColor& borderColor() const noexcept { return border_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Shape shape_;
    QWidget* content_;
    QColor border_;
};

// `content` on a glass surface of `shape`.
GlassBackground* glassBackground(QWidget* content, GlassBackground::Shape shape, QWidget* parent = nullptr);

}  // namespace lumora::ui
