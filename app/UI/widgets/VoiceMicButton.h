#pragma once

// The composer's talk button: a 32 × 32 square whose face is a five-bar
// waveform (a crossed-out waveform without a microphone). A press is reported
// at mouse-down and its end at mouse-up, or when the press is lost (ungrab,
// focus loss, hidden, deleted), exactly once, so a held talk turn never stays open.
// While listening the bars take a new random shape at once and then every
// 0.24 s on the task clock, each blended in over 0.28 s.

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "UI/widgets/TimedRepaint.h"

namespace lumora::ui {

class WaveformBarsView : public QWidget {
public:
    explicit WaveformBarsView(QWidget* parent = nullptr);
    ~WaveformBarsView() override;

    void setActive(bool active);
    bool isActive() const noexcept { return active_; }
    void setForeground(QColor color);
    // The clock the driver sleeps on (null: the system's), and the uniform
    // source in [0, 1] of the jitter (empty: the system generator).
    void setDriver(std::shared_ptr<concurrencykit::Clock> clock, std::function<double()> draw);

    // The levels the bars are moving to, and where they stand now.
    const std::array<double, 5>& fractions() const noexcept { return target_; }
    std::array<double, 5> shownFractions() const;
    bool isBlending() const { return blend_.isRunning(); }

    // For the driver.
    void setFractions(const std::array<double, 5>& levels);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void restartDriver();

    bool active_ = false;
    QColor foreground_ = Qt::white;
    std::array<double, 5> from_{};
    std::array<double, 5> target_{};
    TimedRepaint blend_{this, 280};
    std::shared_ptr<concurrencykit::Clock> clock_;
    std::function<double()> draw_;
    concurrencykit::TaskHandle<void> driver_;
};

class VoiceMicButton : public QWidget {
public:
    VoiceMicButton(std::function<void()> onPress, std::function<void()> onRelease, QWidget* parent = nullptr);
    // A press still held ends here: Qt sends no hide to a widget being deleted.
    ~VoiceMicButton() override;

    void setActive(bool active);
    void setHasAudioInput(bool hasAudioInput);
    // The text the tooltip shows (the talk key's, see voiceMicTooltip).
    void setTooltipText(const QString& text);

    bool isPressed() const noexcept { return pressed_; }
    bool isHovered() const noexcept { return hovered_; }
    // The waveform's opacity now: 1 while active or hovered, else 0.6 (0.15 s between).
    double faceOpacity() const;
    WaveformBarsView& waveform() noexcept { return *bars_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void endPress();
    void setHovered(bool hovered);

    std::function<void()> onPress_;
    std::function<void()> onRelease_;
    WaveformBarsView* bars_;
    bool active_ = false;
    bool hasAudioInput_ = true;
    bool pressed_ = false;
    bool hovered_ = false;
    double opacityFrom_ = 0.6;
    TimedRepaint hover_{this, 150};
};

}  // namespace lumora::ui
