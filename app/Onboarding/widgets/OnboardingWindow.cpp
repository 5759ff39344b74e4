/*
 * Shows the onboarding flow in a window, in three layers that each follow an observer. The scene
 * turns the surface's window request into an open or closed window; the window content keeps one
 * session view for the surface's current session; the session view asks the coordinator's current
 * step for its widget and cross-fades between steps. Notifications are queued to a later turn of
 * the main loop and then read the current state afresh, so repeated ones do no harm. Observers are
 * removed in the destructors.
 */
#include "Onboarding/widgets/OnboardingWindow.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <optional>

#include "Analytics/ScreenTrackingModifier.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Onboarding/OnboardingCoordinator.h"
#include "Onboarding/OnboardingStrings.h"
#include "Onboarding/OnboardingSurface.h"
#include "UI/widgets/FocusRing.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "WindowManagement/widgets/AppWindowsWidgets.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::onboarding {

namespace ck = concurrencykit;

namespace onboardingwindow {

QString text(std::string_view key) { return QString::fromStdString(onboardingText(key).resolved()); }

// Runs `fn` on a later turn of the main loop while `context` lives: the
// surface and the coordinator tell of changes in the middle of their own work.
template <class F>
void later(QObject* context, F fn) {
    // Qt drops the queued call if `context` is destroyed first, so `fn` may capture the object
    // that serves as context.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

// Takes the weak pointer by value because the coroutine can outlive its caller. Once locked, the
// coordinator is kept alive until its own advance has finished; if it is already gone, nothing
// happens.
ck::Task<void> advance(std::weak_ptr<OnboardingCoordinator> weak) {
    if (auto coordinator = weak.lock()) co_await coordinator->advance();
}

}  // namespace onboardingwindow

// MARK: Session view

OnboardingView::OnboardingView(std::shared_ptr<OnboardingCoordinator> coordinator, QWidget* parent)
    : QWidget(parent), coordinator_(std::move(coordinator)) {
    setObjectName(QStringLiteral("onboardingView"));
    setFixedSize(viewSize);
    glow_ = new ui::AnimatedGlowBackground(false, this);
    // The step views live in a widget of their own, between the glow and the back button, so
    // raising one of them cannot cover the button.
    stage_ = new QWidget(this);
    stage_->setAttribute(Qt::WA_TranslucentBackground);
    fade_ = std::make_unique<uicomponents::AnimationDriver>(this);

    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("onboardingBack"));
    back->setIcon(uicomponents::symbolIcon(QStringLiteral("chevron.backward"), QColor(255, 255, 255, 220), 16));
    back->setIconSize(QSize(16, 16));
    back->setToolButtonStyle(Qt::ToolButtonIconOnly);
    back->setToolTip(onboardingwindow::text("onboarding__back"));
    back->setAccessibleName(onboardingwindow::text("onboarding__back"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    ui::setFocusRingRadius(back, -1);
    back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 14px; background: rgba(255,255,255,20); }"
                                       "QToolButton:hover { background: rgba(255,255,255,40); }"));
    // Weak, and the step is looked up at the click: the button serves whichever step is current
    // then.
    std::weak_ptr<OnboardingCoordinator> weak = coordinator_;
    connect(back, &QToolButton::clicked, this, [weak] {
        if (const auto held = weak.lock()) held->currentStep().goBack();
    });
    back_ = back;
    // The step views come and go under it; the ring stays with the window.
    new ui::FocusRing(this);
    // Needs glow_, stage_ and back_, which it uses unchecked, so it comes after all three are
    // made.
    layoutChildren();

    // Later changes arrive queued; the direct call below puts the first step in place before the
    // constructor returns.
    token_ = coordinator_->observers().add([this] { onboardingwindow::later(this, [this] { rebuild(); }); });
    rebuild();
}

OnboardingView::~OnboardingView() {
    if (token_) coordinator_->observers().remove(*token_);
}

bool OnboardingView::isFading() const { return fade_->isRunning(); }

void OnboardingView::layoutChildren() {
    glow_->setGeometry(rect());
    stage_->setGeometry(rect());
    // Both views fill the stage, so the two halves of a cross-fade lie exactly over each other.
    if (stepView_) stepView_->setGeometry(stage_->rect());
    if (leavingView_) leavingView_->setGeometry(stage_->rect());
    back_->setGeometry(16, 14, 28, 28);
    back_->raise();
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void OnboardingView::mousePressEvent(QMouseEvent* event) {
    // Presses the step's own controls did not take move the window.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        // The window system carries the drag from here until the button is released.
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OnboardingView::rebuild() {
    auto& step = coordinator_->currentStep();
    const OnboardingStepID id = step.id();
    const bool advancing = coordinator_->isAdvancing();
    // Set before the early return, because whether the step can go back may change while id and
    // advancing state stay the same.
    back_->setVisible(step.canGoBack());
    if (shownStep_ == id && shownAdvancing_ == advancing) return;
    // Must be read before shownStep_ is overwritten.
    const bool newStep = shownStep_ != id;
    shownStep_ = id;
    shownAdvancing_ = advancing;

    // The context is handed to the step and its view, so it holds the coordinator only weakly.
    // Each call of `advance` starts a task on the main executor and returns at once.
    std::weak_ptr<OnboardingCoordinator> weak = coordinator_;
    const OnboardingStepContext context{
        .advance = [weak] { ck::spawn(ck::mainExecutor(), onboardingwindow::advance(weak), {.name = "OnboardingView.advance"}); },
        .isAdvancing = advancing,
        .position = coordinator_->position(id),
    };
    const auto made = step.makeView(context);
    QWidget* view = nullptr;
    // The pointer form of any_cast gives null for an empty result or another type; the stage then
    // simply has no step view.
    if (const auto* widget = std::any_cast<QWidget*>(&made)) view = *widget;

    QPointer<QWidget> previous = stepView_;
    stepView_ = view;
    if (view) {
        view->setParent(stage_);
        view->setGeometry(stage_->rect());
    }
    // Also taken for the first step, or after a step without a view, when there is nothing to fade
    // from. If a fade is still running and its entering view is deleted here, the callback's
    // QPointer turns null and only the leaving view goes on fading.
    if (!newStep || !previous) {
        // The same step rebuilt (the flow started or stopped moving on): no
        // fade, and the screen it shows has not appeared again.
        std::optional<analytics::ScreenTrackingModifier::SameScreenRemake> sameScreen;
        // Lives to the end of this block, so it spans both the deletion of the old view and the
        // showing of the new one.
        if (previous) sameScreen.emplace();
        delete previous.data();
        if (view) view->show();
        back_->raise();
        return;
    }

    // The old step fades out while the new one fades in.
    fade_->stop();
    // On a step change in mid-fade the view still leaving is dropped, and the one that was
    // entering becomes the leaving one. With A fading to B when C arrives, A is deleted and B
    // fades out under C.
    delete leavingView_.data();
    leavingView_ = previous;
    leaving_ = new QGraphicsOpacityEffect(previous);
    leaving_->setOpacity(1);
    // Qt deletes the effect the view had before, such as the one from an unfinished fade-in, so
    // the fade-out starts from full opacity.
    previous->setGraphicsEffect(leaving_);
    if (view) {
        entering_ = new QGraphicsOpacityEffect(view);
        entering_->setOpacity(0);
        view->setGraphicsEffect(entering_);
        view->show();
        view->raise();
    } else {
        entering_ = nullptr;
    }
    back_->raise();
    // Shared because the callback needs it after this function has returned. Both opacities come
    // from this one value: at 0.3 the old view has 0.7 and the new one 0.3.
    auto progress = std::make_shared<uicomponents::AnimatedValue>(0);
    progress->animateTo(1, uicomponents::Curve::easeInOut(stepFade), fade_->now());
    QPointer<QWidget> entering = view;
    fade_->run([this, progress, entering](uicomponents::Instant now) {
        const double value = progress->value(now);
        if (leavingView_ && leaving_) leaving_->setOpacity(1 - value);
        if (entering && entering_) entering_->setOpacity(value);
        if (progress->isAnimating(now)) return true;
        // Runs once the last value has been applied. Deleting the view takes its effect along;
        // clearing the entering view's effect lets it paint directly again instead of through an
        // opacity effect.
        delete leavingView_.data();
        leavingView_ = nullptr;
        leaving_ = nullptr;
        if (entering) entering->setGraphicsEffect(nullptr);
        entering_ = nullptr;
        return false;
    });
}

// MARK: Window content

OnboardingWindowContent::OnboardingWindowContent(std::shared_ptr<OnboardingSurface> surface, QWidget* parent)
    : QWidget(parent), surface_(std::move(surface)) {
    setObjectName(QStringLiteral("onboardingContent"));
    setMinimumSize(0, 0);
    // Only follows changes; the first view is made in showEvent.
    token_ = surface_->addObserver([this] { onboardingwindow::later(this, [this] { rebuild(); }); });
}

OnboardingWindowContent::~OnboardingWindowContent() {
    if (token_) surface_->removeObserver(*token_);
}

void OnboardingWindowContent::rebuild() {
    const auto& session = surface_->session();
    const std::optional<std::string> id = session ? std::optional(session->id) : std::nullopt;
    // Nothing to do when the same session already has its view, or when there is no session and no
    // view. Comparing ids keeps the view, and any fade in it, through notifications about other
    // changes.
    if (id == shownSession_ && (view_ != nullptr) == id.has_value()) return;
    shownSession_ = id;
    // The old view goes first, and its destructor takes its observer off the old coordinator.
    // Without a session the content then stays empty.
    delete view_.data();
    view_ = nullptr;
    if (!session) return;
    view_ = new OnboardingView(session->coordinator, this);
    // Centred: a content 900 wide and a view 800 wide give x = 50. In a smaller content the offset
    // is negative and both sides are cut alike.
    view_->move((width() - view_->width()) / 2, (height() - view_->height()) / 2);
    view_->show();
}

void OnboardingWindowContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (view_) view_->move((width() - view_->width()) / 2, (height() - view_->height()) / 2);
}

void OnboardingWindowContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Before the surface is told, so the session's view is already there when windowDidAppear
    // runs.
    rebuild();
    // Restoring a minimised window shows it again while shown_ is still set, so the surface hears
    // of one appearance only.
    if (shown_) return;
    shown_ = true;
    // An existing wrapper for this window is preferred over a new one; the reference is held until
    // the window is really hidden.
    managed_ = windowsystem::QtManagedWindow::forWidget(window());
    if (!managed_) managed_ = windowsystem::QtManagedWindow::make(window());
    surface_->windowDidAppear();
}

void OnboardingWindowContent::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window is still there.
    if (event->spontaneous() || !shown_) return;
    // Cleared so that each windowDidAppear is matched by a single windowDidDisappear.
    shown_ = false;
    managed_.reset();
    surface_->windowDidDisappear();
}

// MARK: Scene

OnboardingScene::OnboardingScene(QString title, std::shared_ptr<OnboardingSurface> surface)
    : title_(std::move(title)), surface_(std::move(surface)), context_(std::make_unique<QObject>()) {}

OnboardingScene::~OnboardingScene() {
    if (surface_ && token_) surface_->removeObserver(*token_);
}

windowmanagement::AppWindowFactory OnboardingScene::factory() const {
    // Captures copies and not the scene, so the factory can be used after the scene is gone.
    return [title = title_, surface = surface_] {
        auto window = std::make_unique<QWidget>();
        // The window id doubles as the object name, which is what findShownWindow searches for.
        window->setObjectName(QString::fromUtf8(windowmanagement::AppWindowID::onboarding.data(),
                                                windowmanagement::AppWindowID::onboarding.size()));
        window->setWindowTitle(title);
        // The QtAppWindow made below owns the widget through a unique_ptr; if Qt also deleted it
        // on close, it would be freed twice.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        if (surface) layout->addWidget(new OnboardingWindowContent(surface));
        windowmanagement::appWindowStyle(window.get(), OnboardingView::viewSize);
        return std::make_unique<windowmanagement::QtAppWindow>(std::move(window));
    };
}

void OnboardingScene::present(std::weak_ptr<windowmanagement::AppWindows> windows) {
    // Lets present be called again: the previous observer is removed before the presenter is
    // replaced.
    if (surface_ && token_) surface_->removeObserver(*token_);
    token_.reset();
    presenter_ = std::make_unique<windowmanagement::WindowPresenter>(
        std::move(windows), std::string(windowmanagement::AppWindowID::onboarding), std::nullopt);
    if (!surface_) return;
    // The request is read when the queued call runs, not when the change is announced, so the
    // presenter gets the latest one. Destroying context_ with the scene cancels calls still
    // waiting.
    auto follow = [this] {
        onboardingwindow::later(context_.get(), [this] {
            if (presenter_ && surface_) presenter_->setRequest(surface_->windowRequest());
        });
    };
    token_ = surface_->addObserver(follow);
    // The surface may already want its window before any change is announced.
    follow();
}

// Returns the first visible top-level window with that object name. A hidden one is passed over,
// while a minimised one still counts as visible to Qt.
std::shared_ptr<windowsystem::ManagedWindow> findShownWindow(std::string_view id) {
    const QString name = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible()) return windowsystem::QtManagedWindow::forWidget(widget);
    }
    return nullptr;
}

}  // namespace lumora::onboarding
