/*
 * Checks the trigger text that portalTrigger makes from a binding and a keyboard layout. A table
 * pairs each binding with a layout, or with none, and with the text expected; an empty text means
 * that the binding has no name to offer.
 */
#include <gtest/gtest.h>

#include <string>

#include "EventMonitor/KeyboardLayout.h"
#include "Hotkeys/PortalTriggers.h"

namespace lumora::hotkeys {
namespace {

TEST(PortalTriggersTests, bindingsAreNamedAsDesktopTriggersByPosition) {
    const auto us = eventmonitor::KeyboardLayout::fromNames("us");
    const auto fr = eventmonitor::KeyboardLayout::fromNames("fr");
    // The rows hold plain pointers into these two layouts, so both must have loaded before the
    // table is built.
    ASSERT_TRUE(us && fr);
    // A lone modifier is named without a layout, a combination is not: code 12 with Option gives
    // ALT+q for us, ALT+a for fr and nothing for null. The key is named as if unshifted, so 18
    // with Shift ends in 1. Modifiers come in a fixed order, whatever order they were or-ed in:
    // command | option reads ALT+LOGO.
    const struct {
        HotkeyBinding binding;
        const eventmonitor::KeyboardLayout* layout;
        std::string trigger;
    } cases[] = {
        {HotkeyBinding::modifierOnly(ModifierKey::rightControl), nullptr, "Control_R"},
        {HotkeyBinding::modifierOnly(ModifierKey::leftCommand), us.get(), "Super_L"},
        {HotkeyBinding::modifierOnly(ModifierKey::rightOption), us.get(), "Alt_R"},
        {HotkeyBinding::modifierOnly(ModifierKey::fn), us.get(), ""},
        {HotkeyBinding::combo({18, carbon::control | carbon::shift}), us.get(), "CTRL+SHIFT+1"},
        {HotkeyBinding::combo({12, carbon::option}), us.get(), "ALT+q"},
        // The key at that position in the layout in force.
        {HotkeyBinding::combo({12, carbon::option}), fr.get(), "ALT+a"},
        {HotkeyBinding::combo({49, carbon::control | carbon::shift}), us.get(), "CTRL+SHIFT+space"},
        {HotkeyBinding::combo({36, carbon::command | carbon::option}), us.get(), "ALT+LOGO+Return"},
        // No name the desktop would read: it chooses.
        {HotkeyBinding::combo({12, carbon::function}), us.get(), ""},
        {HotkeyBinding::combo({12, carbon::option}), nullptr, ""},
        {HotkeyBinding::combo({63, carbon::option}), us.get(), ""},
    };
    for (const auto& c : cases) {
        // Null for a combination, in which case the failure message shows the key code instead of
        // the modifier's name.
        const auto* key = c.binding.modifierKey();
        EXPECT_EQ(portalTrigger(c.binding, c.layout), c.trigger)
            << (key ? std::string(rawValue(*key)) : std::to_string(c.binding.combination()->carbonKeyCode));
    }
}

}  // namespace
}  // namespace lumora::hotkeys
