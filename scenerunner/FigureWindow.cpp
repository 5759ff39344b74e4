#include "FigureWindow.h"

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QSurfaceFormat>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

#include "render/FigureRenderer.h"
#include "rig/Names.h"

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

// Whether two poses place the body alike (the face aside).
bool sameBody(const rig::Pose& a, const rig::Pose& b) {
    if (!near(a.facing, b.facing)) return false;
    for (std::size_t j = 0; j < a.joints.size(); ++j)
        if (!near(a.joints[j], b.joints[j]) || !near(a.rotations[j], b.rotations[j])) return false;
    return true;
}

// Whether two frames draw the same picture.
bool sameLook(const motion::MotionBackend::Frame& a, const motion::MotionBackend::Frame& b) {
    if (a.faceMoves != b.faceMoves || a.counterVisible != b.counterVisible || !near(a.level, b.level)) return false;
    if (a.counterVisible) return false;  // the counter shows each frame's time
    if (!sameBody(a.pose, b.pose)) return false;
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
}

FigureWindow::~FigureWindow() = default;

void FigureWindow::setModelSource(ModelSource source, std::function<model::Model()> fallback) {
    models_ = std::move(source);
    fallback_ = std::move(fallback);
    askedFor_.reset();
    update();
}

void FigureWindow::takeModel() {
    const std::pair<std::string, std::string> wanted{visual_.characterId.value_or(""), visual_.assetBundlesPath};
    if (askedFor_ == wanted) return;
    askedFor_ = wanted;
    modelFor_.reset();
    drawnFrame_.reset();
    if (!models_ || !visual_.characterId || rendererFailed_) return;
    std::optional<model::Model> model = models_(wanted.first, wanted.second);
    if (!model) return;
    if (!renderer_) {
        std::string error;
        renderer_ = render::FigureRenderer::create(error);
        if (!renderer_) {
            rendererFailed_ = true;
            std::cerr << "scenerunner: the figure cannot be drawn without OpenGL: " << error << "\n";
            return;
        }
    }
    std::string error;
    if (!renderer_->setModel(std::move(*model), error)) {
        std::cerr << "scenerunner: the model of character " << wanted.first << " cannot be drawn (" << error
                  << "); the default figure stands in\n";
        if (!fallback_ || !renderer_->setModel(fallback_(), error)) return;
    }
    modelFor_ = visual_.characterId;
}

FigureWindow::Coverage FigureWindow::Coverage::of(const QImage& frame) {
    Coverage coverage;
    coverage.height = frame.height();
    coverage.columns = (frame.width() + cell - 1) / cell;
    coverage.rows = (frame.height() + cell - 1) / cell;
    coverage.covered.assign(static_cast<std::size_t>(coverage.columns) * static_cast<std::size_t>(coverage.rows), 0);
    coverage.take(frame, frame.rect());
    return coverage;
}

void FigureWindow::Coverage::take(const QImage& frame, const QRect& changed) {
    // Whole cells: those the change touches are read again.
    const QRect area = changed & frame.rect();
    if (area.isEmpty()) return;
    const int firstRow = area.top() / cell, lastRow = area.bottom() / cell;
    const int firstColumn = area.left() / cell, lastColumn = area.right() / cell;
    const int left = firstColumn * cell, right = std::min(frame.width(), (lastColumn + 1) * cell);
    for (int r = firstRow; r <= lastRow; ++r) {
        std::uint8_t* row = covered.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
        std::fill(row + firstColumn, row + lastColumn + 1, 0);
        // A cell counts where any pixel in it is more than half covered.
        for (int y = r * cell; y < std::min(frame.height(), (r + 1) * cell); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = left; x < right; ++x)
                if (qAlpha(line[x]) >= 128) row[x / cell] = 1;
        }
    }
}

bool FigureWindow::Coverage::contains(float x, float y) const {
    if (!(x >= 0) || !(y >= 0)) return false;
    const auto column = static_cast<int>(x) / cell, row = static_cast<int>(y) / cell;
    if (column >= columns || row >= rows) return false;
    return covered[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)] != 0;
}

void FigureWindow::setCoverage(Coverage coverage) {
    {
        std::lock_guard lock(coverageLock_);
        if (coverage == coverage_) return;
        coverage_ = std::move(coverage);
    }
    if (outlineChanged_) outlineChanged_();
}

QSize FigureWindow::framePixels() const {
    const double ratio = devicePixelRatio();
    return {static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio))};
}

bool FigureWindow::drawnHolds() const {
    return drawnFrame_ && drawnVisual_ == visual_ && drawn_.size() == framePixels() && drawn_.devicePixelRatio() == devicePixelRatio();
}

motion::MotionBackend::Frame FigureWindow::currentFrame() const {
    return motion_ ? motion_() : motion::MotionBackend::Frame{rig::solve(rig::restFrame(), {}), false, mouth_};
}

void FigureWindow::drawFrame(const motion::MotionBackend::Frame& next) {
    const double ratio = devicePixelRatio();
    motion::MotionBackend::Frame frame = next;
    // A body that moved less than half a pixel since the frame drawn stays
    // as drawn, until it has moved that far: a blink between two breaths
    // then redraws the eyes alone, not the breathing body around them.
    if (drawnFrame_ && drawnHolds() && figurewindow::sameBody(drawnFrame_->pose, frame.pose)) {
        frame.pose.joints = drawnFrame_->pose.joints;
        frame.pose.rotations = drawnFrame_->pose.rotations;
        frame.pose.facing = drawnFrame_->pose.facing;
    }
    rig::Pose pose = frame.pose;
    // The figure stands where its window is: the motion's travel of the
    // whole body (the hips) is left out, its turns and limbs are not.
    static const rig::Vec3 restHips = rig::solve(rig::restFrame(), {}).joints[rig::hips];
    const rig::Vec3 hips = pose.joints[rig::hips];
    if (std::isfinite(hips.x) && std::isfinite(hips.y) && std::isfinite(hips.z))
        for (auto& joint : pose.joints) {
            joint.x += restHips.x - hips.x;
            joint.y += restHips.y - hips.y;
            joint.z += restHips.z - hips.z;
        }
    // Without a face of its own the mouth follows the speech's level.
    if (!frame.faceMoves) pose.face[rig::jawOpen] = std::clamp(frame.level, 0.0f, 1.0f);
    // Drawn over nothing, so its alpha is the figure's own: the hit
    // tests' mask; the background goes under it here.
    // The portrait modes' cameras show the head and shoulders.
    const auto framing = visual_.camera == portraitCamera || visual_.camera == smallPortraitCamera
                             ? render::FigureRenderer::Framing::headAndShoulders
                             : render::FigureRenderer::Framing::wholeFigure;
    // Let go of the last frame: the renderer draws the next one into its pixels.
    const bool hadFrame = !drawn_.isNull();
    drawn_ = QImage();
    drawn_ = renderer_->draw(pose, framePixels(), QColor(0, 0, 0, 0), ratio, framing);
    drawn_.setDevicePixelRatio(ratio);
    changed_ = hadFrame && !drawn_.isNull() ? renderer_->lastChange() : QRect(QPoint(0, 0), framePixels());
    drawnFrame_ = frame;
    drawnVisual_ = visual_;
    // The mask is read again only where the figure's pixels may have moved.
    if (drawn_.isNull()) {
        setCoverage({});
    } else if (!coverageTaken_ || drawn_.height() != coverage_.height || (drawn_.width() + Coverage::cell - 1) / Coverage::cell != coverage_.columns) {
        setCoverage(Coverage::of(drawn_));
    } else if (!changed_.isEmpty()) {
        Coverage coverage = [&] {
            std::lock_guard lock(coverageLock_);
            return coverage_;
        }();
        coverage.take(drawn_, changed_);
        setCoverage(std::move(coverage));
    }
    coverageTaken_ = !drawn_.isNull();
}

void FigureWindow::refresh() {
    // At the pace the window system takes frames, once for all that asked
    // meanwhile, as update() paints once.
    refreshWanted_ = true;
    requestUpdate();
}

bool FigureWindow::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest && refreshWanted_) {
        refreshWanted_ = false;
        refreshNow();  // what it asks to paint is painted in this same request
    }
    return QRasterWindow::event(event);
}

void FigureWindow::refreshNow() {
    // Without the model's frame nothing is known of what changed.
    if (!visual_.characterId || !isExposed()) {
        update();
        return;
    }
    takeModel();
    if (!modelFor_ || !renderer_) {
        update();
        return;
    }
    const auto frame = currentFrame();
    const bool holds = drawnHolds();
    if (holds && figurewindow::sameLook(*drawnFrame_, frame)) return;
    // The counter shows each frame's time: all of it is painted again.
    if (!holds || frame.counterVisible || drawnFrame_->counterVisible || drawn_.isNull()) {
        update();
        return;
    }
    drawFrame(frame);
    if (drawn_.isNull()) {
        update();
        return;
    }
    // Only the pixels that may differ are painted and sent to the server: a
    // blink repaints the eyes, not the window.
    const QRect changed = changed_;
    if (changed.isEmpty()) return;
    const double ratio = devicePixelRatio();
    const QRect logical(QPoint(static_cast<int>(std::floor(changed.left() / ratio)), static_cast<int>(std::floor(changed.top() / ratio))),
                        QPoint(static_cast<int>(std::ceil((changed.right() + 1) / ratio)) - 1,
                               static_cast<int>(std::ceil((changed.bottom() + 1) / ratio)) - 1));
    update(logical);
}

void FigureWindow::resizeEvent(QResizeEvent* event) {
    QRasterWindow::resizeEvent(event);
    // The next frame's mask answers for the new size; none until then. That
    // frame is drawn anew even where the size came back to the one drawn
    // last (or never changed: the host sets the size it keeps again), so the
    // mask always returns with it.
    setCoverage({});
    coverageTaken_ = false;
    drawnFrame_.reset();
    update();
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
    refresh();
}

void FigureWindow::wake() {
    QMetaObject::invokeMethod(this, [this] {
        stillFrames_ = 0;
        // Looks again soon, not at the rest rate it was pacing: the next
        // look sets the pace from what moves then.
        if (motion_ && (!ticker_.isActive() || ticker_.remainingTime() > fastMilliseconds)) ticker_.start(fastMilliseconds);
        refresh();
    }, Qt::QueuedConnection);
}

void FigureWindow::paintEvent(QPaintEvent* event) {
    const auto started = std::chrono::steady_clock::now();
    QPainter painter(this);
    // Only what was asked for: the rest of the window keeps its pixels.
    painter.setClipRegion(event->region());
    const int alpha = static_cast<int>(255 * std::clamp(visual_.backgroundAlpha, 0.0f, 1.0f));
    // Replaces every pixel, alpha included: drawn over, a clear background
    // would keep the last frame.
    const QColor background(30 + 20 * (std::abs(visual_.background) % 5), 32, 48, alpha);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size()), background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (visual_.characterId) takeModel();
    if (!modelFor_) {
        setCoverage({});
        return;
    }
    const auto frame = currentFrame();
    // A part of the window is painted from the frame drawn for it
    // (refresh()); the whole window from the frame of now.
    // (QRegion::contains(QRect) answers whether they overlap.)
    const bool whole = QRegion(QRect(QPoint(0, 0), size())).subtracted(event->region()).isEmpty();
    if (!drawnHolds() || (whole && !figurewindow::sameLook(*drawnFrame_, frame))) {
        drawFrame(frame);
        // Another frame than the rest of the window shows: all of it again.
        if (!whole) update();
    }
    if (!drawn_.isNull()) painter.drawImage(QPoint(0, 0), drawn_);
    const auto& shown = *drawnFrame_;
    if (shown.counterVisible) {
        painter.setPen(QColor(230, 230, 230));
        painter.drawText(QPointF(8, 18), QString("frame %1 ms  speech to motion %2 s")
                                             .arg(frameMilliseconds_, 0, 'f', 2)
                                             .arg(shown.speechToMotion, 0, 'f', 2));
    }
    if (!motion_) return;
    frameMilliseconds_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The ticker paces itself (tick()); a frame drawn for another reason still counts as seen.
    if (!lastFrame_ || !figurewindow::sameLook(*lastFrame_, shown)) stillFrames_ = 0;
    lastFrame_ = shown;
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
    // The pointer counts from the view's lower-left corner; the frame from the top.
    std::lock_guard lock(window_->coverageLock_);
    const auto& coverage = window_->coverage_;
    return coverage.contains(x, static_cast<float>(coverage.height) - y);
}

}  // namespace lumora::scenerunner
