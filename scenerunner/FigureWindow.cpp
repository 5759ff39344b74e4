#include "FigureWindow.h"

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QResizeEvent>
#include <QSurfaceFormat>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

#include "render/FigureRenderer.h"
#include "rig/Names.h"
#include "view/RigPainter.h"

namespace lumora::scenerunner {

namespace figurewindow {
namespace {

// Half a device pixel of the drawn figure is about 2 mm of the rig.
constexpr float stillTolerance = 0.002f;

bool near(float a, float b) {
    return std::abs(a - b) <= stillTolerance || (!std::isfinite(a) && !std::isfinite(b));
}

bool near(const rig::Vec3& a, const rig::Vec3& b) {
    return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}

// A joint turning in place (a wrist's twist) moves the skin around it.
bool near(const rig::Quat& a, const rig::Quat& b) {
    return near(a.w, b.w) && near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}

// Whether two frames draw the same picture.
bool sameLook(const motion::MotionBackend::Frame& a, const motion::MotionBackend::Frame& b) {
    if (a.faceMoves != b.faceMoves || a.counterVisible != b.counterVisible || !near(a.level, b.level)) return false;
    if (a.counterVisible) return false;  // the counter shows each frame's time
    if (!near(a.pose.facing, b.pose.facing)) return false;
    for (std::size_t j = 0; j < a.pose.joints.size(); ++j)
        if (!near(a.pose.joints[j], b.pose.joints[j]) || !near(a.pose.rotations[j], b.pose.rotations[j])) return false;
    for (std::size_t f = 0; f < a.pose.face.size(); ++f)
        if (!near(a.pose.face[f], b.pose.face[f])) return false;
    return true;
}

}  // namespace
}  // namespace figurewindow

FigureWindow::FigureWindow() {
    setFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    // A 32-bit visual: where the mode hides the background the host's
    // desktop shows through (with a compositing manager), and the host reads
    // the figure's outline from the alpha.
    QSurfaceFormat format = requestedFormat();
    format.setAlphaBufferSize(8);
    setFormat(format);
    resize(400, 600);
    deviceWidth_ = static_cast<float>(width() * devicePixelRatio());
    deviceHeight_ = static_cast<float>(height() * devicePixelRatio());
}

FigureWindow::~FigureWindow() = default;

void FigureWindow::setModelSource(ModelSource source) {
    models_ = std::move(source);
    askedFor_.reset();
    update();
}

void FigureWindow::takeModel() {
    if (visual_.characterId == askedFor_) return;
    askedFor_ = visual_.characterId;
    modelFor_.reset();
    drawnFrame_.reset();
    if (!models_ || !visual_.characterId || rendererFailed_) return;
    std::optional<model::Model> model = models_(*visual_.characterId);
    if (!model) return;
    if (!renderer_) {
        std::string error;
        renderer_ = render::FigureRenderer::create(error);
        if (!renderer_) {
            rendererFailed_ = true;
            std::cerr << "scenerunner: the figure is drawn without OpenGL: " << error << "\n";
            return;
        }
    }
    std::string error;
    if (!renderer_->setModel(std::move(*model), error)) {
        std::cerr << "scenerunner: the model of character " << *visual_.characterId << " cannot be drawn: " << error << "\n";
        return;
    }
    modelFor_ = visual_.characterId;
}

void FigureWindow::paintModel(QPainter& painter, const motion::MotionBackend::Frame& frame, QColor background) {
    const double ratio = devicePixelRatio();
    const QSize pixels(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
    const bool same = drawnFrame_ && figurewindow::sameLook(*drawnFrame_, frame) && drawnVisual_ == visual_ &&
                      drawn_.size() == pixels && drawn_.devicePixelRatio() == ratio;
    if (!same) {
        rig::Pose pose = frame.pose;
        // Without a face of its own the mouth follows the speech's level.
        if (!frame.faceMoves) pose.face[rig::jawOpen] = std::clamp(frame.level, 0.0f, 1.0f);
        drawn_ = renderer_->draw(pose, pixels, background, ratio);
        drawn_.setDevicePixelRatio(ratio);
        drawnFrame_ = frame;
        drawnVisual_ = visual_;
    }
    if (drawn_.isNull()) return;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), drawn_);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void FigureWindow::resizeEvent(QResizeEvent* event) {
    QRasterWindow::resizeEvent(event);
    deviceWidth_ = static_cast<float>(width() * devicePixelRatio());
    deviceHeight_ = static_cast<float>(height() * devicePixelRatio());
    if (outlineChanged_) outlineChanged_();
}

void FigureWindow::setMotion(std::function<motion::MotionBackend::Frame()> source, std::function<bool()> busy) {
    motion_ = std::move(source);
    busy_ = std::move(busy);
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(fastMilliseconds);
    QObject::connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    ticker_.start();
}

int FigureWindow::intervalFor(double calmFor) {
    if (!(calmFor > 0)) return fastMilliseconds;
    return static_cast<int>(std::clamp(calmFor * 1000, double(fastMilliseconds), double(restMilliseconds)));
}

void FigureWindow::pace(const motion::MotionBackend::Frame& frame) {
    stillFrames_ = lastFrame_ && figurewindow::sameLook(*lastFrame_, frame) ? stillFrames_ + 1 : 0;
    ticker_.setInterval(intervalFor(frame.calmFor));
    // Nothing ticks once nothing moves on its own and no frame would differ from this one.
    if (stillFrames_ >= stillFramesBeforeRest && std::isinf(frame.calmFor) && !(busy_ && busy_())) ticker_.stop();
}

void FigureWindow::tick() {
    if (!visual_.characterId || !motion_) {
        ticker_.stop();  // nothing shows that could move
        return;
    }
    const auto frame = motion_();
    const bool same = lastFrame_ && figurewindow::sameLook(*lastFrame_, frame);
    pace(frame);
    if (same) return;
    lastFrame_ = frame;
    update();
}

void FigureWindow::wake() {
    QMetaObject::invokeMethod(this, [this] {
        stillFrames_ = 0;
        if (motion_ && !ticker_.isActive()) ticker_.start();
        update();
    }, Qt::QueuedConnection);
}

void FigureWindow::paintEvent(QPaintEvent*) {
    const auto started = std::chrono::steady_clock::now();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int alpha = static_cast<int>(255 * std::clamp(visual_.backgroundAlpha, 0.0f, 1.0f));
    // Replaces every pixel, alpha included: drawn over, a clear background
    // would keep the last frame.
    const QColor background(30 + 20 * (std::abs(visual_.background) % 5), 32, 48, alpha);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size()), background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!visual_.characterId) return;
    takeModel();
    if (modelFor_ || motion_) {
        const auto frame = motion_ ? motion_() : motion::MotionBackend::Frame{rig::solve(rig::restFrame(), {}), false, mouth_};
        if (modelFor_) {
            paintModel(painter, frame, background);
            if (frame.counterVisible) {
                painter.setPen(QColor(230, 230, 230));
                painter.drawText(QPointF(8, 18), QString("frame %1 ms  speech to motion %2 s")
                                                     .arg(frameMilliseconds_, 0, 'f', 2)
                                                     .arg(frame.speechToMotion, 0, 'f', 2));
            }
        } else {
            view::paintRig(painter, size(), visual_, frame, frameMilliseconds_);
        }
        frameMilliseconds_ =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (!lastFrame_ || !figurewindow::sameLook(*lastFrame_, frame)) stillFrames_ = 0;
        lastFrame_ = frame;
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
        window->wake();
    }, Qt::QueuedConnection);
}

void FigureBackend::setMouthLevel(float level) {
    QMetaObject::invokeMethod(window_, [window = window_, level] {
        window->mouth_ = level;
        window->wake();
    }, Qt::QueuedConnection);
}

void FigureBackend::motionChanged() {
    window_->wake();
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
