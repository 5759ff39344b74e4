#include "Lumora/AppCommands.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include "ConcurrencyKit/MainThread.h"
#include "Lumora/AppStrings.h"
#include "Lumora/MainMenuLocalizer.h"
#include "Settings/SettingsSurface.h"
#include "WindowManagement/AppWindows.h"
#include "WindowManagement/StatusItemSurface.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/widgets/QtStatusItem.h"

namespace lumora::app {

namespace wm = windowmanagement;

namespace appcommands {

bool matches(const QKeyEvent& key, int letter) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::ControlModifier && key.key() == letter;
}

}  // namespace appcommands

AppCommands::AppCommands(std::shared_ptr<wm::WindowCoordinator> coordinator, std::shared_ptr<wm::AppWindows> windows,
                         Actions actions)
    : coordinator_(std::move(coordinator)), windows_(std::move(windows)), actions_(std::move(actions)),
      menu_(std::make_unique<QMenu>()) {
    concurrencykit::assertMainThread();
    menu_->setObjectName("applicationMenu");
    settings_ = menu_->addAction(QString::fromStdString(settings::SettingsSurface::menuTitle()));
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setProperty(MainMenuLocalizer::selectorProperty, "showSettingsWindow:");
    connect(settings_, &QAction::triggered, this, [this] {
        if (windows_ && settings_->isEnabled()) windows_->open(wm::AppWindowID::settings);
    });
    if (actions_.checkForUpdates) {
        checkForUpdates_ = menu_->addAction(QString::fromStdString(appText("macos_menu__check_for_updates")));
        checkForUpdates_->setProperty(MainMenuLocalizer::selectorProperty, "checkForUpdates:");
        connect(checkForUpdates_, &QAction::triggered, this, [this] { actions_.checkForUpdates(); });
    }
    menu_->addSeparator();
    quit_ = menu_->addAction("Quit");
    quit_->setProperty(MainMenuLocalizer::selectorProperty, "terminate:");
    connect(quit_, &QAction::triggered, this, [this] {
        if (actions_.quit) actions_.quit();
    });
    MainMenuLocalizer::setMainMenu(menu_.get());
    if (coordinator_) {
        phaseToken_ = coordinator_->addObserver([this] { phaseChanged(); });
    }
    // Not acted on at first sight: only changes close windows.
    const auto kind = coordinator_ ? coordinator_->phase().kind() : wm::AppPhase::Kind::idle;
    signedOutOrPending_ = kind == wm::AppPhase::Kind::loggedOut || kind == wm::AppPhase::Kind::sessionPending;
    settings_->setEnabled(kind == wm::AppPhase::Kind::sessionActive);
    qApp->installEventFilter(this);
}

AppCommands::~AppCommands() {
    if (qApp) qApp->removeEventFilter(this);
    if (coordinator_ && phaseToken_) coordinator_->removeObserver(*phaseToken_);
    if (MainMenuLocalizer::mainMenu() == menu_.get()) MainMenuLocalizer::setMainMenu(nullptr);
}

bool AppCommands::attachToStatusItem() {
    const auto surface = coordinator_ ? coordinator_->surface<wm::StatusItemSurface>() : nullptr;
    auto* item = surface ? dynamic_cast<wm::QtStatusItem*>(surface->statusItem()) : nullptr;
    if (!item) return false;
    item->trayIcon().setContextMenu(menu_.get());
    return true;
}

void AppCommands::closeActiveWindow() {
    if (QWidget* window = QApplication::activeWindow()) window->close();
}

bool AppCommands::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches its window first and then the widgets in it: one look per press.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (appcommands::matches(key, Qt::Key_Comma)) {
        settings_->trigger();
        return true;
    }
    if (appcommands::matches(key, Qt::Key_W)) {
        closeActiveWindow();
        return true;
    }
    return false;
}

void AppCommands::phaseChanged() {
    const auto kind = coordinator_->phase().kind();
    settings_->setEnabled(kind == wm::AppPhase::Kind::sessionActive);
    const bool now = kind == wm::AppPhase::Kind::loggedOut || kind == wm::AppPhase::Kind::sessionPending;
    const bool turnedTrue = now && !signedOutOrPending_;
    signedOutOrPending_ = now;
    if (turnedTrue && windows_) {
        windows_->dismiss(wm::AppWindowID::settings);
        windows_->dismiss(wm::AppWindowID::diary);
    }
}

}  // namespace lumora::app
