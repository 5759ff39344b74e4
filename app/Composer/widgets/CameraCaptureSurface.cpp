/*
 * Keeps a floating panel in step with the session phase and the camera view model, and runs the
 * preview and controls inside it. An active session builds the panel, subscribes to the view model
 * and evaluates it; later changes are queued on the main executor and evaluated again, which shows
 * or hides the panel. Another phase unsubscribes and drops the panel. The rotate button blurs a
 * still in the viewport, then flips a shared state object, whose observer rebuilds the container
 * around the same viewport. Control and blur opacities share one animation driver.
 */
#include "Composer/widgets/CameraCaptureSurface.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "Camera/CameraEngine.h"
#include "Composer/ComposerStrings.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/AppServices.h"
#include "Core/Media/CameraService.h"
#include "MainSession/AppCoordinator.h"
#include "MainSession/CameraViewModels.h"
#include "UI/widgets/Buttons.h"
#include "UI/widgets/CameraSurface.h"
#include "UI/widgets/PictureInPictureContainer.h"
#include "UIComponents/widgets/ImageBlur.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowManagement/AppPhase.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::composer {

namespace cameracapturesurface {

// The viewport's hairline: white at 28 % just inside its rounded edge.
class ViewportBorder final : public QWidget {
public:
    explicit ViewportBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.28f), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-point pen is centred on its path, so insetting by half a point keeps the whole
        // stroke inside the widget. The radius shrinks by the same half, from 20 to 19.5, to stay
        // concentric with the viewport's rounded mask.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CameraViewport::cornerRadius - 0.5,
                                CameraViewport::cornerRadius - 0.5);
    }
};

constexpr int controlPadding = 8;
// Joins every desktop and may stand beside full-screen windows.
constexpr std::uint32_t panelCollection =
    windowsystem::collectionbehavior::canJoinAllSpaces | windowsystem::collectionbehavior::fullScreenAuxiliary;

// Flattens the rounded path to a polygon with whole-number points, as a region holds whole pixels;
// an edge cut with it is not smoothed.
QRegion roundedRegion(const QSize& size, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), size), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

}  // namespace cameracapturesurface

using namespace cameracapturesurface;

void PiPState::setLandscape(bool landscape) {
    // `hidePanel` asks for portrait each time it runs; without this check every such call would
    // rebuild the container.
    if (landscape_ == landscape) return;
    landscape_ = landscape;
    observers_.notify();
}

// -- viewport ------------------------------------------------------------------

CameraViewport::CameraViewport(std::shared_ptr<camera::CameraPreviewSource> source, std::function<void()> onRotate,
                               std::function<void()> onClose, std::shared_ptr<concurrencykit::Clock> clock, QWidget* parent)
    : QWidget(parent), onRotate_(std::move(onRotate)), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("lumora-camera-viewport"));
    setAttribute(Qt::WA_Hover);
    picture_ = new ui::CameraPreviewSurface(std::move(source), std::nullopt, this);
    auto* blur = new QLabel(this);
    blur->setScaledContents(true);
    blur->setAttribute(Qt::WA_TransparentForMouseEvents);
    blurFade_ = new QGraphicsOpacityEffect(blur);
    blurFade_->setOpacity(0);
    blur->setGraphicsEffect(blurFade_);
    blur->hide();
    blurLayer_ = blur;
    new ViewportBorder(this);
    close_ = new ui::CloseButton(28, 13, std::move(onClose), this);
    rotate_ = new ui::RotateButton(26, composerText("composer__rotate_camera_overlay"), [this] { rotate(); }, this);
    // A graphics effect can serve only one widget, which takes ownership of it, so each fading
    // widget has its own.
    closeFade_ = new QGraphicsOpacityEffect(close_);
    rotateFade_ = new QGraphicsOpacityEffect(rotate_);
    close_->setGraphicsEffect(closeFade_);
    rotate_->setGraphicsEffect(rotateFade_);
    // The buttons receive their own enter and leave events; the filter lets the viewport learn
    // which control is under the pointer.
    close_->installEventFilter(this);
    rotate_->installEventFilter(this);
    closeFade_->setOpacity(0);
    rotateFade_->setOpacity(0);
}

CameraViewport::~CameraViewport() { *alive_ = false; }

// The control's own hover wins over the viewport's, so the order of the two tests matters.
double CameraViewport::closeOpacity() const { return closeHovered_ ? 1 : hovered_ ? 0.3 : 0; }
double CameraViewport::rotateOpacity() const { return rotateHovered_ ? 1 : hovered_ ? 0.3 : 0; }

double CameraViewport::shownCloseOpacity() const { return closeFade_->opacity(); }
double CameraViewport::shownBlurOpacity() const { return blurLayer_->isVisible() ? blurFade_->opacity() : 0; }

void CameraViewport::refreshControls(double seconds) {
    const auto now = driver_.now();
    const auto curve = uicomponents::Curve::easeInOut(seconds);
    // An animation starts only when its goal changes. When the pointer goes from the picture onto
    // the close button, close heads from 0.3 to 1, while rotate keeps its goal of 0.3 and its
    // curve is not restarted.
    if (closeShown_.target() != closeOpacity()) closeShown_.animateTo(closeOpacity(), curve, now);
    if (rotateShown_.target() != rotateOpacity()) rotateShown_.animateTo(rotateOpacity(), curve, now);
    animate();
}

void CameraViewport::animate() {
    // Each frame writes all three opacities, whichever of them started the run, and the result
    // says whether any is still moving.
    driver_.run([this](uicomponents::FrameTicker::Instant now) {
        closeFade_->setOpacity(closeShown_.value(now));
        rotateFade_->setOpacity(rotateShown_.value(now));
        blurFade_->setOpacity(blurShown_.value(now));
        const bool blurMoving = blurShown_.isAnimating(now);
        // Testing the target as well as the motion hides the layer only after a fade to 0, not
        // after the fade in has settled at 1.
        if (!blurMoving && blurShown_.target() == 0) blurLayer_->hide();
        return closeShown_.isAnimating(now) || rotateShown_.isAnimating(now) || blurMoving;
    });
}

bool CameraViewport::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::Enter) {
        hovered_ = true;
        refreshControls(0.15);
    } else if (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave) {
        hovered_ = false;
        // Clearing both flags here means that neither control keeps its full-opacity goal once the
        // pointer has left the viewport.
        closeHovered_ = rotateHovered_ = false;
        refreshControls(0.15);
    }
    return QWidget::event(event);
}

bool CameraViewport::eventFilter(QObject* watched, QEvent* event) {
    const bool enter = event->type() == QEvent::Enter;
    const bool leave = event->type() == QEvent::Leave;
    if (enter || leave) {
        // `enter` is false for a leave event, so one assignment covers both directions. The event
        // is only watched and still reaches the button.
        if (watched == close_) closeHovered_ = enter;
        if (watched == rotate_) rotateHovered_ = enter;
        refreshControls(0.12);
    }
    return QWidget::eventFilter(watched, event);
}

void CameraViewport::resizeEvent(QResizeEvent*) {
    picture_->setGeometry(rect());
    blurLayer_->setGeometry(rect());
    for (auto* child : findChildren<ViewportBorder*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
    close_->resize(close_->sizeHint());
    close_->move(controlPadding, controlPadding);
    rotate_->resize(rotate_->sizeHint());
    rotate_->move(width() - controlPadding - rotate_->width(), height() - controlPadding - rotate_->height());
    // The mask is made for one exact size, so it has to be rebuilt at every resize. It also keeps
    // the cut-off corners from taking the mouse.
    setMask(roundedRegion(size(), cornerRadius));
}

void CameraViewport::paintEvent(QPaintEvent*) {}

void CameraViewport::rotate() {
    // No live blur: a still of the picture as the turn starts, blurred once.
    const QImage still = picture_->grab().toImage();
    blurred_ = uicomponents::blurred(still, blurRadius);
    static_cast<QLabel*>(blurLayer_)->setPixmap(QPixmap::fromImage(blurred_));
    // Lifts the still above the picture and the border; the two buttons are raised again below so
    // that they stay sharp on top of it.
    blurLayer_->raise();
    blurLayer_->show();
    blurShown_.animateTo(1, uicomponents::Curve::easeIn(0.1), driver_.now());
    animate();
    close_->raise();
    rotate_->raise();
    blurring_ = true;
    // Each turn gets a number, so only the latest one may end the blur. If a second turn starts
    // 200 ms after the first, the first task wakes at 300 ms, sees a newer number and quits; the
    // second clears the blur at about 500 ms.
    const std::uint64_t generation = ++blurGeneration_;
    // Comes after the grab, since the callback leads to the viewport being laid out in its new
    // shape.
    if (onRotate_) onRotate_();
    std::weak_ptr<bool> alive = alive_;
    concurrencykit::spawn(
        concurrencykit::mainExecutor(),
        [this, alive, generation]() -> concurrencykit::Task<void> {
            try {
                co_await concurrencykit::sleepFor(blurHold);
            } catch (...) {
                // Cancelled: cleared all the same.
            }
            // The expiry test must come first: once the viewport is gone, reading
            // `blurGeneration_` through `this` would touch freed memory.
            if (alive.expired() || generation != blurGeneration_) co_return;
            blurring_ = false;
            blurShown_.animateTo(0, uicomponents::Curve::easeOut(0.25), driver_.now());
            animate();
        },
        {.name = "camera.viewport.unblur", .clock = clock_});
}

// -- panel content -------------------------------------------------------------

PiPPanelContent::PiPPanelContent(std::shared_ptr<PiPState> state, std::shared_ptr<camera::CameraPreviewSource> source,
                                 std::function<void()> onRotate, std::function<void()> onClose,
                                 std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<concurrencykit::Clock> clock,
                                 QWidget* parent)
    : QWidget(parent), state_(std::move(state)), defaults_(std::move(defaults)) {
    setObjectName(QStringLiteral("lumora-camera-pip"));
    viewport_ = new CameraViewport(std::move(source), std::move(onRotate), std::move(onClose), std::move(clock), this);
    // Presses land on the viewport, so the panel's drag is recognised by watching its events from
    // here.
    viewport_->installEventFilter(this);
    rebuildContainer();
    stateToken_ = state_->observers().add([this] { rebuildContainer(); });
}

// The observer holds a plain `this`, and the shared state can outlive this widget, so the
// registration has to go first.
PiPPanelContent::~PiPPanelContent() { state_->observers().remove(stateToken_); }

void PiPPanelContent::rebuildContainer() {
    // The 288-point panel less 24 points on both sides leaves 240, which just holds the longer
    // side in either orientation.
    const ui::PipSize ideal = state_->landscape() ? ui::PipSize{240, 180} : ui::PipSize{180, 240};
    // The viewport outlives the container it sits in.
    viewport_->setParent(this);
    // Deleting a widget deletes its children, so the viewport must already be out of the
    // container. On the first call the pointer is null and nothing is deleted.
    delete container_;
    container_ = new ui::PictureInPictureContainer(defaults_, "macos.camera", ideal, 1.0, false, viewport_, this);
    container_->setGeometry(rect().adjusted(int(padding), int(padding), -int(padding), -int(padding)));
    container_->show();
    // Changing a widget's parent hides it, so the viewport has to be shown again.
    viewport_->show();
    container_->relayout();
    updateWindowMask();
}

void PiPPanelContent::resizeEvent(QResizeEvent*) {
    if (container_) {
        container_->setGeometry(rect().adjusted(int(padding), int(padding), -int(padding), -int(padding)));
        container_->relayout();
    }
    updateWindowMask();
}

void PiPPanelContent::updateWindowMask() {
    QWidget* panel = window();
    // Without a parent this widget is its own window, and there is no panel to cut.
    if (!panel || panel == this) return;
    // Without a compositor the clear background would show black: the panel is cut to the viewport.
    if (uicomponents::windowAlphaShows()) {
        panel->clearMask();
        return;
    }
    // The mask is in the panel's coordinates, so the viewport's region is shifted to where it
    // sits. A 180 × 240 viewport centred in the 288-point panel starts at (54, 24).
    const QPoint origin = viewport_->mapTo(panel, QPoint());
    panel->setMask(roundedRegion(viewport_->size(), CameraViewport::cornerRadius).translated(origin));
}

bool PiPPanelContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_) {
        if (event->type() == QEvent::MouseButtonPress) {
            pressedAt_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        } else if (event->type() == QEvent::MouseMove && pressedAt_) {
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // Small jitters during a click do not count as a drag: a move by (1, 1) adds up to 2
            // and is ignored, one by (2, 1) reaches 3 and starts it. Clearing the press first lets
            // each press start at most one drag.
            if ((at - *pressedAt_).manhattanLength() >= 3) {
                pressedAt_.reset();
                if (onBeginDrag) onBeginDrag();
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            pressedAt_.reset();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// -- surface -------------------------------------------------------------------

CameraCaptureSurface::CameraCaptureSurface() = default;

CameraCaptureSurface::~CameraCaptureSurface() {
    unfollow();
    dropPanel();
}

void CameraCaptureSurface::start() { buildPanel(); }

void CameraCaptureSurface::stop() {
    // Unsubscribing comes first, so an evaluation already queued finds `isObserving_` false and
    // cannot build or show the panel again.
    unfollow();
    hidePanel();
    dropPanel();
}

void CameraCaptureSurface::phaseDidChange(const windowmanagement::AppPhase& phase) {
    if (phase.kind() != windowmanagement::AppPhase::Kind::sessionActive) {
        stop();
        return;
    }
    // Repeated active phases do no harm: `buildPanel` returns when a panel exists, and `follow`
    // returns when it already has a view model.
    buildPanel();
    isObserving_ = true;
    follow();
    evaluate();
}

void CameraCaptureSurface::buildPanel() {
    auto coordinator = this->coordinator();
    // With the coordinator gone no panel is made; `evaluate` calls this again, so a later attempt
    // can still succeed.
    if (panel_ || !coordinator) return;
    std::shared_ptr<camera::CameraPreviewSource> source;
    if (const auto& service = coordinator->cameraService()) source = service->previewSource();
    const auto& services = coordinator->appCoordinator()->services();

    // The flags here and `WA_ShowWithoutActivating` below ask the window system to leave keyboard
    // focus where it is when the panel appears.
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    panel->setObjectName(QStringLiteral("lumora-camera-panel"));
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setMouseTracking(true);
    panel->resize(panelSide, panelSide);
    // The callbacks live as long as the panel, and the surface's destructor is what drops the
    // panel; strong captures would keep the surface from ever getting there by itself.
    std::weak_ptr<CameraCaptureSurface> weak = weak_from_this();
    auto* content = new PiPPanelContent(
        state_, source,
        [weak] {
            if (auto self = weak.lock()) self->state_->setLandscape(!self->state_->landscape());
        },
        [weak] {
            if (auto self = weak.lock()) self->closeFromButton();
        },
        services.defaults, services.clock, panel);
    content->setGeometry(0, 0, panelSide, panelSide);
    managed_ = windowsystem::QtManagedWindow::make(panel);
    managed_->setLevel(windowsystem::windowlevel::panel);
    managed_->setCollectionBehavior(panelCollection);
    managed_->setHasShadow(false);
    managed_->setMovable(true);
    // Held weakly because the content can outlast `managed_`: `dropPanel` releases it at once,
    // while the panel is deleted later.
    content->onBeginDrag = [managed = std::weak_ptr<windowsystem::QtManagedWindow>(managed_)] {
        if (auto window = managed.lock()) window->beginDrag();
    };
    panel_ = panel;
    content_ = content;
}

void CameraCaptureSurface::follow() {
    auto coordinator = this->coordinator();
    if (!coordinator || observed_) return;
    observed_ = coordinator->cameraCaptureViewModel();
    // No view model yet leaves `observed_` empty, so the next active phase tries to subscribe
    // again.
    if (!observed_) return;
    std::weak_ptr<CameraCaptureSurface> weak = weak_from_this();
    cameraToken_ = observed_->addObserver([weak] {
        // Queued rather than run inside the notification, so the flag is read again when the work
        // runs; the surface may have stopped following in between.
        concurrencykit::mainExecutor()->enqueue([weak] {
            auto self = weak.lock();
            if (self && self->isObserving_) self->evaluate();
        });
    });
}

void CameraCaptureSurface::unfollow() {
    isObserving_ = false;
    // The token belongs to the view model that issued it, which is why `observed_` is kept and not
    // fetched again from the coordinator.
    if (observed_) observed_->removeObserver(cameraToken_);
    observed_.reset();
    cameraToken_ = 0;
}

void CameraCaptureSurface::evaluate() {
    auto coordinator = this->coordinator();
    if (!coordinator) return;
    buildPanel();
    const auto& camera = coordinator->cameraCaptureViewModel();
    if (!camera || !camera->isActive()) {
        hidePanel();
        return;
    }
    if (!panel_ || uicomponents::isWindowOrderedIn(panel_)) return;  // left where the user dragged it
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect visible = screen->availableGeometry();
        // With a visible frame of 1440 × 875 at (0, 25), the panel goes to x = 1440 - 24 - 288 =
        // 1128 and y = 25 + 24 = 49.
        panel_->setGeometry(visible.x() + visible.width() - cornerInset - panelSide, visible.y() + cornerInset, panelSide,
                            panelSide);
        panel_->update();
    }
    if (content_) content_->updateWindowMask();
    // Made transparent before it is ordered in, or the panel would flash at full strength before
    // the fade.
    uicomponents::setWindowAlpha(panel_, 0);
    uicomponents::orderWindowFront(panel_);
    uicomponents::fadeIn(panel_, 0, fadeInSeconds, {}, coordinator->appCoordinator()->services().clock);
}

void CameraCaptureSurface::hidePanel() {
    if (panel_) uicomponents::orderWindowOut(panel_);
    // The panel comes back in portrait.
    state_->setLandscape(false);
}

void CameraCaptureSurface::closeFromButton() {
    // Hides at once instead of waiting for the view model's change to come back through the main
    // executor.
    hidePanel();
    if (auto coordinator = this->coordinator()) {
        if (const auto& camera = coordinator->cameraCaptureViewModel()) camera->setEnabled(false);
    }
}

void CameraCaptureSurface::dropPanel() {
    managed_.reset();
    // `deleteLater` waits for the event loop, so a panel handler still on the stack can finish.
    // The pointers are cleared right away, which lets `buildPanel` make a new panel before the old
    // one is gone.
    if (panel_) panel_->deleteLater();
    panel_ = nullptr;
    content_ = nullptr;
}

}  // namespace lumora::composer
