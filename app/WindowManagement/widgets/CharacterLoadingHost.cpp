/*
 * Keeps the character loading overlay in a panel window of its own, laid over a parent window.
 * Each model change runs refresh(), which makes the panel when it is first needed, swaps the
 * overlay when the transition id changes, and fades the panel only when visibility flips. The
 * panel stays until a fade-out ends with no newer fade begun, or until the host is destroyed.
 */
#include "WindowManagement/widgets/CharacterLoadingHost.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

#include "UI/widgets/CharacterLoadingView.h"
#include "WindowManagement/widgets/Panels.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::windowmanagement {

namespace loadinghost {

void fadeWidget(QWidget* widget, double from, double to, std::function<void()> done = {}) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(QtCharacterLoadingHost::kFadeMilliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Clearing the effect deletes it and lets the widget paint directly again; `done` runs last
    // because it may dispose of the widget.
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, done = std::move(done)] {
        widget->setGraphicsEffect(nullptr);
        if (done) done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace loadinghost

// The model is shared, but the window is held weakly, so the host does not keep it alive.
QtCharacterLoadingHost::QtCharacterLoadingHost(std::shared_ptr<CharacterLoadingModel> model,
                                               const std::shared_ptr<windowsystem::ManagedWindow>& window)
    : model_(std::move(model)), parent_(window) {
    modelToken_ = model_->addObserver([this] { refresh(); });
    // The model may already be visible, and no change would announce that.
    refresh();
}

QtCharacterLoadingHost::~QtCharacterLoadingHost() {
    // The observer captures a raw `this`, so it goes before the panel is torn down.
    if (modelToken_) model_->removeObserver(*modelToken_);
    dropPanel();
}

void QtCharacterLoadingHost::makePanel() {
    // A placeholder size; fitToParent() sets the real frame before the panel is attached.
    auto panel = overlaypanel::make(false, QRect(0, 0, 1, 1));
    panel_ = std::move(panel.widget);
    panelWindow_ = panel.window;
    panelWindow_->setLevel(windowsystem::windowlevel::floating);
    const auto window = parent_.lock();
    attachment_ = std::make_unique<PinnedChildWindow>(window, panelWindow_, [](const windowsystem::Rect& frame) {
        return windowsystem::Point{frame.x, frame.y};
    });
    if (window) {
        resizeToken_ = window->observeResize([this] { fitToParent(); });
    }
    fitToParent();
    attachment_->attach();
}

// Also runs with no panel made. Resize observation ends first, so no fit reaches a half-dropped
// panel; overlay_ is only forgotten here, since it goes with panel_.
void QtCharacterLoadingHost::dropPanel() {
    resizeToken_.reset();
    if (attachment_) attachment_->detach();
    attachment_.reset();
    overlay_ = nullptr;
    overlayTransition_ = -1;
    if (panel_) panel_->hide();
    panelWindow_.reset();
    panel_.reset();
}

void QtCharacterLoadingHost::fitToParent() {
    const auto parent = parent_.lock();
    if (!parent || !panelWindow_) return;
    panelWindow_->setFrame(parent->frame());
    if (overlay_) overlay_->setGeometry(panel_->rect());
}

void QtCharacterLoadingHost::refresh() {
    const bool visible = model_->isOverlayVisible();
    if (visible && !panel_) makePanel();
    const auto& art = model_->art();
    // With id 3 on screen, a model at id 4 gets a new overlay; still at 3, the present one just
    // takes the art.
    if (panel_ && art && (!overlay_ || overlayTransition_ != model_->transitionId())) {
        // A new transition: the new overlay fades in over the old one fading out.
        std::weak_ptr<CharacterLoadingModel> weak = model_;
        auto* next = new ui::CharacterLoadingOverlay(
            [weak] {
                const auto model = weak.lock();
                return model ? model->loadPhase() : sdk::CharacterLoadPhase::idle();
            },
            *art,
            [weak] {
                const auto model = weak.lock();
                return model && model->isPendingCharacter();
            },
            model_->showsBackground(), [] { return std::optional<double>(); }, panel_.get());
        next->setGeometry(panel_->rect());
        next->show();
        // A first overlay needs no cross-fade, as the panel's own fade brings it in.
        if (overlay_) {
            QWidget* previous = overlay_;
            loadinghost::fadeWidget(next, 0, 1);
            loadinghost::fadeWidget(previous, 1, 0, [previous] { previous->deleteLater(); });
        }
        overlay_ = next;
        overlayTransition_ = model_->transitionId();
    } else if (overlay_ && art) {
        overlay_->setCharacterArt(*art);
    }
    if (overlay_) {
        overlay_->view()->setShowsBackground(model_->showsBackground());
        overlay_->refresh();
    }
    if (visible == shown_) return;
    shown_ = visible;
    // Numbers each fade: if a fade-out is 2 and showing again makes it 3, the late completion of 2
    // leaves the panel alone.
    const std::uint64_t generation = ++fadeGeneration_;
    if (visible) {
        // A panel still fading out is not reset to 0, so it doesn't blink.
        if (!panelWindow_->isVisible()) panelWindow_->setAlpha(0);
        panelWindow_->orderInBelowOthers();
        panelWindow_->fade(1, 0, kFadeMilliseconds / 1000.0, nullptr);
    } else {
        // The completion may outlive the host, so `alive` is tested before any member is read.
        panelWindow_->fade(0, 0, kFadeMilliseconds / 1000.0, [this, generation, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired() && fadeGeneration_ == generation && !shown_) dropPanel();
        });
    }
}

CharacterLoadingHostFactory QtCharacterLoadingHost::factory() {
    return [](std::shared_ptr<CharacterLoadingModel> model,
              const std::shared_ptr<windowsystem::ManagedWindow>& window) -> std::unique_ptr<CharacterLoadingHost> {
        return std::make_unique<QtCharacterLoadingHost>(std::move(model), window);
    };
}

}  // namespace lumora::windowmanagement
