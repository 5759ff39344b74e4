#pragma once

// What a view presented in a popover calls to dismiss it, and the
// environment key that carries it to the presented views.

#include <functional>

namespace lumora::uicomponents {

struct DismissPopoverAction {
    std::function<void()> handler;

    // Runs `handler` once; an empty handler does nothing.
    void operator()() const {
        if (handler) handler();
    }
};

// The environment key whose value is a DismissPopoverAction; by default an
// action that does nothing.
struct DismissPopoverKey {
    using Value = DismissPopoverAction;
    static Value defaultValue() { return DismissPopoverAction{[] {}}; }
};

}  // namespace lumora::uicomponents
