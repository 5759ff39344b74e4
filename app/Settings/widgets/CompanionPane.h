#pragma once

// The companion pane: without a signed-in session with a character, only a
// sign-in note; otherwise the character row (avatar, the character menu, the
// memory reset), the seasonal theme banner when the character has a theme,
// and the connectors section with the messenger row. While a character
// switch runs the row and the banner are disabled; the connectors stay
// usable. Reports "settings:companion" while it is on screen.

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/ScreenTrackingModifier.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "CoreBase/AnimationCharacter.h"
#include "Settings/widgets/SettingsRowKit.h"

class QLabel;
class QVBoxLayout;

namespace lumora::core {
class CharacterStore;
class ThemeSettings;
}  // namespace lumora::core
namespace lumora::ui {
class CharacterAvatar;
class ThemeBanner;
}  // namespace lumora::ui
namespace lumora::windowmanagement {
class WindowCoordinator;
}

namespace lumora::settings {

class MemoryConnectorViewModel;
class MemoryResetControl;
class SettingsViewModel;
class TelegramConnectorView;

// The roster entry a row shows: the selected one, else the first, else none.
std::optional<core::AnimationCharacter> displayedCharacter(const std::vector<core::AnimationCharacter>& characters,
                                                           const std::optional<std::string>& selectedId);

// The character row: avatar and menu of the roster, the reset at its trailing edge.
class CompanionRow : public SettingsRow {
public:
    using OnSelect = std::function<void(const core::AnimationCharacter&)>;

    CompanionRow(std::string characterTitle, std::shared_ptr<MemoryConnectorViewModel> memoryViewModel, OnSelect onSelect,
                 QWidget* parent = nullptr);
    ~CompanionRow() override;

    // The roster and the selection as they stand now.
    void setRoster(std::vector<core::AnimationCharacter> characters, std::optional<std::string> selectedId);
    ui::CharacterAvatar* avatar() const noexcept { return avatar_; }
    SettingsMenuButton* menu() const noexcept { return menu_; }
    MemoryResetControl* reset() const noexcept { return reset_; }

private:
    void fill(QMenu& menu);

    std::vector<core::AnimationCharacter> characters_;
    std::optional<std::string> selectedId_;
    OnSelect onSelect_;
    bool isConfirmingReset_ = false;
    ui::CharacterAvatar* avatar_;
    SettingsMenuButton* menu_;
    MemoryResetControl* reset_;
};

class CompanionPane : public QWidget {
public:
    CompanionPane(std::shared_ptr<core::ThemeSettings> themes, std::shared_ptr<SettingsViewModel> viewModel,
                  QWidget* parent = nullptr);
    ~CompanionPane() override;

    // The sign-in note, shown without a session's character.
    QLabel* signInText() const noexcept { return signIn_; }
    SettingsCard* characterCard() const noexcept { return characterCard_; }
    CompanionRow* characterRow() const noexcept { return row_; }
    ui::ThemeBanner* themeBanner() const noexcept { return banner_; }
    QWidget* connectors() const noexcept { return connectors_; }
    TelegramConnectorView* messengerRow() const noexcept { return messenger_; }
    const analytics::ScreenTrackingModifier& tracking() const noexcept { return tracking_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void viewModelChanged();
    void rebuild();
    void clear();
    void rosterChanged();
    void rebuildBanner();
    void followReloading();
    bool isReloading() const;

    std::shared_ptr<core::ThemeSettings> themes_;
    std::shared_ptr<SettingsViewModel> viewModel_;
    QVBoxLayout* column_;
    QLabel* signIn_ = nullptr;
    SettingsCard* characterCard_ = nullptr;
    CompanionRow* row_ = nullptr;
    QWidget* bannerSlot_ = nullptr;
    ui::ThemeBanner* banner_ = nullptr;
    std::optional<std::string> bannerCharacter_;
    std::optional<bool> bannerOn_;
    QWidget* connectors_ = nullptr;
    TelegramConnectorView* messenger_ = nullptr;
    analytics::ScreenTrackingModifier tracking_;
    // What the shown form was built from.
    bool built_ = false;
    std::optional<std::string> builtCharacter_;
    const void* builtTelegram_ = nullptr;
    const void* builtMemory_ = nullptr;
    std::shared_ptr<core::CharacterStore> store_;
    std::weak_ptr<windowmanagement::WindowCoordinator> coordinator_;
    concurrencykit::ChangeObservers::Token observer_{};
    concurrencykit::ChangeObservers::Token storeObserver_{};
    concurrencykit::ChangeObservers::Token themesObserver_{};
    concurrencykit::ChangeObservers::Token coordinatorObserver_{};
};

}  // namespace lumora::settings
