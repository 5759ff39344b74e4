#pragma once

// The state behind the settings window, one per process (it outlives every
// opening of the window): the selected pane, the signed-in user's objects the
// panes need (filled and cleared by the settings surface), the account
// actions, launch at login, the character switch, the build and debug texts,
// the updates row's controller and the developer pane's page and overrides.
// Alerts are flags here that the views raise and lower. Main thread only;
// observers hear real changes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/DeviceInfoProvider.h"
#include "CoreBase/AnimationCharacter.h"
#include "Core/Config/AppConfig.h"
#include "FernhollowLogger/Logger.h"
#include "LoginItems/LoginItems.h"

namespace lumora::core {
class AppConfigOverrideStore;
class CharacterStore;
class CurrentUserStore;
class TelegramConnectionViewModel;
}  // namespace lumora::core
namespace lumora::platform {
class UserDefaults;
class Workspace;
}  // namespace lumora::platform
namespace lumora::windowmanagement {
class WindowCoordinator;
}

namespace lumora::settings {

class AppUpdateEvents;
class AudioSettingsViewModel;
class DirectAppUpdateController;
class MemoryConnectorViewModel;

enum class SettingsCategory { preferences, companion, developer };
inline constexpr SettingsCategory allSettingsCategories[] = {SettingsCategory::preferences, SettingsCategory::companion,
                                                             SettingsCategory::developer};
std::string_view rawValue(SettingsCategory category) noexcept;
// Exactly "preferences", "companion" or "developer".
std::optional<SettingsCategory> settingsCategory(std::string_view raw) noexcept;
// The sidebar's and the pane heading's text ("Developer" is never translated).
std::string title(SettingsCategory category);

enum class DeveloperRoute { root, remoteConfig, environments, userDefaults };

class SettingsViewModel : public std::enable_shared_from_this<SettingsViewModel> {
    struct Private {};

public:
    // The signed-in session's objects for the companion pane and its
    // connectors, rebuilt by the surface on every session start and reload.
    struct Dependencies {
        core::AnimationCharacter currentCharacter;
        std::shared_ptr<core::CharacterStore> characterStore;
        std::shared_ptr<core::TelegramConnectionViewModel> telegramConnectorViewModel;
        std::shared_ptr<MemoryConnectorViewModel> memoryConnectorViewModel;
    };

    // The platform services the settings use; the composition root fills it.
    struct Environment {
        std::shared_ptr<platform::LoginItemService> loginItems;
        // Opens the support e-mail; none: nothing opens.
        std::shared_ptr<platform::Workspace> workspace;
        // The updater's notifications; none with a check action: the updates
        // row shows only the check button.
        std::shared_ptr<AppUpdateEvents> updateEvents;
        // Where the developer overrides are saved; none: the standard user defaults.
        std::shared_ptr<platform::UserDefaults> defaults;
        // Whether this is a development build, asked at every evaluation;
        // none: the live build configuration's flag.
        std::function<bool()> isDevBuild;
        // The machine described in the support e-mail; none: this one, collected afresh.
        std::function<core::DeviceInfo()> deviceInfo;
        // The clock of the view model's tasks (the character switch waits on
        // it); none: the creating task's, the system's monotonic clock outside a task.
        std::shared_ptr<concurrencykit::Clock> clock;
    };

    // `checkForUpdates` (none: no update controller and no updates row) runs
    // on the main thread. Reads the login item's status once.
    static std::shared_ptr<SettingsViewModel> make(const core::AppConfig& appConfig,
                                                   std::shared_ptr<core::CurrentUserStore> currentUserStore,
                                                   std::string userId, std::function<void()> checkForUpdates,
                                                   Environment environment);
    SettingsViewModel(Private, const core::AppConfig& appConfig, std::shared_ptr<core::CurrentUserStore> currentUserStore,
                      std::string userId, std::function<void()> checkForUpdates, Environment environment);
    ~SettingsViewModel();

    // Held weakly.
    std::shared_ptr<windowmanagement::WindowCoordinator> coordinator() const { return coordinator_.lock(); }
    void setCoordinator(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator);

    SettingsCategory selection() const noexcept { return selection_; }
    void setSelection(SettingsCategory selection) { assign(selection_, selection); }
    const std::shared_ptr<core::CurrentUserStore>& currentUserStore() const noexcept { return currentUserStore_; }
    void setCurrentUserStore(std::shared_ptr<core::CurrentUserStore> store);
    const std::string& userId() const noexcept { return userId_; }
    void setUserId(std::string userId) { assign(userId_, std::move(userId)); }
    const std::string& buildVersion() const noexcept { return buildVersion_; }
    const std::string& buildNumber() const noexcept { return buildNumber_; }
    const std::shared_ptr<DirectAppUpdateController>& appUpdates() const noexcept { return appUpdates_; }
    const std::optional<Dependencies>& dependencies() const noexcept { return dependencies_; }
    void setDependencies(std::optional<Dependencies> dependencies);
    const std::shared_ptr<AudioSettingsViewModel>& audio() const noexcept { return audio_; }
    void setAudio(std::shared_ptr<AudioSettingsViewModel> audio);
    DeveloperRoute developerRoute() const noexcept { return developerRoute_; }
    void setDeveloperRoute(DeveloperRoute route) { assign(developerRoute_, route); }
    const std::shared_ptr<core::AppConfigOverrideStore>& appConfigOverrides() const noexcept { return appConfigOverrides_; }

    // The alert flags, bound two-way to the views' alerts.
    bool isDeleteAccountAlertPresented() const noexcept { return isDeleteAccountAlertPresented_; }
    void setDeleteAccountAlertPresented(bool value) { assign(isDeleteAccountAlertPresented_, value); }
    bool isDeleteFailureAlertPresented() const noexcept { return isDeleteFailureAlertPresented_; }
    void setDeleteFailureAlertPresented(bool value) { assign(isDeleteFailureAlertPresented_, value); }
    bool isCharacterLoadFailureAlertPresented() const noexcept { return isCharacterLoadFailureAlertPresented_; }
    void setCharacterLoadFailureAlertPresented(bool value) { assign(isCharacterLoadFailureAlertPresented_, value); }
    bool isLaunchAtLoginErrorPresented() const noexcept { return isLaunchAtLoginErrorPresented_; }
    void setLaunchAtLoginErrorPresented(bool value) { assign(isLaunchAtLoginErrorPresented_, value); }
    bool isLaunchAtLoginUnavailableAlertPresented() const noexcept { return isLaunchAtLoginUnavailableAlertPresented_; }
    void setLaunchAtLoginUnavailableAlertPresented(bool value) { assign(isLaunchAtLoginUnavailableAlertPresented_, value); }
    bool isDeletingAccount() const noexcept { return isDeletingAccount_; }

    platform::LoginItemStatus launchAtLoginStatus() const noexcept { return launchAtLoginStatus_; }
    // Reads the login item's status again (the window became active).
    void refreshLaunchAtLoginStatus();
    // Shows where login items live (the autostart folder); changes nothing here.
    void openLoginItemsSettings();

    // Preferences and companion always; developer in a development build only.
    std::vector<SettingsCategory> visibleCategories() const;
    std::optional<std::string> selectedCharacterId() const;
    // Returns at once; the switch runs in a main-executor task that holds the
    // view model and the coordinator weakly, and raises the character-load
    // failure flag when another character ends up selected.
    void selectCharacter(const core::AnimationCharacter& character);
    // Never fails: a failure is logged and raises the failure flag.
    concurrencykit::Task<void> deleteAccount();
    void setLaunchAtLogin(bool enabled);
    // Opens the prepared support e-mail; the handle tells whether it opened
    // (nothing opens when no link can be built or there is no desktop).
    concurrencykit::TaskHandle<bool> contactSupport();
    // "Version 1.2 (34)" and "uID: " with the user id, on two lines.
    std::string debugInfoText() const;

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    template <class T>
    void assign(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        observers_.notify();
    }
    static concurrencykit::Task<void> switchCharacter(std::weak_ptr<SettingsViewModel> weak,
                                                      std::weak_ptr<windowmanagement::WindowCoordinator> coordinator,
                                                      core::AnimationCharacter character);
    static concurrencykit::Task<void> runDeletion(std::shared_ptr<SettingsViewModel> self);
    void changeLaunchAtLogin(bool enabled, platform::LoginItemService& service);

    std::weak_ptr<windowmanagement::WindowCoordinator> coordinator_;
    SettingsCategory selection_ = SettingsCategory::preferences;
    std::shared_ptr<core::CurrentUserStore> currentUserStore_;
    std::string userId_;
    std::string buildVersion_;
    std::string buildNumber_;
    std::shared_ptr<DirectAppUpdateController> appUpdates_;
    std::optional<Dependencies> dependencies_;
    bool isDeleteAccountAlertPresented_ = false;
    bool isDeleteFailureAlertPresented_ = false;
    bool isCharacterLoadFailureAlertPresented_ = false;
    bool isLaunchAtLoginErrorPresented_ = false;
    bool isLaunchAtLoginUnavailableAlertPresented_ = false;
    bool isDeletingAccount_ = false;
    platform::LoginItemStatus launchAtLoginStatus_ = platform::LoginItemStatus::notRegistered;
    fernhollowlogger::Logger accountLogger_{"fernhollow-settings.account"};
    std::shared_ptr<AudioSettingsViewModel> audio_;
    DeveloperRoute developerRoute_ = DeveloperRoute::root;
    std::shared_ptr<core::AppConfigOverrideStore> appConfigOverrides_;
    Environment environment_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::settings
