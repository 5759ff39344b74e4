#pragma once

// Entry points over the kit's lower layer: the popover-dismiss action in the
// environment and the hover cursor.

#include <QCursor>

#include <optional>

#include "UIComponents/DismissPopover.h"

class QWidget;

namespace lumora::ui {

// The action of the nearest ancestor (or `widget` itself) that set one, else
// an action that does nothing.
uicomponents::DismissPopoverAction dismissPopover(const QWidget* widget);
// Stores a copy for `widget`'s subtree; does not call it.
void setDismissPopover(QWidget* widget, uicomponents::DismissPopoverAction action);

// Shows `cursor` while the pointer is over `widget`; none leaves it alone.
void applyCursor(QWidget* widget, std::optional<QCursor> cursor);

}  // namespace lumora::ui
