#pragma once

// The one-time localisation of the application menu. X11 has no global menu
// bar, so the application menu is the status item's secondary-click menu;
// its actions carry the selector name of their command in the property
// "selector" ("terminate:" for Quit), and their titles come from the
// application's table once, after launching. Menus added later keep their
// titles. Main thread only.

#include <optional>
#include <string>
#include <string_view>

class QMenu;

namespace lumora::app {

struct MainMenuLocalizer {
    static constexpr const char* selectorProperty = "selector";

    // The menu that counts as the application's main menu (none: nothing
    // is localised). Held weakly.
    static void setMainMenu(QMenu* menu);
    static QMenu* mainMenu();

    // Queues `localize(mainMenu())` on the main loop, after the current turn.
    static void schedule();
    // The application name: the build's "CFBundleName", else the process's name.
    static std::string applicationName();
    static void localize(QMenu* menu);
    static void localizeItems(QMenu* menu, const std::string& appName);
    // The localised title of a selector's command; none for a selector of no entry.
    static std::optional<std::string> title(std::string_view selector, const std::string& appName);
};

}  // namespace lumora::app
