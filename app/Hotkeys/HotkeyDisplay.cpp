/*
 * Turns a hotkey binding into the parts a person reads, and those parts into one line of text. A
 * modifier alone gives a single part; a combination gives its modifiers in a fixed order, then its
 * key. The key is looked up among the glyph keys first, then in the fixed name tables, and last in
 * the keyboard layout. Nothing is kept between calls, so the result depends on the binding and the
 * layout passed in.
 */
#include "Hotkeys/HotkeyDisplay.h"

#include "EventMonitor/KeyboardLayout.h"
#include "Hotkeys/KeyCodes.h"

namespace lumora::hotkeys {
namespace hotkeydisplay {

using Glyph = HotkeyDisplayPart::Glyph;

struct KeyGlyph {
    int keyCode;
    Glyph glyph;
};

// Searched by displayParts before keyText is asked, so these keys read the same under every
// layout. Codes 36 and 76 share a glyph, and both read "Enter".
constexpr KeyGlyph kKeyGlyphs[] = {
    {49, Glyph::space},        {36, Glyph::return_},       {76, Glyph::return_},    {48, Glyph::tab},
    {53, Glyph::escape},       {51, Glyph::delete_},       {117, Glyph::deleteForward}, {123, Glyph::leftArrow},
    {124, Glyph::rightArrow},  {126, Glyph::upArrow},      {125, Glyph::downArrow},
};

struct KeyName {
    int keyCode;
    const char* text;
};

// Navigation keys and F1 to F20 show what a PC key cap prints; the Help
// position is Insert's.
constexpr KeyName kNamedKeys[] = {
    {119, "End"}, {115, "Home"}, {116, "PgUp"}, {121, "PgDn"}, {114, "Insert"},
};

constexpr KeyName kFunctionKeys[] = {
    {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},  {97, "F6"},  {98, "F7"},
    {100, "F8"},  {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
    {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},
};

// Keys that get no text: keyText stops at them before it asks the layout, so a combination on code
// 82 with control shows just "Ctrl".
constexpr int kKeypadKeys[] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92, 71, 65, 75, 81, 78, 67, 69};

}  // namespace hotkeydisplay

// What a PC keyboard prints on the key cap, as Linux desktops name the keys.
std::string symbol(HotkeyDisplayPart::Glyph glyph) {
    using G = HotkeyDisplayPart::Glyph;
    switch (glyph) {
        case G::command: return "Super";
        case G::option: return "Alt";
        case G::shift: return "Shift";
        case G::control: return "Ctrl";
        case G::fn: return "Fn";
        case G::return_: return "Enter";
        case G::space: return "Space";
        case G::escape: return "Esc";
        case G::tab: return "Tab";
        case G::delete_: return "Backspace";
        case G::deleteForward: return "Delete";
        case G::leftArrow: return "\u2190";
        case G::rightArrow: return "\u2192";
        case G::upArrow: return "\u2191";
        case G::downArrow: return "\u2193";
    }
    // Reached only by a value outside the enum. With no default case above, compilers can warn
    // when a new glyph lacks a text.
    return {};
}

std::string HotkeyDisplayPart::text() const {
    if (const auto* glyph = std::get_if<Glyph>(&value_)) return symbol(*glyph);
    return std::get<std::string>(value_);
}

// The fixed names come first and need no layout, so code 122 gives "F1" even when the layout is
// null. Other keys need both an X key code and a layout, otherwise there is no text. The glyph
// keys are not checked here; a caller that wants their symbols has to look them up first, as
// displayParts does.
std::optional<std::string> keyText(int macKeyCode, const eventmonitor::KeyboardLayout* layout) {
    for (const auto& named : hotkeydisplay::kNamedKeys) {
        if (named.keyCode == macKeyCode) return std::string(named.text);
    }
    for (const auto& named : hotkeydisplay::kFunctionKeys) {
        if (named.keyCode == macKeyCode) return std::string(named.text);
    }
    for (const auto keypad : hotkeydisplay::kKeypadKeys) {
        if (keypad == macKeyCode) return std::nullopt;
    }
    const auto key = xKeyCode(macKeyCode);
    if (!key || layout == nullptr) return std::nullopt;
    // Asked by the key's X code, so the same stored binding can show another character under
    // another layout.
    return layout->character(*key);
}

std::vector<HotkeyDisplayPart> displayParts(const HotkeyBinding& binding, const eventmonitor::KeyboardLayout* layout) {
    using G = HotkeyDisplayPart::Glyph;
    if (const auto* key = binding.modifierKey()) {
        // The one modifier key shown without a side.
        if (*key == ModifierKey::fn) return {HotkeyDisplayPart::glyph(G::fn)};
        const bool left = *key == ModifierKey::leftCommand || *key == ModifierKey::leftOption ||
                          *key == ModifierKey::leftShift || *key == ModifierKey::leftControl;
        // Control is the fallback here, and "Right " is the fallback for the side: rightOption
        // gives "Right Alt", but a modifier key added to the enum and not to these tests would
        // read "Right Ctrl".
        const G glyph = (*key == ModifierKey::leftCommand || *key == ModifierKey::rightCommand) ? G::command
                        : (*key == ModifierKey::leftOption || *key == ModifierKey::rightOption) ? G::option
                        : (*key == ModifierKey::leftShift || *key == ModifierKey::rightShift)   ? G::shift
                                                                                                : G::control;
        return {HotkeyDisplayPart::literal(std::string(left ? "Left " : "Right ") + symbol(glyph))};
    }
    // Dereferenced unchecked: a binding that is not a modifier key alone has to hold a
    // combination.
    const auto& combination = *binding.combination();
    const auto flags = combination.modifierFlags();
    std::vector<HotkeyDisplayPart> parts;
    // The order of these tests is the order shown, whatever order the keys were pressed in:
    // control and shift with code 49 give "Ctrl + Shift + Space".
    if ((flags & modifierflag::control) != 0) parts.push_back(HotkeyDisplayPart::glyph(G::control));
    if ((flags & modifierflag::option) != 0) parts.push_back(HotkeyDisplayPart::glyph(G::option));
    if ((flags & modifierflag::shift) != 0) parts.push_back(HotkeyDisplayPart::glyph(G::shift));
    if ((flags & modifierflag::command) != 0) parts.push_back(HotkeyDisplayPart::glyph(G::command));
    for (const auto& keyGlyph : hotkeydisplay::kKeyGlyphs) {
        if (keyGlyph.keyCode == combination.carbonKeyCode) {
            parts.push_back(HotkeyDisplayPart::glyph(keyGlyph.glyph));
            return parts;
        }
    }
    // A key without text is left out, so the parts may hold modifiers alone, or nothing if there
    // are none.
    if (auto text = keyText(combination.carbonKeyCode, layout)) parts.push_back(HotkeyDisplayPart::literal(*text));
    return parts;
}

std::string displayText(const HotkeyBinding& binding, const eventmonitor::KeyboardLayout* layout) {
    std::string text;
    for (const auto& part : displayParts(binding, layout)) {
        // Tests the text so far rather than the part's position, so no separator is written before
        // the first visible text; no parts give an empty string.
        if (!text.empty()) text += " + ";
        text += part.text();
    }
    return text;
}

}  // namespace lumora::hotkeys
