/*
 * Checks the value types under the hotkey store without a window system or a stored file: modifier
 * keys, flag and mask conversion, the JSON forms, hotkey ids and the key code table. Most tests
 * walk a table of literal cases, and where a conversion runs both ways they also check the way
 * back. The literals pin numbers and texts that stored settings rely on, so a failing row can mean
 * that bindings already saved would read differently.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "Foundation/JSONCoding.h"
#include "Hotkeys/HotkeyBinding.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/KeyCodes.h"

namespace {

using namespace lumora::hotkeys;
using lumora::platform::DecodingError;
namespace xmodifier = lumora::eventmonitor::xmodifier;

using Stored = HotkeyBindings::Stored;

// Only a view: the string must outlive its use. A temporary made in the call, as from a literal,
// lasts until the full expression ends, which is long enough for decodeStored; keeping the span in
// a variable would leave it dangling.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HotkeyBindingTests, modifierKeysByKeyCode) {
    const std::pair<std::uint16_t, std::optional<ModifierKey>> cases[] = {
        {54, ModifierKey::rightCommand}, {55, ModifierKey::leftCommand}, {58, ModifierKey::leftOption},
        {61, ModifierKey::rightOption},  {56, ModifierKey::leftShift},   {60, ModifierKey::rightShift},
        {59, ModifierKey::leftControl},  {62, ModifierKey::rightControl}, {63, ModifierKey::fn},
        {57, std::nullopt},  // Caps Lock
        {0, std::nullopt},
    };
    for (const auto& [code, key] : cases) EXPECT_EQ(modifierKeyForKeyCode(code), key) << code;
    // Every modifier key must come back from both its stored name and its key code, so a key added
    // to kAllModifierKeys is covered without a new row.
    for (const auto key : kAllModifierKeys) {
        EXPECT_EQ(modifierKeyNamed(rawValue(key)), key);
        EXPECT_EQ(modifierKeyForKeyCode(keyCode(key)), key);
    }
    EXPECT_EQ(deviceFlagMask(ModifierKey::rightControl), 0x2000u);
    EXPECT_EQ(deviceFlagMask(ModifierKey::fn), 0x800000u);
}

TEST(HotkeyBindingTests, combinationsMapModifierFlagsBothWays) {
    struct Case {
        std::uint64_t flags;
        int carbon;
        std::uint64_t readBack;
    };
    // The last column differs from the first where fromFlags drops bits. In the mixed row only
    // 0x60000 counts, Control 0x40000 plus Shift 0x20000, so the Carbon mask is 4096 + 512 = 4608
    // and the flags read back as 0x60000.
    const Case cases[] = {
        {0x40000, 4096, 0x40000},
        {0x80000, 2048, 0x80000},
        {0x20000, 512, 0x20000},
        {0x100000, 256, 0x100000},
        {0x800000, 131072, 0x800000},
        // Caps Lock, side bits and the numeric-pad flag are dropped.
        {0x10000 | 0x2000 | 0x200000 | 0x60000, 4096 | 512, 0x60000},
        {0x1E0000, 256 | 512 | 2048 | 4096, 0x1E0000},
    };
    // The key code 12 is the same in each row, as only the modifiers are under test.
    for (const auto& row : cases) {
        const auto combination = KeyCombination::fromFlags(12, row.flags);
        EXPECT_EQ(combination.carbonModifiers, row.carbon) << std::hex << row.flags;
        EXPECT_EQ(combination.modifierFlags(), row.readBack) << std::hex << row.flags;
    }
}

TEST(HotkeyBindingTests, storedFormsDecodeAndEncode) {
    struct Case {
        const char* json;
        Stored value;
    };
    // Rows with the outer "binding" or "disabled" key decode at the first attempt; the bare ones
    // at the end need decodeStored's second attempt.
    const Case cases[] = {
        {R"({"binding":{"_0":{"modifierOnly":{"_0":"rightCommand"}}}})",
         Stored::of(HotkeyBinding::modifierOnly(ModifierKey::rightCommand))},
        {R"({"binding":{"_0":{"combo":{"_0":{"carbonKeyCode":12,"carbonModifiers":2048}}}}})",
         Stored::of(HotkeyBinding::combo({12, 2048}))},
        {R"({"disabled":{}})", Stored::disabled()},
        // Any key order and white space.
        {R"( { "binding" : { "_0" : { "combo" : { "_0" : { "carbonModifiers" : 256 , "carbonKeyCode" : 0 } } } } } )",
         Stored::of(HotkeyBinding::combo({0, 256}))},
        // The older form: a bare binding.
        {R"({"combo":{"_0":{"carbonKeyCode":0,"carbonModifiers":256}}})", Stored::of(HotkeyBinding::combo({0, 256}))},
        {R"({"modifierOnly":{"_0":"fn"}})", Stored::of(HotkeyBinding::modifierOnly(ModifierKey::fn))},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(HotkeyBindings::decodeStored(bytes(row.json)), row.value) << row.json;
        // What is written reads back the same.
        EXPECT_EQ(HotkeyBindings::decodeStored(bytes(HotkeyBindings::encodeStored(row.value))), row.value) << row.json;
    }
    // The exact text is pinned here, since a round trip would also pass if writer and reader
    // changed together.
    EXPECT_EQ(HotkeyBindings::encodeStored(Stored::disabled()), R"({"disabled":{}})");
}

// Each row breaks one rule: no key, two keys, an unknown name, a missing "_0", a number that is
// text, fractional or too large, a wrong JSON type, or text that is not JSON at all.
TEST(HotkeyBindingTests, badFormsFailToDecode) {
    const char* cases[] = {
        "{}",
        R"({"binding":{"_0":{"modifierOnly":{"_0":"rightCommand"}}},"disabled":{}})",
        R"({"combo":{"_0":{"carbonKeyCode":1,"carbonModifiers":2}},"modifierOnly":{"_0":"fn"}})",
        R"({"modifierOnly":{"_0":"middleCommand"}})",
        R"({"modifierOnly":{}})",
        R"({"combo":{"_0":{"carbonKeyCode":"12","carbonModifiers":2048}}})",
        R"({"combo":{"_0":{"carbonKeyCode":12.5,"carbonModifiers":2048}}})",
        R"({"combo":{"_0":{"carbonKeyCode":99999999999,"carbonModifiers":2048}}})",
        R"({"disabled":true})",
        R"({"binding":{}})",
        R"([])",
        R"("disabled")",
        "not json",
        "",
    };
    // The exception type matters: callers such as the fuzzer catch DecodingError alone, so any
    // other type would escape them.
    for (const auto* json : cases) {
        EXPECT_THROW(HotkeyBindings::decodeStored(bytes(json)), DecodingError) << json;
    }
    // The loop has already shown that "{}" throws; this reads the message. It comes from decoding
    // the bare binding, as decodeStored drops the error of its first attempt.
    try {
        HotkeyBindings::decodeStored(bytes("{}"));
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.detail(), "Invalid number of keys found, expected one.");
    }
}

// The two ids share a raw value and differ in all else. The second write must therefore land on
// the first entry, which needs the hash to ignore the other fields just as equality does. The
// built-in id then finds the value 2.
TEST(HotkeyBindingTests, idsAreEqualByRawValueAlone) {
    const HotkeyID a{"lumora-view-mode-pip", HotkeyBinding::combo({20, 4608}), false, true};
    const HotkeyID b{"lumora-view-mode-pip", HotkeyBinding::modifierOnly(ModifierKey::fn), true, false};
    EXPECT_EQ(a, b);
    std::unordered_map<HotkeyID, int> map;
    map[a] = 1;
    map[b] = 2;
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(HotkeyID::viewModePip()), 2);
}

TEST(HotkeyBindingTests, builtInIds) {
    struct Case {
        const HotkeyID& id;
        const char* rawValue;
        HotkeyBinding binding;
        bool modifierOnly;
        bool clear;
    };
    // The masks are sums: 2048 is Option, and 4608 is Control 4096 plus Shift 512. Key codes 18 to
    // 21 are the positions of the digits 1 to 4, so the scene view is Control+Shift+1.
    const Case cases[] = {
        // The Linux default of the talk key: right Control held alone.
        {HotkeyID::toggleComposer(), "lumora-toggle-composer", HotkeyBinding::modifierOnly(ModifierKey::rightControl),
         true, false},
        {HotkeyID::captureScreenshot(), "lumora-capture-screenshot", HotkeyBinding::combo({12, 2048}), false, false},
        {HotkeyID::viewModeScene(), "lumora-view-mode-scene", HotkeyBinding::combo({18, 4608}), false, true},
        {HotkeyID::viewModeTransparent(), "lumora-view-mode-transparent", HotkeyBinding::combo({19, 4608}), false, true},
        {HotkeyID::viewModePip(), "lumora-view-mode-pip", HotkeyBinding::combo({20, 4608}), false, true},
        {HotkeyID::viewModeScreensaver(), "lumora-view-mode-screensaver", HotkeyBinding::combo({21, 4608}), false, true},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(row.id.rawValue, row.rawValue);
        EXPECT_EQ(row.id.defaultBinding, row.binding) << row.rawValue;
        EXPECT_EQ(row.id.allowsModifierOnly, row.modifierOnly) << row.rawValue;
        EXPECT_EQ(row.id.allowsClear, row.clear) << row.rawValue;
    }
}

// The expected X code is the table's evdev code plus 8: macOS code 0 is evdev 30, hence 38. Code
// 52 has no row in the table, and -1 and 500 lie outside its range, so all three give none.
TEST(HotkeyBindingTests, keyCodesMapByPosition) {
    // X key codes of the evdev keymap.
    const std::pair<int, std::optional<int>> keys[] = {
        {12, 24},   // Q
        {0, 38},    // A (Q on AZERTY)
        {18, 10},   // 1
        {49, 65},   // space
        {53, 9},    // Escape
        {122, 67},  // F1
        {123, 113}, // left arrow
        {82, 90},   // keypad 0
        {52, std::nullopt},
        {-1, std::nullopt},
        {500, std::nullopt},
    };
    // Presence is compared first, so the dereference below is reached only by rows that expect a
    // code; those must also map back to the same macOS code.
    for (const auto& [mac, x] : keys) {
        EXPECT_EQ(xKeyCode(mac).has_value(), x.has_value()) << mac;
        if (x) {
            EXPECT_EQ(*xKeyCode(mac), *x) << mac;
            EXPECT_EQ(macKeyCode(static_cast<std::uint8_t>(*x)), mac) << mac;
        }
    }
    const std::pair<ModifierKey, std::optional<int>> sides[] = {
        {ModifierKey::leftCommand, 133}, {ModifierKey::rightCommand, 134}, {ModifierKey::leftOption, 64},
        {ModifierKey::rightOption, 108}, {ModifierKey::leftShift, 50},     {ModifierKey::rightShift, 62},
        {ModifierKey::leftControl, 37},  {ModifierKey::rightControl, 105}, {ModifierKey::fn, std::nullopt},
    };
    // The result is widened to an optional int so that it compares with the table's type while
    // none stays none.
    for (const auto& [key, x] : sides) {
        const auto mapped = xKeyCode(key);
        EXPECT_EQ(mapped ? std::optional<int>(*mapped) : std::nullopt, x) << rawValue(key);
    }
    // A mask of 0 gives a present value of 0, a key without modifiers, which is not the same as
    // none. Function makes the whole mask none, even beside Command: 256 | 131072 must not shrink
    // to Mod4 alone.
    const std::pair<int, std::optional<std::uint16_t>> masks[] = {
        {256, xmodifier::mod4},
        {2048, xmodifier::mod1},
        {4096, xmodifier::control},
        {512, xmodifier::shift},
        {4096 | 512, xmodifier::control | xmodifier::shift},
        {0, 0},
        {131072, std::nullopt},
        {256 | 131072, std::nullopt},
    };
    for (const auto& [carbonMask, x] : masks) EXPECT_EQ(xModifiers(carbonMask), x) << carbonMask;
}

}  // namespace
