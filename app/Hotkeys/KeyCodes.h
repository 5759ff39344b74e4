#pragma once

// The stored form names keys by macOS virtual key code, which names a
// position on the keyboard; the X server names the same positions by evdev
// code + 8. One table maps the two, position for position, never by symbol,
// so a binding means the same physical keys on every layout. Carbon masks map
// to X modifiers: Command to Super (Mod4), Option to Alt (Mod1), Control and
// Shift to themselves. Function and fn have no X counterpart.

#include <cstdint>
#include <optional>

#include "EventMonitor/EventMonitor.h"
#include "Hotkeys/HotkeyBinding.h"

namespace lumora::hotkeys {

// The X key code at the position of a macOS virtual key code.
std::optional<eventmonitor::XKeyCode> xKeyCode(int macKeyCode) noexcept;
// The macOS virtual key code at the position of an X key code.
std::optional<std::uint16_t> macKeyCode(eventmonitor::XKeyCode xKeyCode) noexcept;
// The X modifiers of a Carbon mask; none when it holds Function.
std::optional<std::uint16_t> xModifiers(int carbonModifiers) noexcept;
// The X key code of a side-specific modifier key; none for fn. The right
// Option key is the right Alt key, also where the layout makes it AltGr.
std::optional<eventmonitor::XKeyCode> xKeyCode(ModifierKey key) noexcept;
// Keys the window system calls special: function keys, arrows, navigation
// and editing keys. A recorder takes them without modifiers.
bool isSpecialKey(std::uint16_t macKeyCode) noexcept;

}  // namespace lumora::hotkeys
