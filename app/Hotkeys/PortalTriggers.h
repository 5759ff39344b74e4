#pragma once

// A binding as the desktop's global shortcuts name their triggers: modifiers
// "CTRL", "ALT", "SHIFT" and "LOGO" joined by "+" with the key's xkb symbol
// name ("CTRL+SHIFT+space"); a modifier key alone is its own symbol
// ("Control_R"). The key is the one at the binding's position in the layout.

#include <string>

#include "Hotkeys/HotkeyBinding.h"

namespace lumora::eventmonitor {
class KeyboardLayout;
}

namespace lumora::hotkeys {

// Empty when the binding has no such name (fn, Function, a key without a
// symbol, no layout for a combination's key): the desktop then chooses.
std::string portalTrigger(const HotkeyBinding& binding, const eventmonitor::KeyboardLayout* layout);
// What the hotkey does, as the desktop lists it beside its trigger.
std::string portalDescription(const HotkeyID& id);

}  // namespace lumora::hotkeys
