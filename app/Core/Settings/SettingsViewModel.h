#pragma once

// The state and actions behind an account-and-companion settings screen:
// the selected character, erasing its memory, deleting the account and
// signing out, with a busy flag per long operation and a flag per
// confirmation. Everything leaving the screen goes through the dependency
// record. Main thread only; observers are told of real changes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "Core/Analytics/AccountAnalytics.h"
#include "CoreBase/AnimationCharacter.h"

namespace lumora::core {

class InfoPlist;
// The messenger-link view model of one character; only held and handed on here.
class TelegramConnectionViewModel;

class SettingsViewModelType {
public:
    virtual ~SettingsViewModelType() = default;
    virtual const std::string& userId() const = 0;
    virtual std::optional<std::string> appIconName() const = 0;
    virtual bool isResettingMemory() const = 0;
    virtual bool isDeletingAccount() const = 0;
    virtual bool isDeleteAccountAlertPresented() const = 0;
    virtual void setDeleteAccountAlertPresented(bool presented) = 0;
    virtual bool isResetMemoryAlertPresented() const = 0;
    virtual void setResetMemoryAlertPresented(bool presented) = 0;
    virtual const AnimationCharacter& selectedCharacter() const = 0;
    virtual void setSelectedCharacter(AnimationCharacter character) = 0;
    virtual const std::vector<AnimationCharacter>& characters() const = 0;
    virtual const std::shared_ptr<TelegramConnectionViewModel>& telegramConnectionViewModel() const = 0;
    virtual concurrencykit::Task<void> resetMemory() = 0;
    virtual concurrencykit::Task<void> deleteAccount() = 0;
    virtual void logout() = 0;
};

class SettingsViewModel final : public SettingsViewModelType, public std::enable_shared_from_this<SettingsViewModel> {
    struct Private {};

public:
    struct Dependencies {
        AnimationCharacter currentCharacter;
        std::vector<AnimationCharacter> characters;
        std::function<void(AnimationCharacter)> onCharacterChanged;
        std::function<concurrencykit::Task<void>()> resetMemory;
        std::function<concurrencykit::Task<void>()> deleteAccount;
        std::function<void(AccountAnalytics::SignOutReason)> logout;
        std::shared_ptr<TelegramConnectionViewModel> telegramConnectionViewModel;
    };

    static std::shared_ptr<SettingsViewModel> make(std::string userId, Dependencies dependencies);
    SettingsViewModel(Private, std::string userId, Dependencies dependencies);

    const std::string& userId() const override { return userId_; }
    std::optional<std::string> appIconName() const override;
    // The last of the primary icon's files in `info`.
    static std::optional<std::string> appIconName(const InfoPlist& info);

    bool isResettingMemory() const override { return isResettingMemory_; }
    bool isDeletingAccount() const override { return isDeletingAccount_; }
    bool isDeleteAccountAlertPresented() const override { return isDeleteAccountAlertPresented_; }
    void setDeleteAccountAlertPresented(bool presented) override { assignFlag(isDeleteAccountAlertPresented_, presented); }
    bool isResetMemoryAlertPresented() const override { return isResetMemoryAlertPresented_; }
    void setResetMemoryAlertPresented(bool presented) override { assignFlag(isResetMemoryAlertPresented_, presented); }
    const AnimationCharacter& selectedCharacter() const override { return selectedCharacter_; }
    // Tells `onCharacterChanged` every time, also for the character already selected.
    void setSelectedCharacter(AnimationCharacter character) override;
    const std::vector<AnimationCharacter>& characters() const override { return dependencies_.characters; }
    const std::shared_ptr<TelegramConnectionViewModel>& telegramConnectionViewModel() const override {
        return dependencies_.telegramConnectionViewModel;
    }
    concurrencykit::Task<void> resetMemory() override;
    // Signs out with `accountDeleted` after a deletion; a failure leaves the user signed in.
    concurrencykit::Task<void> deleteAccount() override;
    // Signs out with `settings`.
    void logout() override;

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    void assignFlag(bool& flag, bool value);
    // Sets `flag` while `action` runs, whatever its outcome; `onSuccess` runs before the flag drops.
    static concurrencykit::Task<void> runBusy(std::shared_ptr<SettingsViewModel> self, bool SettingsViewModel::*flag,
                                              std::function<concurrencykit::Task<void>()> action,
                                              std::function<void()> onSuccess);

    bool isResettingMemory_ = false;
    bool isDeletingAccount_ = false;
    bool isDeleteAccountAlertPresented_ = false;
    bool isResetMemoryAlertPresented_ = false;
    AnimationCharacter selectedCharacter_;
    std::string userId_;
    Dependencies dependencies_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
