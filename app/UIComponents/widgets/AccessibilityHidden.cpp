/*
 * Hides widget subtrees from assistive technology by storing a mark as a dynamic property and
 * answering Qt's accessibility queries through a custom interface. Marking also discards
 * interfaces created earlier, so that the factory can supply its own on the next query.
 */
#include "UIComponents/widgets/AccessibilityHidden.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace lumora::uicomponents {
namespace accessibility_hidden {

constexpr const char* kProperty = "lumoraAccessibilityHidden";

// Asks the widget each time, so marking it later takes effect at once.
class HiddenAwareInterface final : public QAccessibleWidget {
public:
    explicit HiddenAwareInterface(QWidget* widget) : QAccessibleWidget(widget) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (isAccessibilityHidden(widget())) state.invisible = true;
        return state;
    }
};

// Returning null for other objects and unmarked widgets lets Qt go on to its remaining factories.
QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !isAccessibilityHidden(widget)) return nullptr;
    return new HiddenAwareInterface(widget);
}

}  // namespace accessibility_hidden

void setAccessibilityHidden(QWidget* widget, bool hidden) {
    static const bool installed = [] {
        QAccessible::installFactory(&accessibility_hidden::factory);
        return true;
    }();
    (void)installed;
    // Must precede the loop below, whose queries can run the factory, which reads this mark.
    widget->setProperty(accessibility_hidden::kProperty, hidden);
    // Interfaces made before the mark (a name set early, say) are made again.
    QList<QWidget*> affected = widget->findChildren<QWidget*>();
    // findChildren covers all descendants but not the widget itself.
    affected.prepend(widget);
    for (QWidget* each : affected) {
        QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(each);
        if (interface != nullptr && dynamic_cast<accessibility_hidden::HiddenAwareInterface*>(interface) == nullptr) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(interface));
        }
    }
}

bool isAccessibilityHidden(const QWidget* widget) {
    // An unset property reads as false, and a false mark doesn't override a hidden ancestor.
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (at->property(accessibility_hidden::kProperty).toBool()) return true;
    }
    return false;
}

}  // namespace lumora::uicomponents
