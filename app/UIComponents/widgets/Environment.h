#pragma once

// Environment values: a widget sets a value for itself and its descendants;
// a reader gets the value of the nearest ancestor (itself included) that set
// one for the key, else the key's default. A key is a type with `Value` and
// `static Value defaultValue()`.

#include <QWidget>

#include <any>
#include <typeindex>

#include "UIComponents/DismissPopover.h"

namespace lumora::uicomponents {

namespace environment_detail {
// The value `widget` itself set under `key`, or null.
const std::any* ownValue(const QWidget* widget, std::type_index key);
void setOwnValue(QWidget* widget, std::type_index key, std::any value);
}  // namespace environment_detail

// Whether the desktop asks for reduced motion (default off).
struct ReduceMotionKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};

template <typename Key>
typename Key::Value environmentValue(const QWidget* widget) {
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (const std::any* value = environment_detail::ownValue(at, std::type_index(typeid(Key)))) {
            return std::any_cast<typename Key::Value>(*value);
        }
    }
    return Key::defaultValue();
}

// Stores a copy for `widget` and its descendants; it lives as long as the widget.
template <typename Key>
void setEnvironmentValue(QWidget* widget, typename Key::Value value) {
    environment_detail::setOwnValue(widget, std::type_index(typeid(Key)), std::any(std::move(value)));
}

// The popover-dismiss action of the nearest container that set one; outside
// any, the action that does nothing.
inline DismissPopoverAction dismissPopover(const QWidget* widget) { return environmentValue<DismissPopoverKey>(widget); }
inline void setDismissPopover(QWidget* widget, DismissPopoverAction action) {
    setEnvironmentValue<DismissPopoverKey>(widget, std::move(action));
}

}  // namespace lumora::uicomponents
