/*
 * Keeps the state the side menu draws and carries out its actions. Models of the active
 * conversation, the camera and the messenger come in through setters, which observe them so that
 * their changes reach the menu through notify. Actions find the other surfaces through the
 * coordinator, which is held weakly, as is the submenu presenter. Hovering starts a short delay,
 * after which the presenter is asked to open or close the submenu; it answers through
 * setPresentedSubmenu, so presentedSubmenu_ changes only there.
 */
#include "SideMenu/SideMenuViewModel.h"

#include <chrono>

#include "Analytics/AnalyticsConfiguration.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Main/MainViewModel.h"
#include "Core/Conversation/CallViewModel.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "ScreenCapture/ScreenCapturePermissions.h"
#include "SideMenu/PillViewModels.h"
#include "MainSession/CameraViewModels.h"
#include "MainSession/InteractiveOnboardingModel.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::sidemenu {

namespace ck = concurrencykit;
namespace wm = windowmanagement;

namespace sidemenuviewmodel {

// Ends an observation when the last copy goes.
std::shared_ptr<void> whenReleased(std::function<void()> end) {
    // The deleter runs although the pointer is null. For the same reason the handle tests as empty
    // even while it keeps an observation going, so it must not be checked with a null test.
    return std::shared_ptr<void>(nullptr, [end = std::move(end)](void*) { end(); });
}

ui::ScreenRecordingAccess desktopScreenRecordingAccess() {
    return {std::make_shared<screencapture::ScreenCapturePermissions>(),
            std::make_shared<screencapture::ScreenCaptureAnalyticsProvider>(analytics::AnalyticsConfiguration::provider()),
            nullptr};
}

// Waits out the delay, then compares what is hovered now with what is open. It takes a weak
// pointer by value, so a waiting task does not keep the view model alive.
ck::Task<void> hoverDelay(std::weak_ptr<SideMenuViewModel> weak, ck::Clock::Duration delay) {
    try {
        co_await ck::sleepFor(delay);
    } catch (...) {
        co_return;  // cancelled by the next hover change
    }
    // Catches a cancellation that came after the sleep had already ended.
    if (ck::isCancelled()) co_return;
    const auto self = weak.lock();
    if (!self) co_return;
    using ID = SideMenuViewModel::SubmenuID;
    // Read after the wait, so the decision follows where the pointer is now and not where it was
    // when the delay began.
    const std::optional<ID> hovered = self->hoveredRow ? self->hoveredRow : self->hoveredSubmenu;
    const bool nothingHovered = !hovered;
    const bool closed = !self->presentedSubmenu();
    // Acts only on a mismatch. Hovered and closed opens; not hovered and open closes; in the other
    // two cases the submenu is already as it should be.
    if (nothingHovered != closed) self->setSubmenu(hovered);
}

}  // namespace sidemenuviewmodel

std::shared_ptr<SideMenuViewModel> SideMenuViewModel::make(Options options) {
    return std::make_shared<SideMenuViewModel>(Private{}, std::move(options));
}

SideMenuViewModel::SideMenuViewModel(Private, Options options) : options_(std::move(options)) {
    concurrencykit::assertMainThread();
}

SideMenuViewModel::~SideMenuViewModel() {
    // The task could not reach this object any more, but would sleep on to the end of its delay.
    if (submenuHoverTask_) submenuHoverTask_->cancel();
}

void SideMenuViewModel::setCoordinator(const std::shared_ptr<wm::WindowCoordinator>& coordinator) {
    coordinator_ = coordinator;
    camera_ = coordinator ? std::make_shared<CameraMenuViewModel>(coordinator->cameraCaptureViewModel(), options_.alerts)
                          : nullptr;
    // Follows the new camera model, or just ends the old observation when there is none.
    followCamera();
    notify();
}

void SideMenuViewModel::setSubmenuPresenter(const std::shared_ptr<SideMenuSubmenuPresenting>& presenter) {
    submenuPresenter_ = presenter;
    notify();
}

void SideMenuViewModel::setPresentedSubmenu(std::optional<OpenSubmenu> submenu) {
    presentedSubmenu_ = submenu;
    notify();
}

void SideMenuViewModel::setInSubmenuTransition(bool value) {
    // An unchanged value stops here and causes no redraw.
    if (isInSubmenuTransition_ == value) return;
    isInSubmenuTransition_ = value;
    notify();
}

void SideMenuViewModel::setScreenRoomBelowPanelTop(double value) {
    if (screenRoomBelowPanelTop_ == value) return;
    screenRoomBelowPanelTop_ = value;
    notify();
}

void SideMenuViewModel::setComposition(std::optional<ui::ConversationComposition> composition) {
    // Swaps the conversation and keeps the old one until the end of the call, because its call
    // view model must still be told that it disappears.
    auto previous = std::exchange(composition_, std::move(composition));
    const core::AnimationCharacter* character =
        composition_ && composition_->mainViewModel ? &composition_->mainViewModel->character() : nullptr;
    std::string name = character ? character->title : std::string();
    if (name != characterName_) characterName_ = std::move(name);
    // No built-in default character exists yet: unbound art is the empty one.
    core::CharacterArt art = character ? character->art() : core::CharacterArt{};
    if (art != characterArt_) characterArt_ = std::move(art);
    if (composition_ && composition_->screenCapturing) {
        auto access = options_.makeScreenRecordingAccess ? options_.makeScreenRecordingAccess()
                                                         : sidemenuviewmodel::desktopScreenRecordingAccess();
        // Made anew for each composition with a capture service, so no status carries over from
        // the previous conversation.
        screenCapture_ = std::make_shared<ScreenCapturePillViewModel>(composition_->screenCapturing, std::move(access));
    } else {
        screenCapture_.reset();
    }
    // Comes before the appearance calls: the old models are no longer observed when they are told
    // to leave, and changes made by the new ones as they appear are already seen.
    followComposition();
    if (previous && previous->callViewModel) previous->callViewModel->viewWillDisappear();
    if (composition_) {
        if (composition_->mainViewModel) composition_->mainViewModel->onAppear();
        if (composition_->callViewModel) composition_->callViewModel->viewDidAppear();
    }
    notify();
}

void SideMenuViewModel::setDiaryStatusModel(std::shared_ptr<ui::DiaryStatusModel> model) {
    diaryStatusModel_ = std::move(model);
    notify();
}

void SideMenuViewModel::setTelegram(std::shared_ptr<core::TelegramConnectionViewModel> telegram) {
    telegram_ = std::move(telegram);
    followTelegram();
    notify();
}

// Observes the call, the onboarding and the screen-share pill, as far as they exist, with one
// shared callback. All the observations end together when compositionWatch_ is released.
void SideMenuViewModel::followComposition() {
    compositionWatch_.reset();
    std::weak_ptr<SideMenuViewModel> weak = weak_from_this();
    auto onChange = [weak] {
        if (const auto self = weak.lock()) self->notify();
    };
    std::vector<std::shared_ptr<void>> watches;
    if (composition_ && composition_->callViewModel) {
        // Held weakly, so the watch neither prolongs the call's life nor touches it after its end.
        // The two blocks below work the same way.
        std::weak_ptr<core::CallViewModelType> call = composition_->callViewModel;
        const auto token = composition_->callViewModel->addObserver(onChange);
        watches.push_back(sidemenuviewmodel::whenReleased([call, token] {
            if (const auto held = call.lock()) held->removeObserver(token);
        }));
    }
    if (composition_ && composition_->onboarding) {
        std::weak_ptr<ui::InteractiveOnboardingModel> onboarding = composition_->onboarding;
        const auto token = composition_->onboarding->observe(onChange);
        watches.push_back(sidemenuviewmodel::whenReleased([onboarding, token] {
            if (const auto held = onboarding.lock()) held->removeObserver(token);
        }));
    }
    if (screenCapture_) {
        std::weak_ptr<ScreenCapturePillViewModel> pill = screenCapture_;
        const auto token = screenCapture_->observers().add(onChange);
        watches.push_back(sidemenuviewmodel::whenReleased([pill, token] {
            if (const auto held = pill.lock()) held->observers().remove(token);
        }));
    }
    if (!watches.empty()) compositionWatch_ = std::make_shared<std::vector<std::shared_ptr<void>>>(std::move(watches));
}

void SideMenuViewModel::followCamera() {
    // Released before the early return, so that losing the camera also ends its observation.
    cameraWatch_.reset();
    if (!camera_ || !camera_->capture()) return;
    std::weak_ptr<SideMenuViewModel> weak = weak_from_this();
    std::weak_ptr<ui::CameraViewModel> capture = camera_->capture();
    const auto token = camera_->capture()->addObserver([weak] {
        if (const auto self = weak.lock()) self->notify();
    });
    cameraWatch_ = sidemenuviewmodel::whenReleased([capture, token] {
        if (const auto held = capture.lock()) held->removeObserver(token);
    });
}

void SideMenuViewModel::followTelegram() {
    // As with the camera, the old model is let go first, even when no new one follows.
    telegramWatch_.reset();
    if (!telegram_) return;
    std::weak_ptr<SideMenuViewModel> weak = weak_from_this();
    std::weak_ptr<core::TelegramConnectionViewModel> telegram = telegram_;
    const auto token = telegram_->stateObservers().add([weak] {
        if (const auto self = weak.lock()) self->notify();
    });
    telegramWatch_ = sidemenuviewmodel::whenReleased([telegram, token] {
        if (const auto held = telegram.lock()) held->stateObservers().remove(token);
    });
}

// The onboarding's current spotlight request, returned as a copy; none without onboarding, a
// presentation or a request in it.
std::optional<ui::SpotlightRequest> SideMenuViewModel::menuNudge() const {
    if (!composition_ || !composition_->onboarding) return std::nullopt;
    const auto& presentation = composition_->onboarding->presentation();
    if (!presentation || !presentation->spotlightRequest()) return std::nullopt;
    return *presentation->spotlightRequest();
}

bool SideMenuViewModel::isMuted() const {
    return composition_ && composition_->callViewModel && composition_->callViewModel->isOutputMuted();
}

bool SideMenuViewModel::isCameraActive() const { return camera_ && camera_->isActive(); }

core::ScreenCaptureStatus SideMenuViewModel::screenShareStatus() const {
    return screenCapture_ ? screenCapture_->status() : core::ScreenCaptureStatus::off;
}

void SideMenuViewModel::hideMenu() {
    const auto coordinator = coordinator_.lock();
    if (!coordinator) return;
    // Closing goes through the presenting surface, which also clears the submenu and the hover in
    // this object.
    if (const auto menu = coordinator->surface<wm::QuickMenuPresenting>()) menu->dismissQuickMenu();
}

void SideMenuViewModel::closeSubmenu() {
    if (!presentedSubmenu_) return;
    if (const auto presenter = submenuPresenter_.lock()) presenter->dismissSubmenu();
    // The pointer may still rest on the row that opened the submenu. Forgetting it, and cancelling
    // a running delay, keeps the submenu from coming straight back.
    clearHover();
}

void SideMenuViewModel::talk() {
    if (const auto coordinator = coordinator_.lock()) {
        // The request goes out while the menu is still open, and the menu closes afterwards; ask
        // and showArea keep the same order.
        if (const auto input = coordinator->surface<wm::CharacterInputIntent>()) input->talk();
    }
    hideMenu();
}

void SideMenuViewModel::ask() {
    if (const auto coordinator = coordinator_.lock()) {
        if (const auto input = coordinator->surface<wm::CharacterInputIntent>()) input->ask();
    }
    hideMenu();
}

void SideMenuViewModel::showArea() {
    closeSubmenu();
    if (const auto coordinator = coordinator_.lock()) {
        if (const auto input = coordinator->surface<wm::AttachmentInputIntent>())
            input->requestShowArea(analytics::AnalyticsInteractionSource::sideMenu);
    }
    hideMenu();
}

void SideMenuViewModel::sendFile() {
    closeSubmenu();
    // Taken before the menu closes and handed to the task, which therefore needs nothing from this
    // object.
    const auto coordinator = coordinator_.lock();
    hideMenu();
    if (!coordinator) return;
    // The menu is gone before the picker shows; the coordinator is held until it returns.
    ck::spawn(ck::mainExecutor(), [coordinator]() -> ck::Task<void> {
        if (const auto input = coordinator->surface<wm::AttachmentInputIntent>()) co_await input->requestFileAttachment();
    }, {.name = "side-menu.send-file"});
}

void SideMenuViewModel::toggleMute() {
    closeSubmenu();
    if (composition_ && composition_->callViewModel) composition_->callViewModel->toggleOutputMute();
}

void SideMenuViewModel::toggleCamera() {
    closeSubmenu();
    if (camera_) camera_->toggle();
    closeSubmenu();
    hideMenu();
}

void SideMenuViewModel::toggleScreenShare() {
    closeSubmenu();
    // The task gets its own pointer to the pill, so setComposition may replace screenCapture_
    // while the toggle is running.
    const auto pill = screenCapture_;
    if (!pill) return;
    // The menu stays open so the pill shows sharing start.
    ck::spawn(ck::mainExecutor(), [pill]() -> ck::Task<void> { co_await pill->toggle(); },
              {.name = "side-menu.screen-share"});
}

// Only the presence of an ID counts: the presenter's calls take none, and an empty value means
// close.
void SideMenuViewModel::setSubmenu(std::optional<SubmenuID> submenu) {
    const auto presenter = submenuPresenter_.lock();
    if (!presenter) return;
    if (submenu) {
        presenter->presentSubmenu();
    } else {
        presenter->dismissSubmenu();
    }
}

// To be called after hoveredRow or hoveredSubmenu has changed. The row and the open submenu count
// as one area, so moving between them need not close anything.
void SideMenuViewModel::hoverChanged() {
    const std::optional<SubmenuID> hovered = hoveredRow ? hoveredRow : hoveredSubmenu;
    const bool open = presentedSubmenu_.has_value();
    // At most one delay is pending; each change replaces the one before.
    if (submenuHoverTask_) submenuHoverTask_->cancel();
    // True when the submenu already matches the hover. Leaving the row starts the 0.18 s closing
    // delay; if the pointer reaches the submenu after 0.1 s, it is hovered and open again, and the
    // cancelled delay is not replaced.
    if (!hovered.has_value() ? !open : open) {
        submenuHoverTask_.reset();
        return;
    }
    using namespace std::chrono;
    const auto delay = duration_cast<ck::Clock::Duration>(duration<double>(
        hovered ? sidemenulayout::hoverOpenSeconds : sidemenulayout::hoverCloseSeconds));
    // The task is given the clock from the options, so its sleep follows the clock this object was
    // made with.
    submenuHoverTask_ = ck::spawn(ck::mainExecutor(), sidemenuviewmodel::hoverDelay(weak_from_this(), delay),
                                  {.name = "side-menu.hover", .clock = options_.clock});
}

// Resets the hover without notifying. The delay is cancelled as well, since it would otherwise
// wake and judge by the emptied fields.
void SideMenuViewModel::clearHover() {
    if (submenuHoverTask_) submenuHoverTask_->cancel();
    submenuHoverTask_.reset();
    hoveredRow.reset();
    hoveredSubmenu.reset();
}

}  // namespace lumora::sidemenu
