/*
 * Translates hotkey bindings between their in-memory form, their JSON form and two sets of
 * modifier bits, and defines the application's hotkeys with their defaults. Two constant tables
 * drive the lookups: one row for each modifier key, and one pair for each modifier that a
 * combination keeps. The JSON readers report failure by throwing DecodingError, while lookups by
 * name or key code answer nullopt for an unknown value.
 */
#include "Hotkeys/HotkeyBinding.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::hotkeys {
namespace hotkeybinding {

struct ModifierKeyRow {
    ModifierKey key;
    std::string_view rawValue;
    std::uint16_t keyCode;
    std::uint64_t deviceFlagMask;
};

// Rows must stay in the order of the ModifierKey enumerators, because row indexes this table with
// the enumerator's number: rightOption is 3 and so reads the fourth row, key code 61. A new
// enumerator needs its row at the same position.
constexpr ModifierKeyRow kModifierKeys[] = {
    {ModifierKey::leftCommand, "leftCommand", 55, 0x8},   {ModifierKey::rightCommand, "rightCommand", 54, 0x10},
    {ModifierKey::leftOption, "leftOption", 58, 0x20},    {ModifierKey::rightOption, "rightOption", 61, 0x40},
    {ModifierKey::leftShift, "leftShift", 56, 0x2},       {ModifierKey::rightShift, "rightShift", 60, 0x4},
    {ModifierKey::leftControl, "leftControl", 59, 0x1},   {ModifierKey::rightControl, "rightControl", 62, 0x2000},
    {ModifierKey::fn, "fn", 63, 0x800000},
};

const ModifierKeyRow& row(ModifierKey key) noexcept { return kModifierKeys[static_cast<std::size_t>(key)]; }

struct FlagPair {
    std::uint64_t flag;
    int carbon;
};
// Caps Lock is absent on purpose of the conversion: a flag without a pair here is dropped by
// fromFlags and can never come back from modifierFlags.
constexpr FlagPair kFlags[] = {
    {modifierflag::control, carbon::control}, {modifierflag::option, carbon::option},
    {modifierflag::shift, carbon::shift},     {modifierflag::command, carbon::command},
    {modifierflag::function, carbon::function},
};

// Enumeration cases are objects with one key, the case name; keys that name
// no case are not counted, as the stored form's original reader did.
const nlohmann::json& onlyCase(const nlohmann::json& json, std::initializer_list<std::string_view> cases,
                               std::string& name) {
    if (!json.is_object()) platform::jsoncoding::throwTypeMismatch(json, "an object");
    const nlohmann::json* found = nullptr;
    std::size_t count = 0;
    // Looks for the known names instead of walking the object, so {"combo": ..., "x": 1} counts
    // one and is accepted, while an empty object counts none and one holding both cases counts
    // two. The returned reference points into json, which must outlive it.
    for (const auto caseName : cases) {
        if (auto it = json.find(caseName); it != json.end()) {
            ++count;
            found = &*it;
            name = caseName;
        }
    }
    if (count != 1) {
        throw platform::DecodingError(platform::DecodingError::Kind::typeMismatch, "",
                                      "Invalid number of keys found, expected one.");
    }
    return *found;
}

}  // namespace hotkeybinding

std::string_view rawValue(ModifierKey key) noexcept { return hotkeybinding::row(key).rawValue; }

// The match is exact, including case; text from storage that names no key gives nullopt.
std::optional<ModifierKey> modifierKeyNamed(std::string_view rawValue) noexcept {
    for (const auto& row : hotkeybinding::kModifierKeys) {
        if (row.rawValue == rawValue) return row.key;
    }
    return std::nullopt;
}

std::uint16_t keyCode(ModifierKey key) noexcept { return hotkeybinding::row(key).keyCode; }

std::uint64_t deviceFlagMask(ModifierKey key) noexcept { return hotkeybinding::row(key).deviceFlagMask; }

std::optional<ModifierKey> modifierKeyForKeyCode(std::uint16_t keyCode) noexcept {
    for (const auto& row : hotkeybinding::kModifierKeys) {
        if (row.keyCode == keyCode) return row.key;
    }
    return std::nullopt;
}

// Command and Shift with Caps Lock on arrive as 0x130000; the result is 256 | 512 = 768, with the
// Caps Lock bit gone. modifierFlags turns 768 back into 0x120000.
KeyCombination KeyCombination::fromFlags(int keyCode, std::uint64_t modifierFlags) noexcept {
    int modifiers = 0;
    for (const auto& pair : hotkeybinding::kFlags) {
        if ((modifierFlags & pair.flag) != 0) modifiers |= pair.carbon;
    }
    return {keyCode, modifiers};
}

std::uint64_t KeyCombination::modifierFlags() const noexcept {
    std::uint64_t flags = 0;
    for (const auto& pair : hotkeybinding::kFlags) {
        if ((carbonModifiers & pair.carbon) != 0) flags |= pair.flag;
    }
    return flags;
}

void from_json(const nlohmann::json& json, KeyCombination& combination) {
    combination.carbonKeyCode = platform::decodeField<int>(json, "carbonKeyCode");
    combination.carbonModifiers = platform::decodeField<int>(json, "carbonModifiers");
}

void to_json(nlohmann::json& json, const HotkeyBinding& binding) {
    if (const auto* key = binding.modifierKey()) {
        // The doubled braces make nlohmann::json build an object from a list of name and value
        // pairs; with one level fewer the result would be an array.
        json = {{"modifierOnly", {{"_0", std::string(rawValue(*key))}}}};
    } else {
        // The variant has just two alternatives, so combination() is not null once modifierKey()
        // was.
        const auto& combination = *binding.combination();
        json = {{"combo",
                 {{"_0", {{"carbonKeyCode", combination.carbonKeyCode}, {"carbonModifiers", combination.carbonModifiers}}}}}};
    }
}

void from_json(const nlohmann::json& json, HotkeyBinding& binding) {
    std::string name;
    // Called outside the try block because no single case is known yet when it fails; later errors
    // are nested under the case name.
    const auto& payload = hotkeybinding::onlyCase(json, {"modifierOnly", "combo"}, name);
    try {
        if (name == "modifierOnly") {
            const auto text = platform::decodeField<std::string>(payload, "_0");
            const auto key = modifierKeyNamed(text);
            if (!key) {
                throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "_0",
                                              "Cannot initialize ModifierKey from invalid String value " + text);
            }
            // The binding is assigned only once its payload has been decoded, so a failed read
            // leaves the caller's value as it was.
            binding = HotkeyBinding::modifierOnly(*key);
        } else {
            binding = HotkeyBinding::combo(platform::decodeField<KeyCombination>(payload, "_0"));
        }
    } catch (const platform::DecodingError& error) {
        throw error.nested(name);
    }
}

namespace hotkeybinding {

// The null last member makes each id its own desktop shortcut.
HotkeyID make(const char* rawValue, HotkeyBinding binding, bool allowsModifierOnly, bool allowsClear) {
    return HotkeyID{rawValue, binding, allowsModifierOnly, allowsClear, nullptr};
}

}  // namespace hotkeybinding

// The function-local static lives until the program ends, so the reference, or a desktopShortcutOf
// pointer to it, can be kept. The raw value is also part of the user defaults key; changing it
// would detach overrides already stored. This id may be a modifier alone but cannot be cleared.
const HotkeyID& HotkeyID::toggleComposer() {
    static const HotkeyID id = hotkeybinding::make(
        "lumora-toggle-composer", HotkeyBinding::modifierOnly(ModifierKey::rightControl), true, false);
    return id;
}

const HotkeyID& HotkeyID::captureScreenshot() {
    static const HotkeyID id =
        hotkeybinding::make("lumora-capture-screenshot", HotkeyBinding::combo({12, carbon::option}), false, false);
    return id;
}

// This and the three view modes below share the mask 4096 | 512 = 4608 and may be switched off,
// but not bound to a lone modifier.
const HotkeyID& HotkeyID::viewModeScene() {
    static const HotkeyID id = hotkeybinding::make("lumora-view-mode-scene",
                                                   HotkeyBinding::combo({18, carbon::control | carbon::shift}), false, true);
    return id;
}

const HotkeyID& HotkeyID::viewModeTransparent() {
    static const HotkeyID id = hotkeybinding::make(
        "lumora-view-mode-transparent", HotkeyBinding::combo({19, carbon::control | carbon::shift}), false, true);
    return id;
}

const HotkeyID& HotkeyID::viewModePip() {
    static const HotkeyID id = hotkeybinding::make("lumora-view-mode-pip",
                                                   HotkeyBinding::combo({20, carbon::control | carbon::shift}), false, true);
    return id;
}

const HotkeyID& HotkeyID::viewModeScreensaver() {
    static const HotkeyID id = hotkeybinding::make(
        "lumora-view-mode-screensaver", HotkeyBinding::combo({21, carbon::control | carbon::shift}), false, true);
    return id;
}

}  // namespace lumora::hotkeys
