#pragma once

// Sets a new binding for one hotkey from the keys the user presses in our
// windows. While it records, the store's `isCapturing` is up, so no installed
// hotkey fires and the keys reach the recorder. The first acceptable press is
// stored and persisted; Escape cancels, and so does a window losing the
// focus. Only one recorder captures at a time. Main thread only.
//
// The window system's part (the local key monitor, the focus observer, the
// beep) is a RecorderHost; HotkeysWidgets has the Qt one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Token.h"
#include "Hotkeys/HotkeyBinding.h"

namespace lumora::hotkeys {

class HotkeyBindings;

// A key event of our windows, in the stored form's terms.
struct RecorderKeyEvent {
    enum class Kind { keyDown, flagsChanged };
    Kind kind = Kind::keyDown;
    // The virtual key code at the key's position; none for a key outside the table.
    std::optional<std::uint16_t> keyCode;
    // Window-system modifier flags after the event, with the side bits of the
    // modifier keys held (ModifierKey's deviceFlagMask).
    std::uint64_t modifierFlags = 0;
    // A function, arrow, navigation or editing key.
    bool isSpecialKey = false;
};

class RecorderHost {
public:
    virtual ~RecorderHost() = default;
    // Consumes the key-down events of our windows (and, when asked, the
    // modifier changes) and hands them to `handler` until the token is
    // released; none when the monitor cannot be made.
    virtual std::optional<concurrencykit::Token> addKeyMonitor(bool flagsChanged,
                                                               std::function<void(const RecorderKeyEvent&)> handler) = 0;
    // Calls `handler` when a window of ours loses the focus or the
    // application goes inactive.
    virtual concurrencykit::Token observeFocusLoss(std::function<void()> handler) = 0;
    virtual void beep() = 0;
};

class HotkeyRecorder : public std::enable_shared_from_this<HotkeyRecorder> {
public:
    static std::shared_ptr<HotkeyRecorder> make(HotkeyID id, std::shared_ptr<RecorderHost> host,
                                                std::shared_ptr<HotkeyBindings> bindings);
    // Stops first.
    ~HotkeyRecorder();
    HotkeyRecorder(const HotkeyRecorder&) = delete;
    HotkeyRecorder& operator=(const HotkeyRecorder&) = delete;

    const HotkeyID& id() const noexcept { return id_; }
    bool isRecording() const noexcept { return isRecording_; }
    // Told when `isRecording` changes.
    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }

    // Nothing while this or another recorder captures.
    void startRecording();
    // Ends without storing; at any time.
    void stopRecording();
    void toggleRecording();

private:
    HotkeyRecorder(HotkeyID id, std::shared_ptr<RecorderHost> host, std::shared_ptr<HotkeyBindings> bindings);
    void handle(const RecorderKeyEvent& event);
    void setRecording(bool recording);

    HotkeyID id_;
    std::shared_ptr<RecorderHost> host_;
    std::shared_ptr<HotkeyBindings> bindings_;
    bool isRecording_ = false;
    bool hasMonitor_ = false;
    std::optional<concurrencykit::Token> monitor_;
    std::optional<concurrencykit::Token> focusObserver_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::hotkeys
