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

constexpr KeyGlyph kKeyGlyphs[] = {
    {49, Glyph::space},        {36, Glyph::return_},       {76, Glyph::return_},    {48, Glyph::tab},
    {53, Glyph::escape},       {51, Glyph::delete_},       {117, Glyph::deleteForward}, {123, Glyph::leftArrow},
    {124, Glyph::rightArrow},  {126, Glyph::upArrow},      {125, Glyph::downArrow},
};

struct KeyName {
    int keyCode;
    const char* text;
};

constexpr KeyName kNamedKeys[] = {
    {119, "\u2198"},  // End
    {115, "\u2196"},  // Home
    {116, "\u21DE"},  // Page Up
    {121, "\u21DF"},  // Page Down
    {114, "?\u20DD"}, // Help
};

// F1 to F20 show the function-key characters U+F704 to U+F717.
constexpr KeyName kFunctionKeys[] = {
    {122, "\uF704"},  // F1
    {120, "\uF705"},  // F2
    {99, "\uF706"},  // F3
    {118, "\uF707"},  // F4
    {96, "\uF708"},  // F5
    {97, "\uF709"},  // F6
    {98, "\uF70A"},  // F7
    {100, "\uF70B"},  // F8
    {101, "\uF70C"},  // F9
    {109, "\uF70D"},  // F10
    {103, "\uF70E"},  // F11
    {111, "\uF70F"},  // F12
    {105, "\uF710"},  // F13
    {107, "\uF711"},  // F14
    {113, "\uF712"},  // F15
    {106, "\uF713"},  // F16
    {64, "\uF714"},  // F17
    {79, "\uF715"},  // F18
    {80, "\uF716"},  // F19
    {90, "\uF717"},  // F20
};

constexpr int kKeypadKeys[] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92, 71, 65, 75, 81, 78, 67, 69};

}  // namespace hotkeydisplay

std::string symbol(HotkeyDisplayPart::Glyph glyph) {
    using G = HotkeyDisplayPart::Glyph;
    switch (glyph) {
        case G::command: return "\u2318";
        case G::option: return "\u2325";
        case G::shift: return "\u21E7";
        case G::control: return "\u2303";
        case G::fn: return "fn";
        case G::return_: return "\u23CE";
        case G::space: return "\U0010107A";
        case G::escape: return "\u238B";
        case G::tab: return "\u21E5";
        case G::delete_: return "\u232B";
        case G::deleteForward: return "\u2326";
        case G::leftArrow: return "\u2190";
        case G::rightArrow: return "\u2192";
        case G::upArrow: return "\u2191";
        case G::downArrow: return "\u2193";
    }
    return {};
}

std::string HotkeyDisplayPart::text() const {
    if (const auto* glyph = std::get_if<Glyph>(&value_)) return symbol(*glyph);
    return std::get<std::string>(value_);
}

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
    return layout->character(*key);
}

std::vector<HotkeyDisplayPart> displayParts(const HotkeyBinding& binding, const eventmonitor::KeyboardLayout* layout) {
    using G = HotkeyDisplayPart::Glyph;
    if (const auto* key = binding.modifierKey()) {
        if (*key == ModifierKey::fn) return {HotkeyDisplayPart::glyph(G::fn)};
        const bool left = *key == ModifierKey::leftCommand || *key == ModifierKey::leftOption ||
                          *key == ModifierKey::leftShift || *key == ModifierKey::leftControl;
        const G glyph = (*key == ModifierKey::leftCommand || *key == ModifierKey::rightCommand) ? G::command
                        : (*key == ModifierKey::leftOption || *key == ModifierKey::rightOption) ? G::option
                        : (*key == ModifierKey::leftShift || *key == ModifierKey::rightShift)   ? G::shift
                                                                                                : G::control;
        return {HotkeyDisplayPart::literal(std::string(left ? "Left " : "Right ") + symbol(glyph))};
    }
    const auto& combination = *binding.combination();
    const auto flags = combination.modifierFlags();
    std::vector<HotkeyDisplayPart> parts;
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
    if (auto text = keyText(combination.carbonKeyCode, layout)) parts.push_back(HotkeyDisplayPart::literal(*text));
    return parts;
}

std::string displayText(const HotkeyBinding& binding, const eventmonitor::KeyboardLayout* layout) {
    std::string text;
    for (const auto& part : displayParts(binding, layout)) {
        if (!text.empty()) text += " + ";
        text += part.text();
    }
    return text;
}

}  // namespace lumora::hotkeys
