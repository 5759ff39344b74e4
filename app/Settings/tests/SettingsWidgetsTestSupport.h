#pragma once

// Shared by the settings widget tests.

#include <QWidget>

#include <vector>

namespace lumora::settings::widgettest {

// The direct children of one kind (the kit's widgets carry no meta-object of
// their own, so findChildren cannot tell them apart).
template <class T>
std::vector<T*> childrenOf(QWidget& parent) {
    std::vector<T*> out;
    for (auto* child : parent.children()) {
        if (auto* each = dynamic_cast<T*>(child)) out.push_back(each);
    }
    return out;
}

}  // namespace lumora::settings::widgettest
