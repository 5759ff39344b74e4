/*
 * Retitles a Qt menu from the application's text table, finding entries by the selector name
 * stored as a property on the action, not by their present text. setMainMenu remembers the menu,
 * and schedule queues a pass over it on the main executor. In a pass, localize first names the
 * top-level submenus by what they contain, then localizeItems walks the whole tree and sets the
 * single titles.
 */
#include "Lumora/MainMenuLocalizer.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

#include <array>
#include <set>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "Core/Config/InfoPlist.h"
#include "Lumora/AppStrings.h"

namespace lumora::app {

namespace mainmenulocalizer {

// The QPointer turns null when the menu is destroyed, so a pass queued earlier finds no menu
// instead of a dangling one.
QPointer<QMenu>& mainMenuSlot() {
    static QPointer<QMenu> menu;
    return menu;
}

// takesAppName marks the texts that are looked up with the application's name as an argument.
struct Entry {
    std::string_view selector;
    std::string_view key;
    bool takesAppName;
};
// Keep the size equal to the number of rows: spare places would be filled with entries whose
// selector is empty.
constexpr std::array<Entry, 13> entries{{
    {"hide:", "macos_menu__hide_app", true},
    {"hideOtherApplications:", "macos_menu__hide_others", false},
    {"unhideAllApplications:", "macos_menu__show_all", false},
    {"terminate:", "macos_menu__quit_app", true},
    {"undo:", "macos_menu__undo", false},
    {"redo:", "macos_menu__redo", false},
    {"cut:", "macos_menu__cut", false},
    {"copy:", "macos_menu__copy", false},
    {"paste:", "macos_menu__paste", false},
    {"delete:", "macos_menu__delete", false},
    {"selectAll:", "macos_menu__select_all", false},
    {"performMiniaturize:", "macos_menu__minimize", false},
    {"arrangeInFront:", "macos_menu__bring_all_to_front", false},
}};

std::optional<std::string> selectorOf(const QAction* action) {
    // An action that never had the property gives an invalid QVariant, which is kept apart from an
    // empty selector.
    const QVariant value = action->property(MainMenuLocalizer::selectorProperty);
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

}  // namespace mainmenulocalizer

void MainMenuLocalizer::setMainMenu(QMenu* menu) { mainmenulocalizer::mainMenuSlot() = menu; }

QMenu* MainMenuLocalizer::mainMenu() { return mainmenulocalizer::mainMenuSlot().data(); }

void MainMenuLocalizer::schedule() {
    // The menu is looked up when the job runs, so one set after schedule() is still used.
    concurrencykit::mainExecutor()->enqueue([] {
        if (QMenu* menu = mainMenu()) localize(menu);
    });
}

std::string MainMenuLocalizer::applicationName() {
    if (auto name = core::InfoPlist::main().string("CFBundleName"); name && !name->empty()) return *name;
    return QCoreApplication::applicationName().toStdString();
}

std::optional<std::string> MainMenuLocalizer::title(std::string_view selector, const std::string& appName) {
    for (const auto& entry : mainmenulocalizer::entries) {
        if (entry.selector != selector) continue;
        return entry.takesAppName ? appText(entry.key, appName) : appText(entry.key);
    }
    // An unknown selector has no title, and its item keeps the text it has.
    return std::nullopt;
}

void MainMenuLocalizer::localize(QMenu* menu) {
    if (!menu) return;
    const std::string appName = applicationName();
    for (QAction* item : menu->actions()) {
        QMenu* submenu = item->menu();
        if (!submenu) continue;
        std::set<std::string> selectors;
        for (const QAction* each : submenu->actions()) {
            if (auto selector = mainmenulocalizer::selectorOf(each)) selectors.insert(*selector);
        }
        std::optional<std::string> heading;
        // The first match decides: a submenu holding both "terminate:" and "undo:" gets the
        // application's name.
        if (selectors.contains("terminate:")) {
            heading = appName;
        } else if (selectors.contains("undo:")) {
            heading = appText("macos_menu__edit");
        } else if (selectors.contains("performMiniaturize:")) {
            heading = appText("macos_menu__window");
        }
        if (heading) {
            item->setText(QString::fromStdString(*heading));
            submenu->setTitle(QString::fromStdString(*heading));
        }
    }
    // Runs after the headings; a top-level item without a selector keeps the one just set, unless
    // it is the services menu.
    localizeItems(menu, appName);
}

void MainMenuLocalizer::localizeItems(QMenu* menu, const std::string& appName) {
    for (QAction* item : menu->actions()) {
        if (auto selector = mainmenulocalizer::selectorOf(item)) {
            if (auto localized = title(*selector, appName)) item->setText(QString::fromStdString(*localized));
        } else if (item->menu() && item->menu()->objectName() == "services") {
            item->setText(QString::fromStdString(appText("macos_menu__services")));
        }
        // Goes down for every item with a submenu, whether or not it was retitled itself.
        if (QMenu* submenu = item->menu()) localizeItems(submenu, appName);
    }
}

}  // namespace lumora::app
