/*
 * Lays a widget over its content and drives its redraws from the shared frame ticker. Show, hide,
 * enable, window-state and expose events lead to updateActive, which works out whether the canvas
 * is active, starts a fade on a change and lets updateTicking take or drop the subscription. While
 * active, each tick stores a frame and asks for a repaint; paintEvent then hands the stored frame
 * to the subclass's drawFrame.
 */
#include "EffectsCore/widgets/EffectOverlay.h"

#include <QEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumora::effectscore {

namespace uic = uicomponents;

EffectOverlay::EffectOverlay(QWidget* content, std::function<float()> intensity, uic::FrameTicker::Duration minInterval,
                             double fadeSeconds)
    : QWidget(content),
      content_(content),
      intensity_(std::move(intensity)),
      minInterval_(minInterval),
      fadeSeconds_(fadeSeconds) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (content != nullptr) {
        setGeometry(content->rect());
        content->installEventFilter(this);
    }
    raise();
}

EffectOverlay::~EffectOverlay() {
    // The ticker's callback captures this, so the subscription must not outlive the canvas.
    if (token_) uic::FrameTicker::shared().unsubscribe(*token_);
}

double EffectOverlay::opacity() const {
    if (fadeSeconds_ <= 0) return 1;
    return std::clamp(fade_.value(uic::FrameTicker::shared().now()), 0.0, 1.0);
}

void EffectOverlay::showEvent(QShowEvent*) {
    shown_ = true;
    watchWindow();
    updateActive();
}

void EffectOverlay::hideEvent(QHideEvent*) {
    shown_ = false;
    updateActive();
}

void EffectOverlay::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) updateActive();
    QWidget::changeEvent(event);
}

// The content's geometry, the window's state and its exposure.
bool EffectOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) {
        setGeometry(content_->rect());
    } else if (watched == content_ && event->type() == QEvent::ChildAdded) {
        // A child added later is stacked above its siblings, so the canvas moves back to the top.
        raise();
    } else if (watched == window_ && event->type() == QEvent::WindowStateChange) {
        updateActive();
    } else if (watched == windowHandle_ && (event->type() == QEvent::Expose || event->type() == QEvent::Hide)) {
        // The window's own handler updates its exposure first.
        const bool result = QWidget::eventFilter(watched, event);
        // A filter runs before the watched object's own handler, so the check waits for the event
        // loop. With this as the context, the call is dropped if the canvas is destroyed first.
        QMetaObject::invokeMethod(this, [this] { updateActive(); }, Qt::QueuedConnection);
        return result;
    }
    return QWidget::eventFilter(watched, event);
}

// Runs at each show, as the canvas may sit in another window by then or the native handle may have
// been created since. The old filter is removed before the new one is installed, so events come
// from the current window alone.
void EffectOverlay::watchWindow() {
    QWidget* window = this->window();
    if (window != window_) {
        if (window_) window_->removeEventFilter(this);
        window_ = window;
        window_->installEventFilter(this);
    }
    QWindow* handle = window->windowHandle();
    if (handle != windowHandle_) {
        if (windowHandle_) windowHandle_->removeEventFilter(this);
        windowHandle_ = handle;
        if (handle != nullptr) handle->installEventFilter(this);
    }
}

void EffectOverlay::updateActive() {
    // Without a native handle there is no exposure to ask for, and the other conditions decide.
    const bool exposed = windowHandle_ == nullptr || windowHandle_->isExposed();
    const bool onScreen = shown_ && isVisible() && exposed && !(window_ && window_->isMinimized());
    const bool active = onScreen && isEnabled();
    // Several events can report the same state; only a real change starts a fade, so repeats do
    // not restart a running one.
    if (active != active_) {
        active_ = active;
        if (fadeSeconds_ > 0) {
            auto& ticker = uic::FrameTicker::shared();
            fade_.animateTo(active ? 1.0 : 0.0, uic::Curve::easeOut(fadeSeconds_), ticker.now());
        }
    }
    updateTicking();
}

// Ticks while active, and with a fade also until a fade-out has ended.
void EffectOverlay::updateTicking() {
    auto& ticker = uic::FrameTicker::shared();
    // A hidden canvas has no fade to show, so hiding ends the ticking at once instead of after
    // fadeSeconds_.
    const bool fading = fadeSeconds_ > 0 && isVisible() && fade_.isAnimating(ticker.now());
    const bool wanted = active_ || fading;
    if (wanted && !token_) {
        token_ = ticker.subscribe(minInterval_, [this](uic::FrameTicker::Instant now) { onTick(now); });
    } else if (!wanted && token_) {
        ticker.unsubscribe(*token_);
        token_.reset();
        // One more repaint after the last tick shows the final state, such as the end of a
        // fade-out.
        update();
    }
}

void EffectOverlay::onTick(uic::FrameTicker::Instant now) {
    // During a fade-out the ticks go on, but the frame and the clock stand still: the last picture
    // fades without moving.
    if (active_) {
        const float intensity = intensity_ ? intensity_() : 0.0F;
        frame_ = Frame{QSizeF(size()), clock_.tick(now, intensity, clockSpeed()), intensity};
        ++framesTicked_;
    }
    update();
    // No event marks the end of a fade, so each tick checks whether the subscription is still
    // wanted.
    updateTicking();
}

void EffectOverlay::paintEvent(QPaintEvent*) {
    // Nothing is drawn until the first active tick has stored a frame.
    if (!frame_) return;
    const double alpha = opacity();
    if (alpha <= 0) return;
    QPainter painter(this);
    painter.setOpacity(alpha);
    Frame frame = *frame_;
    // The canvas may have been resized since the last tick, or while inactive, so drawFrame gets
    // the present size with the stored tick and intensity.
    frame.size = QSizeF(size());
    drawFrame(painter, frame);
}

}  // namespace lumora::effectscore
