#include "UI/widgets/GlowBackgrounds.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QSocketNotifier>
#include <QWindow>

#include "UI/GlowPattern.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowPainter.h"
#include "UIComponents/widgets/Materials.h"
#include "UIComponents/widgets/Shapes.h"
#include "WindowSystem/VisibilityWatcher.h"

namespace lumora::ui {

namespace uic = uicomponents;
namespace ws = windowsystem;

AnimatedGlowBackground::AnimatedGlowBackground(bool paused, QWidget* parent)
    : QWidget(parent), clock_(uic::FrameTicker::shared().now()), paused_(paused) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

AnimatedGlowBackground::~AnimatedGlowBackground() {
    if (token_) {
        uic::FrameTicker::shared().unsubscribe(*token_);
        releaseGlowScratch();
    }
    if (window_ != nullptr) window_->removeEventFilter(this);
}

void AnimatedGlowBackground::setPaused(bool paused) {
    paused_ = paused;
    clock_.setPaused(paused, uic::FrameTicker::shared().now());
    updateTicking();
}

void AnimatedGlowBackground::showEvent(QShowEvent*) {
    const bool first = framesDrawn_ == 0;
    isVisible_ = true;
    if (first) clock_.setPaused(paused_, uic::FrameTicker::shared().now());
    findWindow();
    updateTicking();
}

void AnimatedGlowBackground::hideEvent(QHideEvent*) {
    isVisible_ = false;
    updateTicking();
}

// Follows the window it is shown in: minimised through its state, covered
// through the X server's visibility reports (on the xcb platform only).
void AnimatedGlowBackground::findWindow() {
    QWidget* window = this->window();
    if (window != window_) {
        if (window_ != nullptr) window_->removeEventFilter(this);
        window_ = window;
        window_->installEventFilter(this);
        windowVisible_ = true;  // until the server says otherwise
        if (watcher_ && watchedWindow_ != 0) watcher_->unwatch(watchedWindow_);
        watchedWindow_ = 0;
    }
    minimised_ = window_->isMinimized();
    if (watchedWindow_ != 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    if (!watcher_) {
        watcher_ = ws::VisibilityWatcher::open();
        if (!watcher_) return;
        notifier_ = new QSocketNotifier(watcher_->fileDescriptor(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readVisibility(); });
    }
    const auto id = static_cast<ws::WindowId>(window_->winId());
    if (watcher_->watch(id)) watchedWindow_ = id;
    // Events the connection read while waiting for that reply wait in its queue.
    readVisibility();
}

void AnimatedGlowBackground::readVisibility() {
    watcher_->dispatch([this](ws::WindowId from, ws::WindowVisibility visibility) {
        if (from != watchedWindow_) return;  // another window's report
        windowVisible_ = visibility != ws::WindowVisibility::fullyObscured;
        updateTicking();
    });
}

bool AnimatedGlowBackground::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::WindowStateChange) {
        minimised_ = window_->isMinimized();
        updateTicking();
    }
    return QWidget::eventFilter(watched, event);
}

void AnimatedGlowBackground::updateTicking() {
    const bool held = paused_ || !isVisible_ || !windowVisible_ || minimised_;
    auto& ticker = uic::FrameTicker::shared();
    if (held && token_) {
        ticker.unsubscribe(*token_);
        token_.reset();
        releaseGlowScratch();
    } else if (!held && !token_) {
        // The first tick comes at once: after a pause by hiding or covering
        // the picture jumps to the clock's time.
        token_ = ticker.subscribe(minimumInterval, [this](uic::FrameTicker::Instant now) {
            drawFrame(clock_.elapsed(now));
            update();
        });
    }
}

void AnimatedGlowBackground::drawFrame(float time) {
    const QSize small = reducedSize();
    if (frame_.size() != small) frame_ = QImage(small, QImage::Format_ARGB32_Premultiplied);
    drawGlowPattern(frame_, time);
    // Held, the next frame may never come: its sums go with this one.
    if (!token_) releaseGlowScratch();
    shownTime_ = time;
    ++framesDrawn_;
}

QSize AnimatedGlowBackground::reducedSize() const {
    return QSize((width() + reduction - 1) / reduction, (height() + reduction - 1) / reduction).expandedTo(QSize(1, 1));
}

void AnimatedGlowBackground::paintEvent(QPaintEvent*) {
    // Until the first tick (or after a resize while held) the frame of the
    // clock's time now, held.
    if (frame_.isNull() || frame_.size() != reducedSize()) {
        drawFrame(framesDrawn_ == 0 ? clock_.elapsed(uic::FrameTicker::shared().now()) : shownTime_);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, double(reduction) * frame_.width(), double(reduction) * frame_.height()), frame_);
}

GlassBackground::GlassBackground(Shape shape, QWidget* content, QWidget* parent)
    : QWidget(parent), shape_(std::move(shape)), content_(content), border_(qColor(Color::Fill::strong)) {
    if (content_ != nullptr) {
        content_->setParent(this);
        content_->show();
    }
}

QPainterPath GlassBackground::shape() const {
    return shape_ ? shape_(QRectF(rect())) : uic::roundedRectangle(QRectF(rect()), 0);
}

QSize GlassBackground::sizeHint() const { return content_ != nullptr ? content_->sizeHint() : QSize(100, 100); }

void GlassBackground::resizeEvent(QResizeEvent*) {
    if (content_ != nullptr) content_->setGeometry(rect());
    // The shape is the hit shape and the clip, of the content too.
    uic::maskToShape(this, shape());
}

void GlassBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath surface = shape();
    uic::fillMaterial(painter, surface, uic::Material::thin);
    // The border lies wholly inside the shape: the shape of the rectangle
    // inset by half the line width.
    QPen pen(border_, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape_ ? shape_(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)) : surface);
}

void GlassBackground::setBorderColor(const QColor& color) {
    border_ = color;
    update();
}

GlassBackground* glassBackground(QWidget* content, GlassBackground::Shape shape, QWidget* parent) {
    return new GlassBackground(std::move(shape), content, parent);
}

}  // namespace lumora::ui
