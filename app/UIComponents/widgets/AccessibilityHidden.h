#pragma once

// Keeps decorative views and concealed content from assistive technology:
// a widget marked hidden, and everything inside it, reports itself invisible,
// which screen readers skip.

class QWidget;

namespace lumora::uicomponents {

void setAccessibilityHidden(QWidget* widget, bool hidden = true);
// Whether `widget` or one of its ancestors is marked hidden.
bool isAccessibilityHidden(const QWidget* widget);

}  // namespace lumora::uicomponents
