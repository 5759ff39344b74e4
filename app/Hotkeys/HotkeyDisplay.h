#pragma once

// A binding as the user sees it: an ordered list of parts, each a glyph (drawn
// as a key cap) or a literal text. Pure: the layout in force is passed in.

#include <string>
#include <variant>
#include <vector>

#include "Hotkeys/HotkeyBinding.h"

namespace lumora::eventmonitor {
class KeyboardLayout;
}

namespace lumora::hotkeys {

class HotkeyDisplayPart {
public:
    enum class Glyph {
        command,
        option,
        shift,
        control,
        fn,
        return_,
        space,
        escape,
        tab,
        delete_,
        deleteForward,
        leftArrow,
        rightArrow,
        upArrow,
        downArrow,
    };

    static HotkeyDisplayPart glyph(Glyph glyph) { return HotkeyDisplayPart(glyph); }
    static HotkeyDisplayPart literal(std::string text) { return HotkeyDisplayPart(std::move(text)); }

    const Glyph* glyphValue() const noexcept { return std::get_if<Glyph>(&value_); }
    // The literal's text, or the glyph's symbol.
    std::string text() const;

    bool operator==(const HotkeyDisplayPart&) const = default;

private:
    explicit HotkeyDisplayPart(std::variant<Glyph, std::string> value) : value_(std::move(value)) {}
    std::variant<Glyph, std::string> value_;
};

// The text of a glyph as a PC key cap prints it: "Ctrl", "Alt", "Shift",
// "Super", "Enter", "Esc" …; the arrows are their arrow characters.
std::string symbol(HotkeyDisplayPart::Glyph glyph);

// Modifier glyphs in the order Control, Option, Shift, Command (Function is
// never shown), then the key: its glyph, or its text (upper-cased; the
// layout's character for keys outside the fixed tables; none without a
// layout); a key without text adds no part. A modifier alone is one literal
// ("Right Ctrl"), fn its glyph.
std::vector<HotkeyDisplayPart> displayParts(const HotkeyBinding& binding, const eventmonitor::KeyboardLayout* layout);

// The parts' texts joined with " + " ("Ctrl + Shift + 1"; one part alone has no separator).
std::string displayText(const HotkeyBinding& binding, const eventmonitor::KeyboardLayout* layout);

// The text of a key outside the glyph table, as the display shows it.
std::optional<std::string> keyText(int macKeyCode, const eventmonitor::KeyboardLayout* layout);

}  // namespace lumora::hotkeys
