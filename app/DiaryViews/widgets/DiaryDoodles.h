#pragma once

// The two hand-drawn doodles a locked entry card shows when its owner asks
// for attention: a lightning scribble behind the reveal button, jittering
// through six poses twelve times a second in step with the clock, and an
// arrow at the card's bottom edge that may bob. They move only while
// animating and the desktop allows motion; both come and go with a fade and
// a small scale (a pure fade under reduced motion), take no clicks and are
// hidden from assistive technology.

#include <chrono>
#include <functional>
#include <optional>

#include <QWidget>

class QPainter;

#include "UIComponents/Animation.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::ui {

// How far a doodle has come in or gone: it comes in from scale 0.88 and goes
// to scale 0.96 along a curve, a pure fade under reduced motion.
class DoodlePresence {
public:
    explicit DoodlePresence(bool present) : value_(present ? 1 : 0) {}
    // False when it is already coming in (or going) that way. `start` may lie
    // ahead: the move waits until then.
    bool set(bool present, const uicomponents::Curve& curve, uicomponents::Instant start);
    bool isPresent() const noexcept { return value_.target() > 0; }
    bool isMoving(uicomponents::Instant now) const;
    double opacity(uicomponents::Instant now) const;
    double scale(uicomponents::Instant now, bool reduceMotion) const;
    // At the presence's opacity and scale about `anchor`.
    void apply(QPainter& painter, QPointF anchor, uicomponents::Instant now, bool reduceMotion) const;

private:
    uicomponents::AnimatedValue value_;
    uicomponents::Instant start_{};
    bool leaving_ = false;
};

class DiaryDoodle : public QWidget {
public:
    using TimeSource = std::function<std::chrono::system_clock::time_point()>;

    bool isAnimating() const noexcept { return animating_; }
    void setAnimating(bool animating);
    // Animating and the desktop allows motion.
    bool isMoving() const;
    bool isTicking() const noexcept { return token_.has_value(); }
    // The wall clock by default; tests pin the time.
    void setTimeSource(TimeSource source) { timeSource_ = std::move(source); }

    // Comes in (from scale 0.88) or goes (to scale 0.96) along `curve`; a
    // pure fade under reduced motion. Hidden once gone.
    void setPresent(bool present, const uicomponents::Curve& curve);
    bool isPresent() const noexcept { return presence_.isPresent(); }
    // Opacity and scale now.
    double opacity() const;
    double scale() const;

protected:
    DiaryDoodle(bool animating, std::chrono::nanoseconds minInterval, QWidget* parent);
    ~DiaryDoodle() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    double secondsSinceReferenceDate() const;
    // Around the centre of `rect`, at the presence's opacity and scale.
    void applyPresence(QPainter& painter, QPointF anchor) const;

private:
    void refreshTicking();

    bool animating_;
    std::chrono::nanoseconds minInterval_;
    TimeSource timeSource_;
    std::optional<uicomponents::FrameTicker::Token> token_;
    DoodlePresence presence_{true};
};

class DiaryLightningDoodle final : public DiaryDoodle {
public:
    static constexpr double kWidth = 250;
    explicit DiaryLightningDoodle(bool animating, QWidget* parent = nullptr);
    // The pose shown now: 0 while still.
    int pose() const;
    // Where the drawing goes: 250 wide at its aspect ratio, centred.
    QRectF drawingRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class DiaryArrowDoodle final : public DiaryDoodle {
public:
    explicit DiaryArrowDoodle(bool animating, QWidget* parent = nullptr);
    // The bob's offset now (negative is up): 0 while still.
    double offset() const;
    QSize sizeHint() const override;
    // The artwork at its own size, centred on `centre`.
    static void paintArrow(QPainter& painter, QPointF centre);
    static QSizeF artworkSize();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumora::ui
