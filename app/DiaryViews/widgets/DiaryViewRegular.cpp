/*
 * Builds the panel, the line and the column once inside a fixed-size frame, then only pushes store
 * state into them. Changes to the content or the open entry arrive through observers at
 * stateChanged, which also decides whether the glow moves. Showing and hiding the view start and
 * cancel the task and report to the tracker as matching pairs. The store is held for the view's
 * whole life because the observers' removal functions keep references into its state.
 */
#include "DiaryViews/widgets/DiaryViewRegular.h"

#include <QGuiApplication>
#include <QPainter>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Analytics/AnalyticsScreens.h"
#include "DiaryViews/widgets/DiaryCharacterPanel.h"
#include "DiaryViews/widgets/DiaryColumnRegular.h"
#include "DiaryViews/DiaryWindowRules.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::ui {
namespace diary_view_regular {

namespace ck = concurrencykit;

// Qt's hidden and suspended states both fall to the default branch and count as background.
analytics::ScenePhase phaseOf(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive: return analytics::ScenePhase::active;
        case Qt::ApplicationInactive: return analytics::ScenePhase::inactive;
        default: return analytics::ScenePhase::background;
    }
}

// The one-point line between panel and column.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), qColor(Color::Fill::subtle)); }
};

// Takes the store task by value so that the coroutine owns it; the caller's local is gone once
// startTask returns.
ck::Task<void> awaitDiary(core::StoreTask task) { co_await task.finish(); }

}  // namespace diary_view_regular

namespace view_regular = diary_view_regular;
using characterdiary::DiaryFeature;

DiaryViewRegular::DiaryViewRegular(std::shared_ptr<DiaryStore> store, core::CharacterArt characterArt,
                                   std::optional<core::AnimationCharacter::Birthday> birthday,
                                   core::TelegramConnectionDisplayState telegramState, std::function<void()> onTelegram,
                                   std::function<void()> onCloseWindow, QWidget* parent)
    : QWidget(parent),
      store_(std::move(store)),
      onCloseWindow_(std::move(onCloseWindow)),
      tracking_(core::AnalyticsScreens::characterDiary, std::nullopt,
                view_regular::phaseOf(QGuiApplication::applicationState())) {
    concurrencykit::assertMainThread();
    const auto& state = store_->state();
    // White text on the deep ground for everything inside, markup included.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, qColor(Color::Label::primary));
    colours.setColor(QPalette::Window, qColor(Color::Background::deep));
    setPalette(colours);
    frame_ = new QWidget(this);
    frame_->setFixedSize(DiaryWindowLayout::width, DiaryWindowLayout::height);
    // Created first, so the siblings made later in the same frame are stacked above the glow.
    backdrop_ = new AnimatedGlowBackground(true, frame_);
    backdrop_->setGeometry(0, 0, DiaryWindowLayout::width, DiaryWindowLayout::height);
    panel_ = new DiaryCharacterPanelRegular(state.identity, std::move(characterArt), diaryPanelEmotion(*state.content),
                                            state.content->thought(), state.content->stats(), std::move(birthday),
                                            telegramState, Qt::AlignVCenter, std::move(onTelegram), frame_);
    panel_->setGeometry(0, 0, DiaryWindowLayout::panel, DiaryWindowLayout::height);
    divider_ = new view_regular::Divider(frame_);
    divider_->setGeometry(DiaryWindowLayout::panel, 0, DiaryWindowLayout::divider, DiaryWindowLayout::height);
    // The close action may be empty, and calling an empty std::function throws, hence the check.
    column_ = new DiaryColumnRegular(store_, std::nullopt, [this] {
        if (onCloseWindow_) onCloseWindow_();
    }, frame_);
    // The parts fill the frame exactly: 340 for the panel plus 1 for the line puts the column at
    // 341, and its 459 ends at 800.
    column_->setGeometry(DiaryWindowLayout::panel + DiaryWindowLayout::divider, 0, DiaryWindowLayout::column,
                         DiaryWindowLayout::height);

    // Registers stateChanged on one field and keeps the matching removal. The removal refers to
    // the field itself, so the field must stay in place until the destructor has run it.
    const auto watch = [this](const auto& field) {
        const auto token = field.observe([this] { stateChanged(); });
        unobserve_.push_back([&field, token] { field.removeObserver(token); });
    };
    watch(state.content);
    watch(state.presentedEntry);
    // With this view as the context object, Qt drops the connection when the view is destroyed, so
    // it needs no entry in the removal list.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                     [this](Qt::ApplicationState phase) { tracking_.setScenePhase(view_regular::phaseOf(phase)); });
    // The panel was built from the same state, so what this first call adds is the glow's paused
    // state. It has to follow the creation of both, since stateChanged uses them.
    stateChanged();
}

// The observers go while the members still exist, since a later state change would otherwise call
// stateChanged on a dead view. The store pointer is released only after this body, so the field
// references still hold here.
DiaryViewRegular::~DiaryViewRegular() {
    cancelTask();
    for (auto& unobserve : unobserve_) unobserve();
}

void DiaryViewRegular::setTelegramState(core::TelegramConnectionDisplayState state) { panel_->setTelegramState(state); }

// Reads the whole state afresh instead of working from what changed, so the observers, a show and
// a change of parent can share it.
void DiaryViewRegular::stateChanged() {
    const auto& state = store_->state();
    panel_->setIdentity(state.identity);
    panel_->setEmotion(diaryPanelEmotion(*state.content));
    panel_->setThought(state.content->thought());
    panel_->setStats(state.content->stats());
    const bool reduceMotion = uicomponents::environmentValue<uicomponents::ReduceMotionKey>(this);
    backdrop_->setPaused(diaryBackdropPaused(reduceMotion, state.presentedEntry->has_value()));
}

QRect DiaryViewRegular::contentRect() const { return frame_->geometry(); }

QSize DiaryViewRegular::sizeHint() const { return {DiaryWindowLayout::width, DiaryWindowLayout::height}; }

void DiaryViewRegular::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A view 1000 wide puts the frame at x = 100; one 700 wide puts it at -50, which crops both
    // sides equally.
    frame_->move((width() - DiaryWindowLayout::width) / 2, (height() - DiaryWindowLayout::height) / 2);
}

void DiaryViewRegular::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Reduce motion is looked up through this widget, so the lookup is repeated under the new
    // parent.
    if (event->type() == QEvent::ParentChange) stateChanged();
}

void DiaryViewRegular::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    stateChanged();
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They refresh the state but do not count as a new appearance; hideEvent skips them
    // too, which keeps the pairs matched.
    if (event->spontaneous()) return;
    startTask();
    tracking_.viewDidAppear();
}

void DiaryViewRegular::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    cancelTask();
    tracking_.viewDidDisappear();
}

void DiaryViewRegular::startTask() {
    // The handle stays set even after its wait has finished, so the action is sent at most once
    // until cancelTask clears it.
    if (task_) return;
    core::StoreTask started = store_->send(DiaryFeature::view(DiaryFeature::View::Task{}));
    task_ = concurrencykit::spawn(concurrencykit::mainExecutor(), view_regular::awaitDiary(std::move(started)),
                                  {.name = "DiaryViewRegular.task", .priority = concurrencykit::TaskPriority::userInitiated});
}

void DiaryViewRegular::cancelTask() {
    if (!task_) return;
    task_->cancel();
    task_.reset();
}

}  // namespace lumora::ui
