/*
 * Holds the settings screen's state and forwards its actions to the closures in the dependency
 * record. Both long operations go through one coroutine, which raises a busy flag, awaits the
 * action and lowers the flag again. Flag changes pass through a single setter that tells observers
 * when the value really differs.
 */
#include "Core/Settings/SettingsViewModel.h"

#include <utility>

#include "ConcurrencyKit/MainThread.h"
#include "Core/Config/InfoPlist.h"

namespace lumora::core {

using concurrencykit::Task;

std::shared_ptr<SettingsViewModel> SettingsViewModel::make(std::string userId, Dependencies dependencies) {
    return std::make_shared<SettingsViewModel>(Private{}, std::move(userId), std::move(dependencies));
}

// Members initialise in declaration order, so the current character is copied out before the
// record holding it is moved from.
SettingsViewModel::SettingsViewModel(Private, std::string userId, Dependencies dependencies)
    : selectedCharacter_(dependencies.currentCharacter),
      userId_(std::move(userId)),
      dependencies_(std::move(dependencies)) {
    concurrencykit::assertMainThread();
}

std::optional<std::string> SettingsViewModel::appIconName(const InfoPlist& info) {
    const std::optional<std::vector<std::string>> files =
        info.stringList({"CFBundleIcons", "CFBundlePrimaryIcon", "CFBundleIconFiles"});
    // Calling back() on an empty list is undefined, so an empty list counts as no icon.
    if (!files || files->empty()) return std::nullopt;
    return files->back();
}

std::optional<std::string> SettingsViewModel::appIconName() const { return appIconName(InfoPlist::main()); }

void SettingsViewModel::assignFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    observers_.notify();
}

void SettingsViewModel::setSelectedCharacter(AnimationCharacter character) {
    // Compared before the move below, which replaces the old value.
    const bool changed = character != selectedCharacter_;
    selectedCharacter_ = std::move(character);
    if (changed) observers_.notify();
    if (dependencies_.onCharacterChanged) dependencies_.onCharacterChanged(selectedCharacter_);
}

// The parameters are taken by value so that the coroutine frame owns them: the model and the
// closure stay alive while the action is suspended.
Task<void> SettingsViewModel::runBusy(std::shared_ptr<SettingsViewModel> self, bool SettingsViewModel::*flag,
                                      std::function<Task<void>()> action, std::function<void()> onSuccess) {
    self->assignFlag(self.get()->*flag, true);
    try {
        co_await action();
    } catch (...) {
        // Lowered before rethrowing, so the screen is no longer busy when the caller sees the
        // error; onSuccess is skipped.
        self->assignFlag(self.get()->*flag, false);
        throw;
    }
    if (onSuccess) onSuccess();
    self->assignFlag(self.get()->*flag, false);
}

Task<void> SettingsViewModel::resetMemory() {
    return runBusy(shared_from_this(), &SettingsViewModel::isResettingMemory_, dependencies_.resetMemory, nullptr);
}

Task<void> SettingsViewModel::deleteAccount() {
    // Signed out before the busy flag drops, so the screen never shows a live account after a deletion.
    return runBusy(shared_from_this(), &SettingsViewModel::isDeletingAccount_, dependencies_.deleteAccount,
                   [logout = dependencies_.logout] {
                       if (logout) logout(AccountAnalytics::SignOutReason::accountDeleted);
                   });
}

void SettingsViewModel::logout() {
    if (dependencies_.logout) dependencies_.logout(AccountAnalytics::SignOutReason::settings);
}

}  // namespace lumora::core
