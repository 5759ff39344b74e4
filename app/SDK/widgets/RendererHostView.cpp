/*
 * Embeds a rendering engine's view in a Qt widget and fades between it and a background. The
 * manager's observer calls refresh(), which compares the engine's readiness with whether a
 * container exists and then builds or deletes the container, so a repeated notification builds
 * nothing twice. The container borrows the engine's view and gives it back when deleted. Camera
 * values are read from a binding when the view appears and when cameraChanged() is called.
 */
#include "SDK/widgets/RendererHostView.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "SDK/RenderingEngineManager.h"
#include "SDK/SessionManager.h"

namespace lumora::sdk {

namespace ck = concurrencykit;

namespace {
// Milliseconds, shared by both fades, so the background leaves at the pace at which the engine's
// view appears.
constexpr int fadeMs = 250;
}

DefaultAnimationBackground::DefaultAnimationBackground(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}

void DefaultAnimationBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
}

ViewContainer::ViewContainer(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
}

ViewContainer::~ViewContainer() {
    // The engine owns its view: hand it back unparented rather than delete it.
    if (content_) {
        // content_ is a QPointer, so it is null here if the owner deleted the view first.
        content_->hide();
        content_->setParent(nullptr);
    }
}

void ViewContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
}

RendererHostView::RendererHostView(std::shared_ptr<RenderingEngineManager> manager, Binding<std::int64_t> camera,
                                   Binding<bool> isReady, QWidget* background, QWidget* parent)
    : QWidget(parent),
      manager_(std::move(manager)),
      camera_(std::move(camera)),
      isReady_(std::move(isReady)),
      background_(background),
      backgroundFade_(new QGraphicsOpacityEffect(this)) {
    concurrencykit::assertMainThread();
    // The background must not be null, and from here on this widget owns it.
    background_->setParent(this);
    background_->setGraphicsEffect(backgroundFade_);
    // Set directly to its target, so that the refresh() below finds nothing to animate and a new
    // view does not open with a fade of its background.
    backgroundFade_->setOpacity(manager_->isUnityViewReady() ? 0 : 1);
    background_->show();
    // A notification that comes after the widget is gone finds a null pointer and does nothing.
    QPointer<RendererHostView> guard(this);
    observation_ = manager_->addObserver([guard] {
        if (guard) guard->refresh();
    });
    // Covers an engine that is ready already: its container is built now, without waiting for a
    // notification.
    refresh();
}

RendererHostView::~RendererHostView() {
    cameraTask_.cancel();
    manager_->removeObserver(observation_);
}

double RendererHostView::backgroundOpacity() const { return manager_->isUnityViewReady() ? 0 : 1; }

void RendererHostView::fade(QGraphicsOpacityEffect* effect, double to) {
    if (effect->opacity() == to) return;
    // With no start value set, Qt begins at the opacity the effect has now. The effect is the
    // animation's parent, so deleting the effect also ends the animation.
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(fadeMs);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RendererHostView::refresh() {
    fade(backgroundFade_, backgroundOpacity());
    QWidget* engineView = manager_->renderingEngine()->view();
    // Readiness alone is not enough, as an engine may have no view of its own.
    const bool shows = manager_->isUnityViewReady() && engineView != nullptr;
    if (shows && !container_) {
        container_ = new ViewContainer(engineView, this);
        container_->setGeometry(rect());
        auto* fadeIn = new QGraphicsOpacityEffect(container_);
        // Transparent before it is shown, otherwise the view would flash at full opacity ahead of
        // its fade.
        fadeIn->setOpacity(0);
        container_->setGraphicsEffect(fadeIn);
        container_->show();
        background_->raise();  // the background fades out above the engine's view
        fade(fadeIn, 1);
        // On appearing: the camera as it is now, on the main executor.
        cameraTask_ = ck::spawn(ck::mainExecutor(), [](QPointer<RendererHostView> guard) -> ck::Task<void> {
            // The pointer is a parameter because the coroutine's frame keeps parameters, whereas a
            // capture would die with the lambda.
            if (guard) guard->applyCamera();
            co_return;
        }(QPointer<RendererHostView>(this)), ck::SpawnOptions{.name = "rendererhost.camera", .priority = ck::TaskPriority::userInitiated});
        // Written once the container exists, so whoever reacts to it finds engineView() set.
        isReady_.set(true);
    } else if (!shows && container_) {
        // The container's destructor hides the engine's view and hands it back.
        delete container_.data();
        container_.clear();
        isReady_.set(false);
    }
}

void RendererHostView::applyCamera() {
    const std::int64_t camera = camera_.get();
    lastCamera_ = camera;
    if (manager_->characterSceneIdActive() && !manager_->isLoadingCharacter()) {
        manager_->renderingEngine()->changeActiveCamera(camera);
    }
}

void RendererHostView::cameraChanged() {
    const std::int64_t camera = camera_.get();
    // lastCamera_ starts empty and so differs from every camera, 0 included, until one has been
    // applied.
    if (lastCamera_ == camera) return;
    if (!container_) return;  // applied when the engine view next appears
    applyCamera();
}

void RendererHostView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    if (container_) container_->setGeometry(rect());
}

// sessionManager_ is declared before host_, so it is already filled when the host asks it for the
// manager; the parameter has been moved from by then. The builder runs once, and the host owns the
// widget it returns.
AnimationView::AnimationView(std::shared_ptr<SessionManager> sessionManager, Binding<std::int64_t> camera,
                             Binding<bool> isReady, const std::function<QWidget*()>& builder, QWidget* parent)
    : QWidget(parent),
      sessionManager_(std::move(sessionManager)),
      host_(new RendererHostView(sessionManager_->renderingEngineManager(), std::move(camera), std::move(isReady), builder(),
                                 this)) {}

AnimationView::AnimationView(std::shared_ptr<SessionManager> sessionManager, QColor color, QWidget* parent)
    : AnimationView(std::move(sessionManager), Binding<std::int64_t>::constant(0), Binding<bool>::constant(false),
                    [color] { return new DefaultAnimationBackground(color); }, parent) {}

void AnimationView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    host_->setGeometry(rect());
}

}  // namespace lumora::sdk
