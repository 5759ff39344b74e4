#pragma once

// The state behind the side-menu panel and the place where each menu action
// is carried out. It holds no feature services: an action finds the surface
// that owns its feature through the window coordinator, or calls the bound
// conversation's view models, or its pill models. It also runs the hover
// delays that open and close the view-mode submenu. Main thread only;
// observers hear every write of an observed field and every change of the
// models it shows (camera, call, screen share, messenger link).

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/CharacterArt.h"
#include "SideMenu/SideMenuLayout.h"
#include "MainSession/ConversationComposition.h"
#include "UI/Kit/ScreenRecordingAccess.h"
#include "UI/Onboarding/Spotlight.h"

namespace lumora::core {
class TelegramConnectionViewModel;
}
namespace lumora::ui {
class DiaryStatusModel;
}
namespace lumora::windowmanagement {
class WindowCoordinator;
}

namespace lumora::sidemenu {

class CameraMenuViewModel;
class ScreenCapturePillViewModel;
class SideMenuAlertPresenting;

// How the view model opens and closes the submenu: the side-menu surface.
class SideMenuSubmenuPresenting {
public:
    virtual ~SideMenuSubmenuPresenting() = default;
    virtual void presentSubmenu() = 0;
    virtual void dismissSubmenu() = 0;
};

class SideMenuViewModel : public std::enable_shared_from_this<SideMenuViewModel> {
    struct Private {};

public:
    enum class SubmenuID { viewMode };
    struct OpenSubmenu {
        SubmenuID id = SubmenuID::viewMode;
        SubmenuPlacement placement = SubmenuPlacement::right;
        bool operator==(const OpenSubmenu&) const = default;
    };
    struct Options {
        // The camera access alert; none shows nothing.
        std::shared_ptr<SideMenuAlertPresenting> alerts;
        // The screen-recording gate of each screen-share pill; none: the
        // desktop's permissions and the process's analytics, no alert.
        std::function<ui::ScreenRecordingAccess()> makeScreenRecordingAccess;
        // The hover delays' clock; none: the spawning task's.
        std::shared_ptr<concurrencykit::Clock> clock;
    };

    static std::shared_ptr<SideMenuViewModel> make(Options options);
    SideMenuViewModel(Private, Options options);
    ~SideMenuViewModel();
    SideMenuViewModel(const SideMenuViewModel&) = delete;
    SideMenuViewModel& operator=(const SideMenuViewModel&) = delete;

    // Written by the surface.
    std::shared_ptr<windowmanagement::WindowCoordinator> coordinator() const { return coordinator_.lock(); }
    // Also makes the camera pill's model over the coordinator's camera view model.
    void setCoordinator(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator);
    std::shared_ptr<SideMenuSubmenuPresenting> submenuPresenter() const { return submenuPresenter_.lock(); }
    void setSubmenuPresenter(const std::shared_ptr<SideMenuSubmenuPresenting>& presenter);
    const std::optional<OpenSubmenu>& presentedSubmenu() const noexcept { return presentedSubmenu_; }
    void setPresentedSubmenu(std::optional<OpenSubmenu> submenu);
    bool isInSubmenuTransition() const noexcept { return isInSubmenuTransition_; }
    void setInSubmenuTransition(bool value);
    double screenRoomBelowPanelTop() const noexcept { return screenRoomBelowPanelTop_; }
    void setScreenRoomBelowPanelTop(double value);
    const std::optional<ui::ConversationComposition>& composition() const noexcept { return composition_; }
    // Derives name, art and the screen-share pill; tells the old call it is
    // no longer shown and the new one that it is.
    void setComposition(std::optional<ui::ConversationComposition> composition);
    const std::shared_ptr<ui::DiaryStatusModel>& diaryStatusModel() const noexcept { return diaryStatusModel_; }
    void setDiaryStatusModel(std::shared_ptr<ui::DiaryStatusModel> model);
    const std::shared_ptr<core::TelegramConnectionViewModel>& telegram() const noexcept { return telegram_; }
    void setTelegram(std::shared_ptr<core::TelegramConnectionViewModel> telegram);

    const std::shared_ptr<CameraMenuViewModel>& camera() const noexcept { return camera_; }
    const std::shared_ptr<ScreenCapturePillViewModel>& screenCapture() const noexcept { return screenCapture_; }
    const std::string& characterName() const noexcept { return characterName_; }
    const core::CharacterArt& characterArt() const noexcept { return characterArt_; }
    // The character's voice output, false without a conversation.
    bool isMuted() const;
    bool isCameraActive() const;
    core::ScreenCaptureStatus screenShareStatus() const;
    // The spotlight the conversation's onboarding asks for now; none without
    // a composition or while it presents something else.
    std::optional<ui::SpotlightRequest> menuNudge() const;

    // Written by the view (not observed), then hoverChanged().
    std::optional<SubmenuID> hoveredRow;
    std::optional<SubmenuID> hoveredSubmenu;

    // Actions.
    void talk();
    void ask();
    void showArea();
    void sendFile();
    void toggleMute();
    void toggleCamera();
    void toggleScreenShare();
    void setSubmenu(std::optional<SubmenuID> submenu);
    void hoverChanged();
    void clearHover();
    // Dismisses an open submenu through the presenter and forgets the hover.
    void closeSubmenu();
    // The quick-menu surface's dismissal, when there is a coordinator.
    void hideMenu();

    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }

private:
    void notify() { observers_.notify(); }
    void followComposition();
    void followCamera();
    void followTelegram();

    Options options_;
    std::weak_ptr<windowmanagement::WindowCoordinator> coordinator_;
    std::weak_ptr<SideMenuSubmenuPresenting> submenuPresenter_;
    std::shared_ptr<CameraMenuViewModel> camera_;
    std::optional<OpenSubmenu> presentedSubmenu_;
    bool isInSubmenuTransition_ = false;
    double screenRoomBelowPanelTop_ = std::numeric_limits<double>::infinity();
    std::optional<ui::ConversationComposition> composition_;
    std::shared_ptr<ScreenCapturePillViewModel> screenCapture_;
    std::string characterName_;
    core::CharacterArt characterArt_;
    std::shared_ptr<ui::DiaryStatusModel> diaryStatusModel_;
    std::shared_ptr<core::TelegramConnectionViewModel> telegram_;
    std::optional<concurrencykit::TaskHandle<void>> submenuHoverTask_;
    // Observations of the shown models; releasing one ends it.
    std::shared_ptr<void> compositionWatch_;
    std::shared_ptr<void> cameraWatch_;
    std::shared_ptr<void> telegramWatch_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::sidemenu
