#pragma once

// The row chrome every side-menu control shares: the shortcut pills beside a
// row, the row button with its hover highlight (held while the view-mode
// submenu opens or closes, when the panel changes size under the pointer),
// and the panel's shape. Rows paint their own labels, so pressing dims the
// whole row. Main thread only.

#include <QAbstractButton>
#include <QPainterPath>
#include <QVariantAnimation>

#include <functional>

#include "SideMenu/SideMenuShortcutRow.h"

namespace lumora::sidemenu {

namespace SideMenuChrome {
// The glass of the menu column and the submenu: a rounded rectangle of radius 16.
QPainterPath panelShape(const QRectF& rect);
// The row style for a row drawn by another owner (the diary header): the
// rows' hover highlight behind it, and a press that dims the whole row.
void paintRowBackground(QPainter& painter, const QRectF& rect, bool hovered, bool pressed);
}  // namespace SideMenuChrome

// The pills of one shortcut: the prefix text, then one key cap per part.
namespace SideMenuShortcutPills {
QSizeF size(const SideMenuShortcutRow& row);
// Right-aligned in `rect`, centred vertically.
void paint(QPainter& painter, const QRectF& rect, const SideMenuShortcutRow& row);
}  // namespace SideMenuShortcutPills

// The shape a highlight fills and whether it is drawn behind or over the content.
struct HoverHighlightStyle {
    enum class Shape { roundedRectangle, capsule };
    enum class Placement { background, overlay };
    Shape shape = Shape::roundedRectangle;
    double opacity = 0.06;
    Placement placement = Placement::background;
};

// A button that paints its own content, with the hover highlight that fades
// in and out over 0.12 s, the forced highlight, and a press that dims it.
// While `inTransition` answers true, pointer entries and exits are ignored.
class SideMenuButton : public QAbstractButton {
public:
    explicit SideMenuButton(HoverHighlightStyle style, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const noexcept { return forced_; }
    bool isHovering() const noexcept { return hovering_; }
    bool showsHighlight() const noexcept { return forced_ || hovering_; }
    void setTransitionSource(std::function<bool()> inTransition) { inTransition_ = std::move(inTransition); }
    // Pointer changes that were not ignored.
    std::function<void(bool inside)> onHoverChange;

protected:
    // The row's own drawing, in its whole rectangle.
    virtual void paintContent(QPainter& painter, const QRectF& rect) = 0;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QPainterPath highlightPath(const QRectF& rect) const;

private:
    void setHovering(bool hovering);
    void animateHighlight();

    HoverHighlightStyle style_;
    bool forced_ = false;
    bool hovering_ = false;
    double highlightLevel_ = 0;
    QVariantAnimation highlightAnimation_;
    std::function<bool()> inTransition_;
};

// A menu row: symbol, title, then the shortcut pills when they have a part.
class SideMenuRowButton : public SideMenuButton {
public:
    SideMenuRowButton(QString symbol, QString title, std::optional<SideMenuShortcutRow> shortcut, QWidget* parent = nullptr);
    void setShortcut(std::optional<SideMenuShortcutRow> shortcut);
    const std::optional<SideMenuShortcutRow>& shortcut() const noexcept { return shortcut_; }
    void setTitle(QString title);
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter, const QRectF& rect) override;

private:
    QString symbol_;
    std::optional<SideMenuShortcutRow> shortcut_;
};

}  // namespace lumora::sidemenu
