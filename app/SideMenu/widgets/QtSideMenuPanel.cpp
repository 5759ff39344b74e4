#include "SideMenu/widgets/QtSideMenuPanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "SideMenu/widgets/SideMenuKeys.h"
#include "UI/widgets/FocusRing.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowManagement/widgets/Panels.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::sidemenu {

namespace qtsidemenupanel {

class GlassCut final : public QObject {
public:
    GlassCut(QWidget* panel, SideMenuView* view) : QObject(panel), panel_(panel), view_(view) { panel->installEventFilter(this); }
    void schedule() {
        if (scheduled_ || uicomponents::windowAlphaShows()) return;
        scheduled_ = true;
        QMetaObject::invokeMethod(this, [this] {
            scheduled_ = false;
            panel_->setMask(view_->shapeRegion());
        }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) schedule();
        return false;
    }

private:
    QWidget* panel_;
    SideMenuView* view_;
    bool scheduled_ = false;
};

}  // namespace qtsidemenupanel

QtSideMenuPanel::QtSideMenuPanel(const std::shared_ptr<SideMenuViewModel>& viewModel, SideMenuViewKit kit)
    : panel_(std::make_unique<windowmanagement::KeyablePanel>()) {
    panel_->setObjectName("sideMenuPanel");
    panel_->setWindowTitle("Lumora");
    view_ = new SideMenuView(viewModel, "SideMenu", QRect(), submenuHeightEstimate(), std::move(kit));
    windowmanagement::overlaypanel::setContent(view_, panel_.get());
    // The panel follows the view's size: the submenu widens it, closing it narrows it again.
    panel_->layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Without a compositor the clear parts would show black: the panel is cut
    // to its glass, again after each move and resize (the window's own corner
    // mask is reset then).
    auto* cutter = new qtsidemenupanel::GlassCut(panel_.get(), view_);
    view_->onLayout = [cutter] { cutter->schedule(); };
    panel_->adjustSize();
    cutter->schedule();
    new SideMenuKeys(panel_.get());
    new ui::FocusRing(panel_.get());
}

// The menu closes from its own controls' clicks (a row, a pill, a mode
// choice): the widgets go once those handlers have returned.
QtSideMenuPanel::~QtSideMenuPanel() {
    if (!panel_) return;
    giveBackFocus();
    panel_->hide();
    panel_.release()->deleteLater();
}

std::shared_ptr<windowsystem::ManagedWindow> QtSideMenuPanel::window() const { return panel_->managedWindow(); }

QWidget* QtSideMenuPanel::widget() const { return panel_.get(); }

void QtSideMenuPanel::makeKeyAndOrderFront() {
    if (QWidget* active = QApplication::activeWindow(); active && active != panel_.get()) returnTo_ = active;
    uicomponents::orderWindowFront(panel_.get());
    panel_->raise();
    panel_->activateWindow();
}

void QtSideMenuPanel::giveBackFocus() {
    // Asked for before the panel goes: a window manager left to fall back on
    // its own may hold the focus in a window of its own for a moment, and
    // the keys typed then are lost.
    if (panel_ && panel_->isActiveWindow() && returnTo_ && returnTo_->isVisible()) returnTo_->activateWindow();
    returnTo_.clear();
}

void QtSideMenuPanel::close() {
    uicomponents::stopWindowFade(panel_.get());
    giveBackFocus();
    panel_->hide();
    panel_->close();
}

std::function<std::unique_ptr<SideMenuPanel>(const std::shared_ptr<SideMenuViewModel>&)> qtSideMenuPanels(SideMenuViewKit kit) {
    return [kit](const std::shared_ptr<SideMenuViewModel>& viewModel) -> std::unique_ptr<SideMenuPanel> {
        return std::make_unique<QtSideMenuPanel>(viewModel, kit);
    };
}

ScreenList qtScreens() { return windowmanagement::currentScreens(); }

void MessageBoxSideMenuAlerts::activateApplication() {
    QWidget* window = window_ ? window_->window() : nullptr;
    if (window == nullptr) return;
    window->raise();
    window->activateWindow();
}

int MessageBoxSideMenuAlerts::runModal(const SideMenuAlert& alert) {
    QMessageBox box(window_ ? window_->window() : nullptr);
    box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QPushButton*> buttons;
    for (const auto& title : alert.buttons) buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    if (buttons.empty()) {
        box.setDefaultButton(box.addButton(QMessageBox::Ok));
    } else {
        box.setDefaultButton(buttons.front());
        box.setEscapeButton(buttons.back());
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return 0;
}

}  // namespace lumora::sidemenu
