/*
 * Writes the source's current reduce-motion value on the root widget, then writes it again and
 * repaints the root with all its descendants whenever the subscription reports a change.
 */
#include "UIComponents/widgets/ReduceMotion.h"

#include <QPointer>
#include <QWidget>

#include "Accessibility/AccessibilitySettings.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::uicomponents {

void followReduceMotion(QWidget* root, std::shared_ptr<platform::AccessibilitySettings> source) {
    setEnvironmentValue<ReduceMotionKey>(root, source->reduceMotion());
    // The source keeps the callback, so it holds a QPointer, which turns null with the widget,
    // rather than a raw pointer.
    QPointer<QWidget> guarded(root);
    const auto id = source->subscribe([guarded](bool reduce) {
        if (!guarded) return;
        setEnvironmentValue<ReduceMotionKey>(guarded, reduce);
        guarded->update();
        for (QWidget* child : guarded->findChildren<QWidget*>()) child->update();
    });
    // The source may outlive the window: stop listening when the widget goes.
    QObject::connect(root, &QObject::destroyed, [weak = std::weak_ptr(source), id] {
        if (auto source = weak.lock()) source->unsubscribe(id);
    });
}

}  // namespace lumora::uicomponents
