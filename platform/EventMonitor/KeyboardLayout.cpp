/*
 * Looks up what a key types without modifiers in an xkb keymap. Both public lookups start from
 * `levelOneSymbol`: one gives the symbol's xkb name, the other its upper-cased text. Each answers
 * with nothing when the key has no single usable symbol.
 */
#include "EventMonitor/KeyboardLayout.h"

#include <xkbcommon/xkbcommon.h>

namespace lumora::eventmonitor {

KeyboardLayout::KeyboardLayout(xkb_keymap* keymap, std::uint32_t group) : keymap_(keymap), group_(group) {}

KeyboardLayout::~KeyboardLayout() { xkb_keymap_unref(keymap_); }

std::shared_ptr<const KeyboardLayout> KeyboardLayout::fromNames(const std::string& layout, const std::string& variant) {
    // Keeps XKB_DEFAULT_* environment variables from changing the result.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (context == nullptr) return nullptr;
    const xkb_rule_names names{"evdev", "pc105", layout.c_str(), variant.empty() ? nullptr : variant.c_str(), nullptr};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // The keymap holds its own reference to the context.
    xkb_context_unref(context);
    if (keymap == nullptr) return nullptr;
    return std::make_shared<const KeyboardLayout>(keymap, 0);
}

std::optional<std::uint32_t> KeyboardLayout::levelOneSymbol(std::uint8_t xKeyCode) const {
    const xkb_keycode_t key = xKeyCode;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, key);
    if (layouts == 0) return std::nullopt;
    // A key with fewer groups than the keymap wraps, as the server does.
    const xkb_layout_index_t group = group_ % layouts;
    const xkb_keysym_t* symbols = nullptr;
    // Level 0 is the unshifted one; keys giving no symbol or several are refused.
    if (xkb_keymap_key_get_syms_by_level(keymap_, key, group, 0, &symbols) != 1) return std::nullopt;
    return symbols[0];
}

std::optional<std::string> KeyboardLayout::symbolName(std::uint8_t xKeyCode) const {
    const auto symbol = levelOneSymbol(xKeyCode);
    if (!symbol) return std::nullopt;
    char name[64] = {};
    if (xkb_keysym_get_name(*symbol, name, sizeof name) <= 0) return std::nullopt;
    return std::string(name);
}

std::optional<std::string> KeyboardLayout::character(std::uint8_t xKeyCode) const {
    const auto symbol = levelOneSymbol(xKeyCode);
    if (!symbol) return std::nullopt;
    const xkb_keysym_t upper = xkb_keysym_to_upper(*symbol);
    const std::uint32_t codePoint = xkb_keysym_to_utf32(upper);
    // Refuses control characters, and 0, which means the symbol has no character.
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) return std::nullopt;
    char text[8] = {};
    // The count includes the final NUL: "A" gives 2.
    if (xkb_keysym_to_utf8(upper, text, sizeof text) <= 1) return std::nullopt;
    return std::string(text);
}

}  // namespace lumora::eventmonitor
