#pragma once

// The preferences pane: five titled sections, 24 px apart (controls, audio
// and video, appearance, application, account), each a header 8 px above a
// card. It owns the launch-at-login row (approval notice, its two alerts, the
// status read again whenever the pane appears or the window becomes active),
// the backgrounds switch and the character-music switch; the other rows come
// from their own files. Which optional rows exist follows the view model
// (audio, coordinator, update controller). Reports "settings:preferences"
// while it is on screen.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "Analytics/ScreenTrackingModifier.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "Settings/widgets/SettingsRowKit.h"

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace lumora::core {
class BackgroundSettings;
class CurrentUserStore;
}  // namespace lumora::core
namespace lumora::hotkeys {
class HotkeyBindings;
class RecorderHost;
}  // namespace lumora::hotkeys
namespace lumora::screencapture {
class ScreenCaptureAuthorizing;
}
namespace lumora::ui {
class CharacterMusicSettingsModel;
class ConfirmationAlert;
}  // namespace lumora::ui

namespace lumora::settings {

class AccountActionsRow;
class AccountEmailRow;
class CameraSettingsRows;
class SettingsViewModel;

// "Open at login": the approval notice and the System Settings pill while the
// item waits for approval (never on this desktop), then a switch showing
// whether the item is enabled. Flipping it asks the view model; the switch
// then shows the status the view model read afterwards.
class LaunchAtLoginRow : public SettingsRow {
public:
    explicit LaunchAtLoginRow(std::shared_ptr<SettingsViewModel> viewModel, QWidget* parent = nullptr);
    ~LaunchAtLoginRow() override;

    QLabel* approvalNotice() const noexcept { return notice_; }
    CapsulePillButton* systemSettingsButton() const noexcept { return systemSettings_; }
    SettingsSwitch* toggle() const noexcept { return switch_; }
    // A new switch for each change of the window's activation.
    void renewSwitch();

private:
    void refresh();

    std::shared_ptr<SettingsViewModel> viewModel_;
    QHBoxLayout* controls_;
    QLabel* notice_;
    CapsulePillButton* systemSettings_;
    SettingsSwitch* switch_ = nullptr;
    concurrencykit::ChangeObservers::Token observer_{};
};

class PreferencesPane : public QWidget {
public:
    // What the settings window hands its panes.
    struct Environment {
        std::shared_ptr<core::BackgroundSettings> backgroundSettings;
        std::shared_ptr<ui::CharacterMusicSettingsModel> characterMusicSettings;
        // None: the application's shared bindings.
        std::shared_ptr<hotkeys::HotkeyBindings> hotkeys;
        // None: the application's key monitor.
        std::shared_ptr<hotkeys::RecorderHost> recorderHost;
        // None: the live screen-recording check.
        std::shared_ptr<const screencapture::ScreenCaptureAuthorizing> screenCapture;
        // None: the process's own session.
        std::optional<bool> waylandSession;
    };

    PreferencesPane(std::shared_ptr<SettingsViewModel> viewModel, Environment environment, QWidget* parent = nullptr);
    ~PreferencesPane() override;

    // The five sections, top to bottom.
    const std::vector<QWidget*>& sections() const noexcept { return sections_; }
    SettingsCard* mediaCard() const noexcept { return mediaCard_; }
    SettingsCard* applicationCard() const noexcept { return applicationCard_; }
    SettingsToggleRow* backgroundsRow() const noexcept { return backgrounds_; }
    // Under the appearance, on a Wayland session only: what the companion
    // cannot follow there. None elsewhere.
    QLabel* waylandNote() const noexcept { return waylandNote_; }
    SettingsToggleRow* characterMusicRow() const noexcept { return music_; }
    CameraSettingsRows* cameraRows() const noexcept { return camera_; }
    LaunchAtLoginRow* launchAtLoginRow() const noexcept { return launchAtLogin_; }
    AccountEmailRow* emailRow() const noexcept { return email_; }
    AccountActionsRow* accountActions() const noexcept { return actions_; }
    ui::ConfirmationAlert* launchAtLoginErrorAlert() const noexcept { return errorAlert_; }
    ui::ConfirmationAlert* launchAtLoginUnavailableAlert() const noexcept { return unavailableAlert_; }
    const analytics::ScreenTrackingModifier& tracking() const noexcept { return tracking_; }

    // The window started or stopped appearing active; true reads the
    // login item's status again. Called by the window's activation changes.
    void appearsActiveChanged(bool appearsActive);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QVBoxLayout* addSection(const char* titleKey);
    void viewModelChanged();
    void rebuildMediaCard();
    void rebuildApplicationCard();
    void followUserStore();
    void placeCard(QVBoxLayout* section, SettingsCard*& slot, SettingsCard* card);

    std::shared_ptr<SettingsViewModel> viewModel_;
    Environment environment_;
    QVBoxLayout* column_;
    std::vector<QWidget*> sections_;
    QVBoxLayout* mediaSection_ = nullptr;
    QVBoxLayout* applicationSection_ = nullptr;
    SettingsCard* mediaCard_ = nullptr;
    SettingsCard* applicationCard_ = nullptr;
    SettingsToggleRow* backgrounds_ = nullptr;
    QLabel* waylandNote_ = nullptr;
    SettingsToggleRow* music_ = nullptr;
    CameraSettingsRows* camera_ = nullptr;
    LaunchAtLoginRow* launchAtLogin_ = nullptr;
    AccountEmailRow* email_ = nullptr;
    AccountActionsRow* actions_ = nullptr;
    ui::ConfirmationAlert* errorAlert_ = nullptr;
    ui::ConfirmationAlert* unavailableAlert_ = nullptr;
    analytics::ScreenTrackingModifier tracking_;
    bool appearsActive_ = false;
    // What decides the optional rows, as last built.
    const void* builtAudio_ = nullptr;
    const void* builtCoordinator_ = nullptr;
    const void* builtUpdates_ = nullptr;
    std::shared_ptr<core::CurrentUserStore> followedStore_;
    concurrencykit::ChangeObservers::Token storeObserver_{};
    concurrencykit::ChangeObservers::Token observer_{};
    concurrencykit::ChangeObservers::Token backgroundObserver_{};
    concurrencykit::ChangeObservers::Token musicObserver_{};
};

}  // namespace lumora::settings
