#pragma once

// The characters a keyboard layout gives its keys, as a hotkey's key is shown:
// the key's level-1 symbol (no modifiers) in the layout's current group,
// upper-cased. Built with xkbcommon from the X server's keymap or, for tests
// and tools, from layout names (the xkb-data rules, no server needed).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xkb_keymap;

namespace lumora::eventmonitor {

class KeyboardLayout {
public:
    // Takes over `keymap` (one reference); `group` is the current layout index.
    KeyboardLayout(xkb_keymap* keymap, std::uint32_t group);
    ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    // "us", "fr", "de(nodeadkeys)"…: the keymap the evdev rules build for the
    // layout (and variant); null when the rules do not know it.
    static std::shared_ptr<const KeyboardLayout> fromNames(const std::string& layout, const std::string& variant = {});

    // The UTF-8 text of the key's unshifted symbol in the current group,
    // upper-cased, when that is exactly one printable character.
    std::optional<std::string> character(std::uint8_t xKeyCode) const;
    // The xkb name of the key's unshifted symbol in the current group
    // ("a", "1", "space", "Return"), as desktop shortcut triggers name keys.
    std::optional<std::string> symbolName(std::uint8_t xKeyCode) const;

private:
    std::optional<std::uint32_t> levelOneSymbol(std::uint8_t xKeyCode) const;

    xkb_keymap* keymap_;
    std::uint32_t group_;
};

}  // namespace lumora::eventmonitor
