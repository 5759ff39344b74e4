#pragma once

// The side menu: a small floating list of action rows (icon, title, optional
// key chips) that opens beside a control in a panel of its own, a key-taking
// child window of the control's window titled "excluded" (the window layer's
// dismiss monitor ignores it). It fades in when its binding turns true and
// out when a row is chosen, a click lands outside it, the binding turns false
// or the control goes away (SideMenuPresenter decides). Main thread only.

#include <QAbstractButton>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "UI/Kit/SideMenuPresenter.h"
#include "UIComponents/MetaImage.h"
#include "UIComponents/PanelPositionController.h"
#include "UIComponents/widgets/FloatingPanel.h"

namespace lumora::ui {

struct SideMenuItem {
    // A symbol of the kit's set, a named image (none: the application's own
    // image root), or a ready image.
    using Icon = std::variant<uicomponents::SystemSymbol, uicomponents::BundledImage, QImage>;

    std::string id;
    Icon icon;
    std::string title;
    std::optional<uicomponents::KeyBinding> keyBinding;
    bool isEnabled = true;
    std::function<void()> action;
};

class SideMenuItemRow final : public QAbstractButton {
public:
    explicit SideMenuItemRow(SideMenuItem item, QWidget* parent = nullptr);
    bool isHovered() const noexcept { return hovered_; }
    const SideMenuItem& item() const noexcept { return item_; }
    // The title as it is drawn at the row's width.
    QString shownTitle() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Where the title is drawn: between the icon and the key chips.
    QRectF titleFrame() const;
    SideMenuItem item_;
    bool hovered_ = false;
};

// The rows in order on the kit's container background (corner radius 16).
class SideMenuItemsContent final : public QWidget {
public:
    explicit SideMenuItemsContent(std::vector<SideMenuItem> items, QWidget* parent = nullptr);
    std::vector<SideMenuItemRow*> rows() const;
};

class SideMenuPanel final : public uicomponents::FloatingPanel {
public:
    SideMenuPanel();
};

// Placement and time of one side menu.
struct SideMenuOptions {
    uicomponents::PanelEdge edge = uicomponents::PanelEdge::bottom;
    uicomponents::EdgeAlignment alignment = uicomponents::EdgeAlignment::leading;
    std::shared_ptr<concurrencykit::Clock> clock;  // the system clock when none
};

// The menu of one control (owned by it): call `refresh()` after the owner
// changed the binding or the items, as a view is evaluated again.
class SideMenu final : public QObject {
public:
    SideMenu(QWidget* control, uicomponents::Binding<bool> isPresented, std::vector<SideMenuItem> items,
             SideMenuOptions options);
    ~SideMenu() override;
    void setItems(std::vector<SideMenuItem> items);
    void refresh();

    SideMenuPresenter& presenter() noexcept { return *presenter_; }
    // The panel shown now (none while closed or closing).
    SideMenuPanel* panel() const;

    struct Host;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    uicomponents::Binding<bool> isPresented_;
    std::shared_ptr<Host> host_;
    std::shared_ptr<SideMenuPresenter> presenter_;
};

SideMenu* sideMenu(QWidget* control, uicomponents::Binding<bool> isPresented, std::vector<SideMenuItem> items,
                   SideMenuOptions options = {});

}  // namespace lumora::ui
