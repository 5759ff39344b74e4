#include "FigureWindow.h"

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QResizeEvent>

#include <algorithm>
#include <chrono>

#include "view/RigPainter.h"

namespace lumora::scenerunner {

FigureWindow::FigureWindow() {
    setFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    resize(400, 600);
    deviceWidth_ = static_cast<float>(width() * devicePixelRatio());
    deviceHeight_ = static_cast<float>(height() * devicePixelRatio());
}

void FigureWindow::resizeEvent(QResizeEvent* event) {
    QRasterWindow::resizeEvent(event);
    deviceWidth_ = static_cast<float>(width() * devicePixelRatio());
    deviceHeight_ = static_cast<float>(height() * devicePixelRatio());
    if (outlineChanged_) outlineChanged_();
}

void FigureWindow::setMotion(std::function<motion::MotionBackend::Frame()> source) {
    motion_ = std::move(source);
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, this, [this] { update(); });
    ticker_.start(16);
}

void FigureWindow::paintEvent(QPaintEvent*) {
    const auto started = std::chrono::steady_clock::now();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int alpha = static_cast<int>(255 * std::clamp(visual_.backgroundAlpha, 0.0f, 1.0f));
    painter.fillRect(QRect(QPoint(0, 0), size()), QColor(30 + 20 * (std::abs(visual_.background) % 5), 32, 48, alpha));
    if (!visual_.characterId) return;
    if (motion_) {
        view::paintRig(painter, size(), visual_, motion_(), frameMilliseconds_);
        frameMilliseconds_ =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        return;
    }
    const auto figure = FigureGeometry::forView(static_cast<float>(width()), static_cast<float>(height()));
    const QPointF center(figure.centerX, figure.centerY);
    const QColor cloth = visual_.clothId ? QColor::fromHsv(static_cast<int>(qHash(QString::fromStdString(*visual_.clothId)) % 360), 140, 200)
                                         : view::characterTint(visual_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cloth);
    painter.drawEllipse(center, figure.radiusX, figure.radiusY);
    // Head, eyes and a mouth that opens with the level.
    const QPointF head(center.x(), center.y() - figure.radiusY * 0.55);
    const double headRadius = figure.radiusX * 0.6;
    painter.setBrush(QColor(250, 220, 190));
    painter.drawEllipse(head, headRadius, headRadius);
    painter.setBrush(visual_.listening ? QColor(40, 120, 220) : QColor(30, 30, 40));
    painter.drawEllipse(head + QPointF(-headRadius * 0.35, -headRadius * 0.15), headRadius * 0.1, headRadius * 0.12);
    painter.drawEllipse(head + QPointF(headRadius * 0.35, -headRadius * 0.15), headRadius * 0.1, headRadius * 0.12);
    painter.setBrush(QColor(160, 40, 60));
    painter.drawEllipse(head + QPointF(0, headRadius * 0.4), headRadius * 0.3, headRadius * (0.04 + 0.25 * mouth_));
}

FigureBackend::FigureBackend(FigureWindow* window)
    : window_(window), winId_(static_cast<std::uint32_t>(window->winId())) {}

std::optional<std::uint32_t> FigureBackend::layerId() {
    return winId_;
}

void FigureBackend::show(const SceneVisual& visual) {
    QMetaObject::invokeMethod(window_, [window = window_, visual] {
        window->visual_ = visual;
        window->update();
    }, Qt::QueuedConnection);
}

void FigureBackend::setMouthLevel(float level) {
    QMetaObject::invokeMethod(window_, [window = window_, level] {
        window->mouth_ = level;
        window->update();
    }, Qt::QueuedConnection);
}

void FigureBackend::onOutlineChange(std::function<void()> changed) {
    QMetaObject::invokeMethod(window_, [window = window_, changed = std::move(changed)] {
        window->outlineChanged_ = changed;
    }, Qt::QueuedConnection);
}

bool FigureBackend::hitTest(float x, float y) {
    // The pointer counts from the view's lower-left corner; the figure is
    // drawn from the top.
    const float height = window_->deviceHeight_;
    return FigureGeometry::forView(window_->deviceWidth_, height).contains(x, height - y);
}

}  // namespace lumora::scenerunner
