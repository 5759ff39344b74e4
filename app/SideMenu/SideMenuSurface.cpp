/*
 * Runs the side menu's panel from opening to closing and ties its view model to the active
 * session. presentation_ says that the menu counts as shown and where it is anchored, while
 * popover_ holds the panel itself, so closing has to clear both. Submenu requests arrive from the
 * view model, are measured against the panel's frame here and go back to it as state. A submenu on
 * the left also starts pinning, in which each resize is answered with a corrected frame. Callbacks
 * that may run later hold the surface weakly and do nothing once it is gone.
 */
#include "SideMenu/SideMenuSurface.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Analytics/TelegramConnectionAnalytics.h"
#include "Core/Main/MainViewModel.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "SideMenu/SideMenuAlerts.h"
#include "MainSession/MainCoordinator.h"
#include "WindowManagement/ResizeSurface.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowSystem/ManagedWindow.h"
#include "WindowSystem/WindowLevels.h"

namespace lumora::sidemenu {

namespace ck = concurrencykit;
namespace wm = windowmanagement;
namespace ws = windowsystem;
using Source = wm::QuickMenuPresentationSource;

void PopoverPresenter::dismiss() {
    if (dismissMonitor) {
        dismissMonitor->stop();
        dismissMonitor.reset();
    }
    // Taken out of the member first, so a nested dismiss during removeChild or close finds nothing
    // left to do.
    auto open = std::move(panel);
    if (!open) return;
    if (const auto window = parent.lock()) window->removeChild(*open->window());
    parent.reset();
    open->close();
}

std::shared_ptr<SideMenuSurface> SideMenuSurface::make(Kit kit) {
    auto surface = std::make_shared<SideMenuSurface>(Private{}, std::move(kit));
    // Done after construction because the view model needs a shared pointer to the surface, which
    // does not exist inside the constructor.
    surface->viewModel_->setSubmenuPresenter(surface);
    return surface;
}

// kit_ is declared before viewModel_ and so is filled before the view model's options are read
// from it; keep that order in the class.
SideMenuSurface::SideMenuSurface(Private, Kit kit)
    : kit_(std::move(kit)),
      viewModel_(SideMenuViewModel::make(
          {.alerts = kit_.alerts, .makeScreenRecordingAccess = kit_.makeScreenRecordingAccess, .clock = kit_.clock})) {
    concurrencykit::assertMainThread();
}

SideMenuSurface::~SideMenuSurface() {
    stopPinning();
    popover_.dismiss();
}

void SideMenuSurface::attach(const std::shared_ptr<wm::WindowCoordinator>& coordinator) {
    AppSurface::attach(coordinator);
    viewModel_->setCoordinator(coordinator);
}

void SideMenuSurface::stop() {
    stopPinning();
    popover_.dismiss();
    // Otherwise the next status-item click would only close a menu nobody sees.
    presentation_.reset();
}

std::optional<Source> SideMenuSurface::presentationSource() const {
    if (!presentation_) return std::nullopt;
    return presentation_->source;
}

ck::Clock::Instant SideMenuSurface::now() const { return (kit_.clock ? kit_.clock : ck::currentClock())->now(); }

// The screen list is stored in the caller's variable, so it lives on while the caller works with
// the layout taken from it.
wm::ScreenLayout SideMenuSurface::screenLayout(ScreenList& keep) const {
    keep = kit_.screens ? kit_.screens() : ScreenList{};
    return keep.layout();
}

ws::Point SideMenuSurface::placedOrigin(ws::Size size) {
    if (!presentation_) return {0, 0};
    ScreenList screens;
    return panelOrigin(presentation_->source, presentation_->anchor, size, screenLayout(screens));
}

// Moves the panel for the current anchor and keeps its size. It reads both presentation_ and
// popover_.panel, so these must be set before the call.
void SideMenuSurface::placePanel() {
    if (!popover_.panel) return;
    const auto window = popover_.panel->window();
    const auto frame = window->frame();
    const auto origin = placedOrigin({frame.width, frame.height});
    window->setFrame({origin.x, origin.y, frame.width, frame.height});
}

void SideMenuSurface::presentQuickMenu(Source source, ws::Point anchor) {
    const auto coordinator = this->coordinator();
    if (!coordinator || coordinator->phase().kind() != wm::AppPhase::Kind::sessionActive) return;
    // The click that closed the menu from outside can also arrive here as a click on the status
    // item. Opening again would make the menu impossible to close that way.
    if (source == Source::statusItem && !presentation_ && lastMonitorDismissal_) {
        using namespace std::chrono;
        const auto since = now() - *lastMonitorDismissal_;
        // Closed at 10.0 s and clicked at 10.2 s: ignored. The time is forgotten with it, so
        // another click at 10.25 s does open the menu.
        if (since <= duration_cast<ck::Clock::Duration>(duration<double>(statusItemRepeatSeconds))) {
            lastMonitorDismissal_.reset();
            return;
        }
    }
    lastMonitorDismissal_.reset();
    presentation_ = Presentation{anchor, source};
    if (source == Source::characterClick) coordinator->requireSurface<wm::ResizeSurface>()->setPresented(true);
    // A menu already open is moved to the new anchor instead of being made again, which leaves its
    // monitor running.
    if (popover_.panel) {
        popover_.panel->window()->setMovable(source == Source::characterClick);
        placePanel();
        return;
    }
    makePanel(coordinator);
}

void SideMenuSurface::makePanel(const std::shared_ptr<wm::WindowCoordinator>& coordinator) {
    if (!kit_.makePanel) return;
    auto panel = kit_.makePanel(viewModel_);
    if (!panel) return;
    const auto window = panel->window();
    window->setLevel(ws::windowlevel::status);
    window->setMovable(presentation_->source == Source::characterClick);
    // Stored before placing, since placePanel looks the panel up in popover_.
    popover_.panel = std::move(panel);
    placePanel();
    if (presentation_->source == Source::characterClick && coordinator->characterWindow()) {
        coordinator->characterWindow()->addChild(window);
        // Remembered so that PopoverPresenter::dismiss can take the panel off the same window,
        // even if the coordinator has another one by then.
        popover_.parent = coordinator->characterWindow();
    }
    // Invisible before it is ordered front, so that the fade below starts from nothing.
    window->setAlpha(0);
    popover_.panel->makeKeyAndOrderFront();
    std::weak_ptr<SideMenuSurface> weak = weak_from_this();
    // Copied out so that the monitor's callback does not depend on this surface being alive.
    auto statusItemWindow = kit_.statusItemWindow;
    popover_.dismissMonitor = std::make_shared<wm::PanelDismissMonitor>(
        kit_.eventMonitors, window,
        [statusItemWindow] {
            std::vector<std::shared_ptr<ws::ManagedWindow>> excluded;
            if (statusItemWindow) excluded.push_back(statusItemWindow());
            return excluded;
        },
        [](ws::Point) { return false; },
        [weak] {
            if (const auto self = weak.lock()) self->closeFromMonitor();
        });
    popover_.dismissMonitor->start();
    // Where no compositor runs the fade ends at once.
    window->fade(1, 0, sidemenulayout::fadeInSeconds, {});
}

void SideMenuSurface::closeFromMonitor() {
    dismissQuickMenu();
    // Only this path records the time. After any other way of closing, a status-item click opens
    // the menu at once.
    lastMonitorDismissal_ = now();
}

void SideMenuSurface::dismissQuickMenu() {
    presentation_.reset();
    // The submenu's state is cleared directly, without the transition that dismissSubmenu would
    // begin, because the whole panel is going. Clearing the hover next cancels a pending delay
    // that could still act on the submenu.
    viewModel_->setPresentedSubmenu(std::nullopt);
    viewModel_->clearHover();
    if (const auto coordinator = this->coordinator()) coordinator->requireSurface<wm::ResizeSurface>()->setPresented(false);
    stopPinning();
    popover_.dismiss();
}

void SideMenuSurface::presentSubmenu() {
    if (!popover_.panel || viewModel_->presentedSubmenu()) return;
    // Measured while the submenu is still closed; the side and the room below are worked out for
    // the narrow panel.
    const auto frame = popover_.panel->window()->frame();
    ScreenList screens;
    const auto visible = panelVisibleFrame(frame, screenLayout(screens));
    viewModel_->setScreenRoomBelowPanelTop(screenRoomBelowPanelTop(frame, visible));
    const auto placement = submenuPlacement(frame, visible);
    // Must come before the submenu is set: pinning records the present width, and the growth that
    // follows is measured against it.
    if (placement == SubmenuPlacement::left) startPinning();
    viewModel_->setPresentedSubmenu(SideMenuViewModel::OpenSubmenu{SideMenuViewModel::SubmenuID::viewMode, placement});
    beginSubmenuTransition();
}

void SideMenuSurface::dismissSubmenu() {
    if (!viewModel_->presentedSubmenu() || !popover_.panel) return;
    // Pinning is not ended here. The panel has yet to shrink, and its right edge must hold until
    // panelDidResize sees the narrow width.
    viewModel_->setPresentedSubmenu(std::nullopt);
    beginSubmenuTransition();
}

void SideMenuSurface::beginSubmenuTransition() {
    // Numbers the transitions. If the fifth begins while the fourth's callback is queued, that
    // callback finds 5 instead of 4 and leaves the flag set for the fifth to clear.
    const auto generation = ++submenuTransitionGen_;
    viewModel_->setInSubmenuTransition(true);
    std::weak_ptr<SideMenuSurface> weak = weak_from_this();
    // One main-loop pass later, unless a newer transition began meanwhile.
    ck::mainExecutor()->enqueue([weak, generation] {
        const auto self = weak.lock();
        if (self && self->submenuTransitionGen_ == generation) self->viewModel_->setInSubmenuTransition(false);
    });
}

void SideMenuSurface::startPinning() {
    // Drops an earlier observer and width, so at most one observer is held.
    stopPinning();
    if (!popover_.panel) return;
    const auto window = popover_.panel->window();
    pinnedPanelWidth_ = window->frame().width;
    std::weak_ptr<SideMenuSurface> weak = weak_from_this();
    panelResizeObserver_ = window->observeResize([weak] {
        if (const auto self = weak.lock()) self->panelDidResize();
    });
}

void SideMenuSurface::stopPinning() {
    pinnedPanelWidth_.reset();
    panelResizeObserver_.reset();
}

void SideMenuSurface::panelDidResize() {
    if (!pinnedPanelWidth_ || !popover_.panel) return;
    const auto window = popover_.panel->window();
    const auto step = pinStep(window->frame(), *pinnedPanelWidth_, viewModel_->presentedSubmenu().has_value());
    // Stored before setFrame, which may report a resize in turn. That nested call then sees no
    // change of width and moves nothing.
    pinnedPanelWidth_ = step.pinnedWidth;
    if (step.frame) window->setFrame(*step.frame);
    if (step.stopsPinning) stopPinning();
}

void SideMenuSurface::bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>& main) {
    viewModel_->setDiaryStatusModel(main && kit_.diaryStatusModel ? kit_.diaryStatusModel(*main) : nullptr);
    viewModel_->setComposition(composition);
    const auto coordinator = this->coordinator();
    // The messenger row needs the coordinator, the session, its link service and a main view
    // model. If one is absent, the model of an earlier binding is removed together with its error
    // watch.
    if (!coordinator || !main || !main->telegramLinkService() || !composition.mainViewModel) {
        connectErrorWatch_.reset();
        viewModel_->setTelegram(nullptr);
        return;
    }
    auto telegram = std::make_shared<core::TelegramConnectionViewModel>(
        composition.mainViewModel->character(), main->telegramLinkService(),
        core::TelegramConnectionAnalytics(analytics::AnalyticsInteractionSource::sideMenu));
    // Set before the reload starts, so that the view model already observes the state when the
    // reload changes it.
    viewModel_->setTelegram(telegram);
    ck::spawn(ck::mainExecutor(), [telegram]() -> ck::Task<void> { co_await telegram->reloadState(); },
              {.name = "side-menu.link-state"});
    watchConnectError(telegram);
}

// Undoes bind and closes the menu as well, since its rows would otherwise act on a session that
// has ended. Clearing the composition also tells the old call view model that it disappears.
void SideMenuSurface::unbind() {
    connectErrorWatch_.reset();
    viewModel_->setComposition(std::nullopt);
    viewModel_->setDiaryStatusModel(nullptr);
    viewModel_->setTelegram(nullptr);
    viewModel_->setPresentedSubmenu(std::nullopt);
    viewModel_->clearHover();
    if (const auto coordinator = this->coordinator()) coordinator->requireSurface<wm::ResizeSurface>()->setPresented(false);
    stopPinning();
    popover_.dismiss();
    // A menu left "shown" with no panel would turn the next status-item click into a dead one.
    presentation_.reset();
}

void SideMenuSurface::watchConnectError(const std::shared_ptr<core::TelegramConnectionViewModel>& telegram) {
    std::weak_ptr<SideMenuSurface> weak = weak_from_this();
    std::weak_ptr<core::TelegramConnectionViewModel> weakTelegram = telegram;
    const auto token = telegram->showConnectErrorObservers().add([weak, weakTelegram] {
        // Shown from the main loop, not inside the flag's own notification.
        ck::mainExecutor()->enqueue([weak, weakTelegram] {
            const auto self = weak.lock();
            const auto held = weakTelegram.lock();
            // A new binding may have replaced the model while this was queued; an error of the old
            // one is then not shown.
            if (self && held && self->viewModel_->telegram() == held) self->showConnectErrorIfRaised(held);
        });
    });
    // A shared pointer runs its deleter even when it holds null, so resetting this handle removes
    // the observer. The model is held weakly and may be gone first.
    connectErrorWatch_ = std::shared_ptr<void>(nullptr, [weakTelegram, token](void*) {
        if (const auto held = weakTelegram.lock()) held->showConnectErrorObservers().remove(token);
    });
    // The flag may have been raised before the observer was added, and that change would not be
    // reported again.
    showConnectErrorIfRaised(telegram);
}

void SideMenuSurface::showConnectErrorIfRaised(const std::shared_ptr<core::TelegramConnectionViewModel>& telegram) {
    if (!telegram->showConnectError()) return;
    // Lowered before the modal alert runs, so that a notification during it finds no error and
    // opens no second alert. It is lowered without an alert presenter too.
    telegram->setShowConnectError(false);
    if (!kit_.alerts) return;
    kit_.alerts->activateApplication();
    kit_.alerts->runModal(telegramConnectErrorAlert());
}

ck::Task<> SideMenuSurface::suspend() {
    const auto coordinator = this->coordinator();
    if (!coordinator) co_return;
    const auto phase = coordinator->phase();
    if (phase.kind() != wm::AppPhase::Kind::sessionActive || !phase.main()) co_return;
    // Held in a local so that the session stays alive across the wait, whatever the coordinator's
    // phase becomes.
    const auto main = phase.main();
    co_await main->shutdown();
}

ck::Task<> SideMenuSurface::resume() { co_return; }

}  // namespace lumora::sidemenu
