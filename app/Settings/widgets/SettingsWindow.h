#pragma once

// The settings window: a 200 px sidebar (the account header with its log-out
// menu, one row per visible category, the footer) beside a scrolling detail
// column titled after the selection and showing its pane, plus the
// character-load failure alert; and its scene, the single window "settings"
// (720 x 600) whose content reports the settings screen and refreshes the
// signed-in user at each showing. The window manager's title bar stays, so
// the content starts below it. Everything reads the one settings view model.

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Analytics/ScreenTrackingModifier.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/widgets/SettingsSidebarFooter.h"
#include "WindowManagement/AppWindows.h"

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace lumora::core {
class BackgroundSettings;
class ThemeSettings;
}  // namespace lumora::core
namespace lumora::ui {
class CharacterMusicSettingsModel;
class ConfirmationAlert;
}  // namespace lumora::ui
namespace lumora::platform {
class UserDefaults;
}

namespace lumora::settings {

class SettingsSidebarRow;
class SettingsSurface;

// What a pane is made with: the window's view model and the session's shared preference objects.
struct SettingsPaneContext {
    std::shared_ptr<SettingsViewModel> viewModel;
    std::shared_ptr<core::BackgroundSettings> backgroundSettings;
    std::shared_ptr<ui::CharacterMusicSettingsModel> characterMusicSettings;
    std::shared_ptr<core::ThemeSettings> themeSettings;
};
using SettingsPaneFactory = std::function<QWidget*(const SettingsPaneContext& context)>;

// The panes of the categories, one factory each. An empty factory shows the
// built-in pane: for preferences the account and updates rows; for companion
// nothing yet. The developer pane is always the built-in one.
struct SettingsPanes {
    SettingsPaneFactory preferences;
    SettingsPaneFactory companion;
};

struct SettingsViewOptions {
    SettingsPanes panes;
    SettingsSidebarFooter::Options footer;
    // Where the developer pane's user-defaults page reads; none: the standard store.
    std::shared_ptr<platform::UserDefaults> defaults;
};

// The detail column's title: the developer page's own name off its root, else the category's.
std::string settingsDetailTitle(SettingsCategory selection, DeveloperRoute route);

// The signed-in e-mail and a chevron; a click opens the one-item log-out menu.
class SettingsAccountHeader : public QAbstractButton {
public:
    explicit SettingsAccountHeader(std::shared_ptr<SettingsViewModel> viewModel, QWidget* parent = nullptr);
    QMenu* menu() const noexcept { return menu_; }
    // The e-mail as shown, cut at the end.
    QString shownEmail() const;
    QSize sizeHint() const override;
    // Runs the log-out item.
    void logOut();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<SettingsViewModel> viewModel_;
    QMenu* menu_;
};

class SettingsView : public QWidget {
public:
    SettingsView(SettingsPaneContext context, SettingsViewOptions options = {}, QWidget* parent = nullptr);
    ~SettingsView() override;

    QWidget* sidebar() const noexcept { return sidebar_; }
    SettingsAccountHeader* accountHeader() const noexcept { return header_; }
    const std::vector<std::pair<SettingsCategory, SettingsSidebarRow*>>& categoryRows() const noexcept { return rows_; }
    SettingsSidebarFooter* footer() const noexcept { return footer_; }
    QScrollArea* detail() const noexcept { return detail_; }
    QLabel* title() const noexcept { return title_; }
    QWidget* pane() const noexcept { return pane_; }
    ui::ConfirmationAlert* characterLoadFailureAlert() const noexcept { return alert_; }

    static constexpr int sidebarWidth = 200;
    static constexpr QSize minimumWindowSize{720, 534};

private:
    void refresh();
    void rebuildRows();
    void showPane();

    SettingsPaneContext context_;
    SettingsViewOptions options_;
    concurrencykit::ChangeObservers::Token observer_{};
    QWidget* sidebar_;
    SettingsAccountHeader* header_;
    QVBoxLayout* rowsLayout_;
    std::vector<std::pair<SettingsCategory, SettingsSidebarRow*>> rows_;
    std::vector<SettingsCategory> shownCategories_;
    SettingsSidebarFooter* footer_;
    QScrollArea* detail_;
    QVBoxLayout* detailLayout_;
    QLabel* title_;
    QWidget* pane_ = nullptr;
    std::optional<SettingsCategory> shownPane_;
    ui::ConfirmationAlert* alert_;
};

// The window's root: the settings screen when the surface and its
// coordinator exist, else only the background.
class SettingsWindowContent : public QWidget {
public:
    SettingsWindowContent(std::weak_ptr<SettingsSurface> surface, SettingsViewOptions options = {}, QWidget* parent = nullptr);
    // The settings screen over `context` (what the surface's coordinator gives).
    SettingsWindowContent(SettingsPaneContext context, SettingsViewOptions options = {}, QWidget* parent = nullptr);
    ~SettingsWindowContent() override;

    SettingsView* screen() const noexcept { return screen_; }
    const std::optional<analytics::ScreenTrackingModifier>& tracking() const noexcept { return tracking_; }
    // The running refresh of the signed-in user, if any.
    const std::optional<concurrencykit::TaskHandle<void>>& refreshTask() const noexcept { return refresh_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showScreen(SettingsPaneContext context, SettingsViewOptions options);

    SettingsView* screen_ = nullptr;
    std::shared_ptr<SettingsViewModel> viewModel_;
    std::optional<analytics::ScreenTrackingModifier> tracking_;
    std::optional<concurrencykit::TaskHandle<void>> refresh_;
};

// The single window "settings", titled by the application, 720 x 600.
windowmanagement::AppWindowFactory settingsScene(QString title, std::weak_ptr<SettingsSurface> surface,
                                                 SettingsViewOptions options = {});

}  // namespace lumora::settings
