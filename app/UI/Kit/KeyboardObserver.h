#pragma once

// Whether an on-screen keyboard shows and how tall it is. The desktop has no
// on-screen keyboard, so nothing feeds it: it stays hidden at height 0.
// Main thread.

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::ui {

class KeyboardObserver {
public:
    bool isKeyboardVisible() const noexcept { return isKeyboardVisible_; }
    double keyboardHeight() const noexcept { return keyboardHeight_; }
    void update(bool isVisible, double height) {
        if (isVisible == isKeyboardVisible_ && height == keyboardHeight_) return;
        isKeyboardVisible_ = isVisible;
        keyboardHeight_ = height;
        observers_.notify();
    }
    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }

private:
    bool isKeyboardVisible_ = false;
    double keyboardHeight_ = 0;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::ui
