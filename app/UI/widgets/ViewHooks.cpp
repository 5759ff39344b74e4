/*
 * Forwards to the component layer: the dismiss action is stored and read under the same
 * environment key, which is what links the setter to the reader, and the cursor goes to the cursor
 * modifier.
 */
#include "UI/widgets/ViewHooks.h"

#include "UIComponents/widgets/CursorModifier.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::ui {

uicomponents::DismissPopoverAction dismissPopover(const QWidget* widget) {
    return uicomponents::environmentValue<uicomponents::DismissPopoverKey>(widget);
}

void setDismissPopover(QWidget* widget, uicomponents::DismissPopoverAction action) {
    uicomponents::setEnvironmentValue<uicomponents::DismissPopoverKey>(widget, std::move(action));
}

void applyCursor(QWidget* widget, std::optional<QCursor> cursor) { uicomponents::CursorModifier::apply(widget, std::move(cursor)); }

}  // namespace lumora::ui
