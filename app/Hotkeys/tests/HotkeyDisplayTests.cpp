/*
 * Checks how a binding is turned into something to show, first as a list of parts, each a glyph or
 * a literal, and then as one text joined with " + ". Bindings hold key positions and modifier
 * flags, so the letter shown comes from the keyboard layout passed in. The tables run the same
 * positions through several layouts, and also cover keys without text and calls without a layout.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "EventMonitor/KeyboardLayout.h"
#include "Hotkeys/HotkeyDisplay.h"

namespace lumora::hotkeys {
// GoogleTest finds this by the argument's namespace, so it has to stand in the same namespace as
// the part. The prefix tells a glyph from a literal whose text is the same.
inline void PrintTo(const HotkeyDisplayPart& part, std::ostream* out) {
    *out << (part.glyphValue() ? "glyph " : "literal ") << part.text();
}
}  // namespace lumora::hotkeys

namespace {

using namespace lumora::hotkeys;
using lumora::eventmonitor::KeyboardLayout;
using G = HotkeyDisplayPart::Glyph;
using Parts = std::vector<HotkeyDisplayPart>;

HotkeyDisplayPart glyph(G g) { return HotkeyDisplayPart::glyph(g); }
HotkeyDisplayPart literal(const char* text) { return HotkeyDisplayPart::literal(text); }
HotkeyBinding combo(int key, int modifiers) { return HotkeyBinding::combo({key, modifiers}); }

TEST(HotkeyDisplayTests, combinationsShowModifiersInFixedOrderThenTheKey) {
    const auto us = KeyboardLayout::fromNames("us");
    const auto fr = KeyboardLayout::fromNames("fr");
    // A null layout is a valid argument that merely drops character keys. A layout that failed to
    // load is therefore stopped here, and does not show up as puzzling row failures.
    ASSERT_NE(us, nullptr);
    ASSERT_NE(fr, nullptr);
    struct Case {
        const char* what;
        HotkeyBinding binding;
        const KeyboardLayout* layout;
        Parts parts;
    };
    // The flags are 256 command, 512 shift, 2048 option and 4096 control, so 4608 is control plus
    // shift. Parts come in the order control, option, shift, command, then the key. A key without
    // text, such as code 300 or keypad 5, adds no part, and the modifiers remain.
    const Case cases[] = {
        {"Option-Q", combo(12, 2048), us.get(), {glyph(G::option), literal("Q")}},
        {"Control-Shift-1", combo(18, 4608), us.get(), {glyph(G::control), glyph(G::shift), literal("1")}},
        {"all four with the left arrow", combo(123, 256 | 512 | 2048 | 4096), us.get(),
         {glyph(G::control), glyph(G::option), glyph(G::shift), glyph(G::command), glyph(G::leftArrow)}},
        {"keypad 5 has no text", combo(87, 256), us.get(), {glyph(G::command)}},
        {"AZERTY: the A position shows Q", combo(0, 256), fr.get(), {glyph(G::command), literal("Q")}},
        {"AZERTY: the 1 position", combo(18, 4096), fr.get(), {glyph(G::control), literal("&")}},
        {"Function is never shown", combo(12, 2048 | 131072), us.get(), {glyph(G::option), literal("Q")}},
        {"space", combo(49, 4096), us.get(), {glyph(G::control), glyph(G::space)}},
        {"keypad Enter", combo(76, 256), us.get(), {glyph(G::command), glyph(G::return_)}},
        {"forward delete", combo(117, 0), us.get(), {glyph(G::deleteForward)}},
        {"End", combo(119, 256), us.get(), {glyph(G::command), literal("End")}},
        {"the Help position is Insert", combo(114, 256), us.get(), {glyph(G::command), literal("Insert")}},
        {"F1", combo(122, 0), us.get(), {literal("F1")}},
        {"F5", combo(96, 0), us.get(), {literal("F5")}},
        {"F20", combo(90, 0), us.get(), {literal("F20")}},
        {"without a layout a character key has no text", combo(12, 2048), nullptr, {glyph(G::option)}},
        {"a key code outside the table", combo(300, 256), us.get(), {glyph(G::command)}},
    };
    for (const auto& row : cases) EXPECT_EQ(displayParts(row.binding, row.layout), row.parts) << row.what;
}

TEST(HotkeyDisplayTests, aModifierAloneIsOneLiteral) {
    // Six of the seven are literals that name the side, and fn is a glyph.
    const std::pair<ModifierKey, Parts> cases[] = {
        {ModifierKey::leftOption, {literal("Left Alt")}},
        {ModifierKey::rightCommand, {literal("Right Super")}},
        {ModifierKey::rightControl, {literal("Right Ctrl")}},
        {ModifierKey::leftShift, {literal("Left Shift")}},
        {ModifierKey::leftControl, {literal("Left Ctrl")}},
        {ModifierKey::rightShift, {literal("Right Shift")}},
        {ModifierKey::fn, {glyph(G::fn)}},
    };
    for (const auto& [key, parts] : cases) {
        // No layout is needed, because a lone modifier's name does not depend on one.
        EXPECT_EQ(displayParts(HotkeyBinding::modifierOnly(key), nullptr), parts) << rawValue(key);
    }
}

// What a person reads: PC key-cap names joined with " + ", never a glyph of
// another platform's keyboard.
TEST(HotkeyDisplayTests, bindingsAreShownWithPcKeyCapNames) {
    const auto us = KeyboardLayout::fromNames("us");
    const auto fr = KeyboardLayout::fromNames("fr");
    const auto de = KeyboardLayout::fromNames("de");
    ASSERT_TRUE(us && fr && de);
    struct Case {
        HotkeyBinding binding;
        const KeyboardLayout* layout;
        const char* shown;
    };
    // Position 12 is Q on the us layout and A on the French one, and position 6 is Y on the German
    // one. Shift does not alter the character: French position 18 with Shift is still "&". Keypad
    // 5 has no text, so the last row is "Ctrl" with no " + " left hanging.
    const Case cases[] = {
        {HotkeyBinding::modifierOnly(ModifierKey::rightControl), us.get(), "Right Ctrl"},
        {HotkeyBinding::modifierOnly(ModifierKey::leftOption), us.get(), "Left Alt"},
        {HotkeyBinding::modifierOnly(ModifierKey::fn), us.get(), "Fn"},
        {combo(12, 2048), us.get(), "Alt + Q"},
        {combo(12, 2048), fr.get(), "Alt + A"},
        {combo(0, 256), fr.get(), "Super + Q"},
        {combo(6, 4096 | 512), de.get(), "Ctrl + Shift + Y"},
        {combo(18, 4608), us.get(), "Ctrl + Shift + 1"},
        {combo(18, 4608), fr.get(), "Ctrl + Shift + &"},
        {combo(123, 256 | 512 | 2048 | 4096), us.get(), "Ctrl + Alt + Shift + Super + \u2190"},
        {combo(49, 4096), us.get(), "Ctrl + Space"},
        {combo(36, 256), us.get(), "Super + Enter"},
        {combo(53, 2048), us.get(), "Alt + Esc"},
        {combo(48, 2048), us.get(), "Alt + Tab"},
        {combo(51, 4096), us.get(), "Ctrl + Backspace"},
        {combo(117, 4096), us.get(), "Ctrl + Delete"},
        {combo(116, 512), us.get(), "Shift + PgUp"},
        {combo(111, 0), us.get(), "F12"},
        {combo(87, 4096), us.get(), "Ctrl"},
    };
    for (const auto& row : cases) EXPECT_EQ(displayText(row.binding, row.layout), row.shown) << row.shown;
}

TEST(HotkeyDisplayTests, partTexts) {
    // Two names are easily swapped: delete_ is the key that erases backwards, shown as Backspace,
    // and deleteForward is the one shown as Delete.
    const std::pair<G, const char*> caps[] = {
        {G::command, "Super"}, {G::option, "Alt"},       {G::shift, "Shift"},          {G::control, "Ctrl"},
        {G::fn, "Fn"},         {G::return_, "Enter"},    {G::space, "Space"},          {G::escape, "Esc"},
        {G::tab, "Tab"},       {G::delete_, "Backspace"}, {G::deleteForward, "Delete"}, {G::leftArrow, "\u2190"},
        {G::rightArrow, "\u2192"}, {G::upArrow, "\u2191"}, {G::downArrow, "\u2193"},
    };
    for (const auto& [g, text] : caps) EXPECT_EQ(glyph(g).text(), text);
    EXPECT_EQ(literal("Q").text(), "Q");
}

}  // namespace
