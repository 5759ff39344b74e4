#include "Hotkeys/HotkeyRecorder.h"

#include "ConcurrencyKit/MainThread.h"
#include "Hotkeys/HotkeyBindings.h"

namespace lumora::hotkeys {
namespace hotkeyrecorder {

constexpr std::uint16_t kEscape = 53;
// Flags at or above Shift: some modifier is still down.
constexpr std::uint64_t kAnyModifierHeld = 0x20000;
// Device-independent flags without Caps Lock, Shift and Function: what makes
// a character key a hotkey.
constexpr std::uint64_t kHotkeyModifiers = 0xFF7C0000;

}  // namespace hotkeyrecorder

HotkeyRecorder::HotkeyRecorder(HotkeyID id, std::shared_ptr<RecorderHost> host, std::shared_ptr<HotkeyBindings> bindings)
    : id_(std::move(id)), host_(std::move(host)), bindings_(std::move(bindings)) {
    concurrencykit::assertMainThread();
}

std::shared_ptr<HotkeyRecorder> HotkeyRecorder::make(HotkeyID id, std::shared_ptr<RecorderHost> host,
                                                     std::shared_ptr<HotkeyBindings> bindings) {
    return std::shared_ptr<HotkeyRecorder>(new HotkeyRecorder(std::move(id), std::move(host), std::move(bindings)));
}

HotkeyRecorder::~HotkeyRecorder() { stopRecording(); }

void HotkeyRecorder::setRecording(bool recording) {
    if (recording == isRecording_) return;
    isRecording_ = recording;
    observers_.notify();
}

void HotkeyRecorder::startRecording() {
    if (hasMonitor_ || isRecording_) return;
    if (bindings_->isCapturing()) return;
    setRecording(true);
    bindings_->setCapturing(true);
    std::weak_ptr<HotkeyRecorder> weak = weak_from_this();
    monitor_ = host_->addKeyMonitor(id_.allowsModifierOnly, [weak](const RecorderKeyEvent& event) {
        if (auto self = weak.lock()) self->handle(event);
    });
    hasMonitor_ = monitor_.has_value();
    focusObserver_ = host_->observeFocusLoss([weak] {
        if (auto self = weak.lock()) self->stopRecording();
    });
}

// Every stop hands the capture flag back, also one of a recorder that was not
// recording, so a flag left up by a lost recorder cannot keep hotkeys off.
void HotkeyRecorder::stopRecording() {
    setRecording(false);
    // Moved out first: releasing may run code that looks at the recorder.
    auto monitor = std::move(monitor_);
    monitor_.reset();
    hasMonitor_ = false;
    auto focusObserver = std::move(focusObserver_);
    focusObserver_.reset();
    bindings_->setCapturing(false);
}

void HotkeyRecorder::toggleRecording() {
    if (isRecording_) {
        stopRecording();
    } else {
        startRecording();
    }
}

void HotkeyRecorder::handle(const RecorderKeyEvent& event) {
    if (!isRecording_) return;
    using Kind = RecorderKeyEvent::Kind;
    if (event.kind == Kind::keyDown && event.keyCode == hotkeyrecorder::kEscape) {
        stopRecording();
        return;
    }
    if (event.kind == Kind::flagsChanged) {
        // The modifier whose coming up leaves no modifier down is the binding.
        if (!id_.allowsModifierOnly || event.modifierFlags >= hotkeyrecorder::kAnyModifierHeld || !event.keyCode) return;
        if (const auto key = modifierKeyForKeyCode(*event.keyCode)) {
            bindings_->setBinding(HotkeyBinding::modifierOnly(*key), id_);
            stopRecording();
        }
        return;
    }
    if ((event.modifierFlags & hotkeyrecorder::kHotkeyModifiers) == 0 && !event.isSpecialKey) {
        // A character key alone or with Shift only.
        host_->beep();
        return;
    }
    if (!event.keyCode) return;
    bindings_->setBinding(HotkeyBinding::combo(KeyCombination::fromFlags(*event.keyCode, event.modifierFlags)), id_);
    stopRecording();
}

}  // namespace lumora::hotkeys
