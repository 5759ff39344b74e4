#pragma once

// Keeps the `ReduceMotionKey` environment value of a window's root widget in
// step with the desktop: set at once from the source's current value and again
// on each change, until the widget goes. Changes must arrive on the widget's
// thread (the main thread), as the portal's do.

#include <memory>

class QWidget;

namespace lumora::platform {
class AccessibilitySettings;
}

namespace lumora::uicomponents {

void followReduceMotion(QWidget* root, std::shared_ptr<platform::AccessibilitySettings> source);

}  // namespace lumora::uicomponents
