#pragma once

// The application's commands and titled windows over the window coordinator.
// X11 has no global menu bar: the application menu (Settings…, Check for
// Updates…, Quit) is the status item's secondary-click menu, and Ctrl+,
// (settings) and Ctrl+W (closes the active window) are application-wide
// shortcuts, which stay without a tray. Settings is enabled only while a
// session is active; each time the phase turns to signed out or pending,
// the settings and then the diary window close. Main thread only.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"

class QAction;
class QMenu;

namespace lumora::windowmanagement {
class AppWindows;
class WindowCoordinator;
}

namespace lumora::app {

class AppCommands final : public QObject {
public:
    struct Actions {
        // None: no "Check for Updates…".
        std::function<void()> checkForUpdates;
        // The delegate's deferred quit.
        std::function<void()> quit;
    };

    AppCommands(std::shared_ptr<windowmanagement::WindowCoordinator> coordinator,
                std::shared_ptr<windowmanagement::AppWindows> windows, Actions actions);
    ~AppCommands() override;

    // The tray's context menu, once the status item exists (after the
    // coordinator's start); false without a tray.
    bool attachToStatusItem();

    QMenu* menu() const noexcept { return menu_.get(); }
    QAction* settingsAction() const noexcept { return settings_; }
    QAction* checkForUpdatesAction() const noexcept { return checkForUpdates_; }
    QAction* quitAction() const noexcept { return quit_; }
    // What Ctrl+W does: closes the active window, if any.
    static void closeActiveWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void phaseChanged();

    std::shared_ptr<windowmanagement::WindowCoordinator> coordinator_;
    std::shared_ptr<windowmanagement::AppWindows> windows_;
    Actions actions_;
    std::unique_ptr<QMenu> menu_;
    QAction* settings_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* quit_ = nullptr;
    bool signedOutOrPending_ = false;
    std::optional<concurrencykit::ChangeObservers::Token> phaseToken_;
};

}  // namespace lumora::app
