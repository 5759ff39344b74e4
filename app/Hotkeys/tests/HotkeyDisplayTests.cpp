#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "EventMonitor/KeyboardLayout.h"
#include "Hotkeys/HotkeyDisplay.h"

namespace lumora::hotkeys {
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
    ASSERT_NE(us, nullptr);
    ASSERT_NE(fr, nullptr);
    struct Case {
        const char* what;
        HotkeyBinding binding;
        const KeyboardLayout* layout;
        Parts parts;
    };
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
        {"End", combo(119, 256), us.get(), {glyph(G::command), literal("\u2198")}},
        {"Help", combo(114, 256), us.get(), {glyph(G::command), literal("?\u20DD")}},
        {"F1", combo(122, 0), us.get(), {literal("\uF704")}},
        {"F5", combo(96, 0), us.get(), {literal("\uF708")}},
        {"F20", combo(90, 0), us.get(), {literal("\uF717")}},
        {"without a layout a character key has no text", combo(12, 2048), nullptr, {glyph(G::option)}},
        {"a key code outside the table", combo(300, 256), us.get(), {glyph(G::command)}},
    };
    for (const auto& row : cases) EXPECT_EQ(displayParts(row.binding, row.layout), row.parts) << row.what;
}

TEST(HotkeyDisplayTests, aModifierAloneIsOneLiteral) {
    const std::pair<ModifierKey, Parts> cases[] = {
        {ModifierKey::leftOption, {literal("Left \u2325")}},
        {ModifierKey::rightCommand, {literal("Right \u2318")}},
        {ModifierKey::rightControl, {literal("Right \u2303")}},
        {ModifierKey::leftShift, {literal("Left \u21E7")}},
        {ModifierKey::leftControl, {literal("Left \u2303")}},
        {ModifierKey::rightShift, {literal("Right \u21E7")}},
        {ModifierKey::fn, {glyph(G::fn)}},
    };
    for (const auto& [key, parts] : cases) {
        EXPECT_EQ(displayParts(HotkeyBinding::modifierOnly(key), nullptr), parts) << rawValue(key);
    }
}

TEST(HotkeyDisplayTests, partTexts) {
    EXPECT_EQ(glyph(G::space).text(), "\U0010107A");
    EXPECT_EQ(literal("Q").text(), "Q");
    EXPECT_EQ(glyph(G::fn).text(), "fn");
    EXPECT_EQ(glyph(G::command).text(), "\u2318");
    EXPECT_EQ(glyph(G::escape).text(), "\u238B");
}

}  // namespace
