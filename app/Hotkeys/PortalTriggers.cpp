/*
 * Turns a binding into trigger text and a hotkey id into a label. A lone modifier key goes through
 * a fixed name table, while a combination goes from its stored key code to an X key code and then
 * to the layout's symbol name. Empty text is the answer wherever a step has no result.
 */
#include "Hotkeys/PortalTriggers.h"

#include "EventMonitor/KeyboardLayout.h"
#include "Hotkeys/KeyCodes.h"

namespace lumora::hotkeys {
namespace {

const char* symbolName(ModifierKey key) {
    switch (key) {
        case ModifierKey::leftCommand: return "Super_L";
        case ModifierKey::rightCommand: return "Super_R";
        case ModifierKey::leftOption: return "Alt_L";
        case ModifierKey::rightOption: return "Alt_R";
        case ModifierKey::leftShift: return "Shift_L";
        case ModifierKey::rightShift: return "Shift_R";
        case ModifierKey::leftControl: return "Control_L";
        case ModifierKey::rightControl: return "Control_R";
        case ModifierKey::fn: return "";
    }
    // Reached only by a value outside the enumerators; it gets the same empty name as fn.
    return "";
}

}  // namespace

std::string portalTrigger(const HotkeyBinding& binding, const eventmonitor::KeyboardLayout* layout) {
    // Answered before the layout is looked at, so a lone modifier has a trigger even when the
    // layout is null.
    if (const auto* key = binding.modifierKey()) return symbolName(*key);
    const auto& combination = *binding.combination();
    if ((combination.carbonModifiers & carbon::function) != 0 || layout == nullptr) return {};
    const auto xKey = xKeyCode(combination.carbonKeyCode);
    if (!xKey) return {};
    // Looked up by position: stored code 12 is evdev 16, X key code 24, and the layout decides
    // which symbol sits there.
    const auto name = layout->symbolName(*xKey);
    if (!name) return {};
    std::string trigger;
    if ((combination.carbonModifiers & carbon::control) != 0) trigger += "CTRL+";
    if ((combination.carbonModifiers & carbon::option) != 0) trigger += "ALT+";
    if ((combination.carbonModifiers & carbon::shift) != 0) trigger += "SHIFT+";
    if ((combination.carbonModifiers & carbon::command) != 0) trigger += "LOGO+";
    return trigger + *name;
}

std::string portalDescription(const HotkeyID& id) {
    if (id == HotkeyID::toggleComposer()) return "Push to talk";
    if (id == HotkeyID::captureScreenshot()) return "Capture an area";
    if (id == HotkeyID::viewModeScene()) return "Scene view";
    if (id == HotkeyID::viewModeTransparent()) return "Overlay view";
    if (id == HotkeyID::viewModePip()) return "Portrait view";
    if (id == HotkeyID::viewModeScreensaver()) return "Screensaver view";
    // An id not listed above shows its raw value.
    return id.rawValue;
}

}  // namespace lumora::hotkeys
