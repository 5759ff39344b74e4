#pragma once

// The recorder's window-system side in a Qt application: an application event
// filter that takes the key presses of our windows (the native scan code is
// the X key code), with the presses and releases of modifier keys turned into
// flags-changed events whose side bits come from the keys held (X modifier
// state has no sides); focus loss is the focus window changing or the
// application going inactive; the beep is QApplication's. Main thread only.

#include <memory>

#include "Hotkeys/HotkeyRecorder.h"

class QKeyEvent;

namespace lumora::hotkeys {

class QtRecorderHost final : public RecorderHost {
public:
    QtRecorderHost();
    ~QtRecorderHost() override;

    std::optional<concurrencykit::Token> addKeyMonitor(bool flagsChanged,
                                                       std::function<void(const RecorderKeyEvent&)> handler) override;
    concurrencykit::Token observeFocusLoss(std::function<void()> handler) override;
    void beep() override;

    class Filter;

private:
    std::shared_ptr<Filter> filter_;
};

}  // namespace lumora::hotkeys
