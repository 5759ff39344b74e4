/*
 * Holds the settings window's state and carries out its actions. Setters compare before they store
 * and then notify the observers, so views redraw from one source. Longer work runs in coroutines:
 * the character switch holds this object weakly and may outlast it, while account deletion holds
 * it strongly until its flags are settled. Failures end up as alert flags instead of exceptions to
 * the caller. Launch at login reads the service's status before and after each change, so the
 * stored value comes from the service and not from the request.
 */
#include "Settings/SettingsViewModel.h"

#include <system_error>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Account/CurrentUserStore.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Config/AppConfigOverrideStore.h"
#include "Core/Settings/ContactSupportEmailFormatter.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Settings/AudioSettingsViewModel.h"
#include "Settings/DirectAppUpdateController.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsStrings.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/WindowCoordinator.h"
#include "Workspace/Workspace.h"

namespace lumora::settings {

namespace ck = concurrencykit;
using platform::LoginItemStatus;

namespace settingsviewmodel {

// Login-item error codes with a reaction of their own: already registered,
// invalid signature, job not found. Every other code is an error alert.
constexpr int alreadyRegistered = 12;
constexpr int invalidSignature = 3;
constexpr int jobNotFound = 6;

// Both parameters are taken by value, so the coroutine's frame owns the workspace and the link
// until the opening is done, whatever the caller drops.
ck::Task<bool> open(std::shared_ptr<platform::Workspace> workspace, std::string url) {
    co_return co_await workspace->open(std::move(url));
}

// Lets contactSupport() return a real handle with the answer false when there is nothing to open.
ck::Task<bool> nothingOpened() { co_return false; }

ck::Task<bool> openSettings(std::shared_ptr<platform::LoginItemService> service) {
    co_return co_await service->openLoginItemsSettings();
}

}  // namespace settingsviewmodel

std::string_view rawValue(SettingsCategory category) noexcept {
    switch (category) {
        case SettingsCategory::preferences: return "preferences";
        case SettingsCategory::companion: return "companion";
        case SettingsCategory::developer: return "developer";
    }
    return "preferences";
}

// Searches through rawValue(), so the names are written down once and both directions agree. Case
// counts: "Developer" gives nothing.
std::optional<SettingsCategory> settingsCategory(std::string_view raw) noexcept {
    for (auto category : allSettingsCategories) {
        if (rawValue(category) == raw) return category;
    }
    return std::nullopt;
}

std::string title(SettingsCategory category) {
    switch (category) {
        case SettingsCategory::preferences: return settingsText("settings__pane__preferences").resolved();
        case SettingsCategory::companion: return settingsText("settings__pane__companion").resolved();
        case SettingsCategory::developer: return "Developer";
    }
    return {};
}

std::shared_ptr<SettingsViewModel> SettingsViewModel::make(const core::AppConfig& appConfig,
                                                           std::shared_ptr<core::CurrentUserStore> currentUserStore,
                                                           std::string userId, std::function<void()> checkForUpdates,
                                                           Environment environment) {
    return std::make_shared<SettingsViewModel>(Private{}, appConfig, std::move(currentUserStore), std::move(userId),
                                               std::move(checkForUpdates), std::move(environment));
}

SettingsViewModel::SettingsViewModel(Private, const core::AppConfig& appConfig,
                                     std::shared_ptr<core::CurrentUserStore> currentUserStore, std::string userId,
                                     std::function<void()> checkForUpdates, Environment environment)
    : currentUserStore_(std::move(currentUserStore)),
      userId_(std::move(userId)),
      buildVersion_(appConfig.buildVersion),
      buildNumber_(appConfig.buildNumber),
      environment_(std::move(environment)) {
    concurrencykit::assertMainThread();
    // Settled before the update controller is made, because that controller and the later tasks
    // are handed this same clock.
    if (!environment_.clock) environment_.clock = ck::currentClock();
    if (checkForUpdates) {
        appUpdates_ = DirectAppUpdateController::make(std::move(checkForUpdates), environment_.updateEvents, environment_.clock);
    }
    appConfigOverrides_ = std::make_shared<core::AppConfigOverrideStore>(
        environment_.defaults ? environment_.defaults : platform::standardUserDefaults());
    // Without a login item service the status keeps its initial notRegistered.
    if (environment_.loginItems) launchAtLoginStatus_ = environment_.loginItems->status();
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::setCoordinator(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator) {
    // A coordinator that has been destroyed locks to null, so setting null after that counts as no
    // change and notifies no one.
    if (coordinator_.lock() == coordinator) return;
    coordinator_ = coordinator;
    observers_.notify();
}

void SettingsViewModel::setCurrentUserStore(std::shared_ptr<core::CurrentUserStore> store) {
    if (store == currentUserStore_) return;
    currentUserStore_ = std::move(store);
    observers_.notify();
}

void SettingsViewModel::setDependencies(std::optional<Dependencies> dependencies) {
    // Only empty to empty is skipped. Two filled sets are not compared, so every filled set
    // notifies, even one with the same character.
    if (!dependencies && !dependencies_) return;
    dependencies_ = std::move(dependencies);
    observers_.notify();
}

void SettingsViewModel::setAudio(std::shared_ptr<AudioSettingsViewModel> audio) {
    if (audio == audio_) return;
    audio_ = std::move(audio);
    observers_.notify();
}

// Keeps the order of allSettingsCategories. A release build gets preferences, companion; a
// development build gets developer after them.
std::vector<SettingsCategory> SettingsViewModel::visibleCategories() const {
    const bool isDevBuild = environment_.isDevBuild ? environment_.isDevBuild() : core::AppConfig::current().isDevBuild;
    std::vector<SettingsCategory> visible;
    for (auto category : allSettingsCategories) {
        if (category != SettingsCategory::developer || isDevBuild) visible.push_back(category);
    }
    return visible;
}

std::optional<std::string> SettingsViewModel::selectedCharacterId() const {
    if (!dependencies_ || !dependencies_->characterStore) return std::nullopt;
    const auto& selected = dependencies_->characterStore->selectedCharacter();
    if (!selected) return std::nullopt;
    return selected->id;
}

// Does nothing without a current selection or when the character is already selected, so a click
// on the selected one starts no reload.
void SettingsViewModel::selectCharacter(const core::AnimationCharacter& character) {
    if (!dependencies_ || !dependencies_->characterStore) return;
    const auto& selected = dependencies_->characterStore->selectedCharacter();
    if (!selected || selected->id == character.id) return;
    ck::spawn(ck::mainExecutor(), switchCharacter(weak_from_this(), coordinator_, character),
              {.name = "SettingsViewModel.selectCharacter", .priority = std::nullopt, .clock = environment_.clock});
}

ck::Task<void> SettingsViewModel::switchCharacter(std::weak_ptr<SettingsViewModel> weak,
                                                  std::weak_ptr<windowmanagement::WindowCoordinator> weakCoordinator,
                                                  core::AnimationCharacter character) {
    {
        // The block limits the strong pointer to the reload itself; the coordinator is released
        // before the result is looked at.
        auto coordinator = weakCoordinator.lock();
        if (!weak.lock() || !coordinator) co_return;
        // The coordinator's own coroutine needs it alive while it runs.
        co_await coordinator->reloadCharacter(character, analytics::AnalyticsInteractionSource::settings);
    }
    // Locked again because the view model may have gone during the wait; no strong pointer to it
    // was held across the reload.
    auto self = weak.lock();
    if (!self) co_return;
    // Success is judged by what is selected now, not by a result of the reload. If "b" was asked
    // for and "a" is still selected, the flag goes up; if "b" is selected, it goes down, which
    // also clears an earlier failure. No selection counts as a failure too.
    self->setCharacterLoadFailureAlertPresented(self->selectedCharacterId() != character.id);
}

// The strong pointer goes into the coroutine's frame, so the view model lives until the deletion
// has ended, even if every other owner lets go.
ck::Task<void> SettingsViewModel::deleteAccount() { return runDeletion(shared_from_this()); }

ck::Task<void> SettingsViewModel::runDeletion(std::shared_ptr<SettingsViewModel> self) {
    // With no coordinator nothing is attempted: neither the progress flag nor the failure flag
    // changes.
    auto coordinator = self->coordinator_.lock();
    if (!coordinator) co_return;
    self->assign(self->isDeletingAccount_, true);
    std::optional<std::string> failure;
    try {
        co_await coordinator->deleteAccount();
    } catch (...) {
        // The text has to be taken inside the handler, while the exception is still the current
        // one; the logging below works from this copy.
        failure = fernhollowlogger::describeCurrentException();
    }
    coordinator.reset();
    if (failure) {
        self->accountLogger_.error([&] { return "deleteAccount failed: " + fernhollowlogger::untrusted(*failure); });
        self->setDeleteFailureAlertPresented(true);
    }
    // Reached after success and failure alike, because the handler above catches everything. On
    // failure the alert flag is already up when the progress flag drops.
    self->assign(self->isDeletingAccount_, false);
}

void SettingsViewModel::refreshLaunchAtLoginStatus() {
    if (environment_.loginItems) assign(launchAtLoginStatus_, environment_.loginItems->status());
}

void SettingsViewModel::openLoginItemsSettings() {
    if (!environment_.loginItems) return;
    ck::spawn(ck::mainExecutor(), settingsviewmodel::openSettings(environment_.loginItems),
              {.name = "SettingsViewModel.loginItems", .priority = std::nullopt, .clock = environment_.clock});
}

void SettingsViewModel::setLaunchAtLogin(bool enabled) {
    auto service = environment_.loginItems;
    if (!service) {
        setLaunchAtLoginErrorPresented(true);
        return;
    }
    // Read afresh because changeLaunchAtLogin() chooses its step from the stored status, which may
    // be stale if the item was changed outside the app.
    assign(launchAtLoginStatus_, service->status());
    changeLaunchAtLogin(enabled, *service);
    // The switch shows what the desktop really has, also after a failure.
    assign(launchAtLoginStatus_, service->status());
}

// Turning on registers an item that is notRegistered or notFound, but only opens the system's list
// when approval is pending, since the item is then registered already. Turning off unregisters in
// the enabled and requiresApproval states. Other combinations, such as turning on what is already
// enabled, do nothing.
void SettingsViewModel::changeLaunchAtLogin(bool enabled, platform::LoginItemService& service) {
    using namespace settingsviewmodel;
    const LoginItemStatus status = launchAtLoginStatus_;
    try {
        if (enabled) {
            if (status == LoginItemStatus::notRegistered || status == LoginItemStatus::notFound) {
                service.registerItem();
            } else if (status == LoginItemStatus::requiresApproval) {
                openLoginItemsSettings();
            }
        } else if (status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval) {
            service.unregisterItem();
        }
    } catch (const std::system_error& error) {
        const int code = error.code().value();
        // These codes mean the wanted state already holds, so no alert is raised. Code 6 is quiet
        // only when turning off, where a missing job is the goal; when turning on it raises the
        // general error alert.
        if (code == alreadyRegistered || (code == jobNotFound && !enabled)) return;
        if (code == invalidSignature) {
            setLaunchAtLoginUnavailableAlertPresented(true);
        } else {
            setLaunchAtLoginErrorPresented(true);
        }
    } catch (...) {
        // Exceptions without an error code get the general alert as well, so none leaves the
        // switch's handler and the status is still read again afterwards.
        setLaunchAtLoginErrorPresented(true);
    }
}

ck::TaskHandle<bool> SettingsViewModel::contactSupport() {
    const core::DeviceInfo device = environment_.deviceInfo ? environment_.deviceInfo() : core::DeviceInfo::current();
    // Stays empty when there is no store; the mail link is still requested, then without a user.
    std::optional<core::CurrentUser> user;
    if (currentUserStore_) user = currentUserStore_->user();
    const auto url = core::ContactSupportEmailFormatter::mailtoURL(buildVersion_, buildNumber_, user, device);
    if (!url || !environment_.workspace) {
        return ck::spawn(ck::mainExecutor(), settingsviewmodel::nothingOpened(), {.name = "SettingsViewModel.contactSupport"});
    }
    return ck::spawn(ck::mainExecutor(), settingsviewmodel::open(environment_.workspace, *url),
                     {.name = "SettingsViewModel.contactSupport"});
}

// After a session ends the user id is empty, so the second line is just "uID: ".
std::string SettingsViewModel::debugInfoText() const {
    return "Version " + buildVersion_ + " (" + buildNumber_ + ")\nuID: " + userId_;
}

}  // namespace lumora::settings
