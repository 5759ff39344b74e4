#pragma once

// What a global hotkey is bound to, and the ids of the application's hotkeys.
// Key codes and modifier masks are those of the stored form (macOS virtual key
// codes, Carbon masks), kept as they are in the user defaults and analytics;
// KeyCodes.h maps them to the X server's keys.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace lumora::hotkeys {

// One side-specific modifier key (or fn), in the order keyCode lookups use.
enum class ModifierKey {
    leftCommand,
    rightCommand,
    leftOption,
    rightOption,
    leftShift,
    rightShift,
    leftControl,
    rightControl,
    fn,
};

inline constexpr ModifierKey kAllModifierKeys[] = {
    ModifierKey::leftCommand,  ModifierKey::rightCommand, ModifierKey::leftOption,
    ModifierKey::rightOption,  ModifierKey::leftShift,    ModifierKey::rightShift,
    ModifierKey::leftControl,  ModifierKey::rightControl, ModifierKey::fn,
};

// The raw value: the case name.
std::string_view rawValue(ModifierKey key) noexcept;
std::optional<ModifierKey> modifierKeyNamed(std::string_view rawValue) noexcept;
// The virtual key code a flags-changed event of the key carries.
std::uint16_t keyCode(ModifierKey key) noexcept;
// The bit of an event's modifier flags set while the key is down.
std::uint64_t deviceFlagMask(ModifierKey key) noexcept;
// The first key, in case order, with this key code.
std::optional<ModifierKey> modifierKeyForKeyCode(std::uint16_t keyCode) noexcept;

// Window-system modifier flags (device-independent bits).
namespace modifierflag {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t function = 0x800000;
}  // namespace modifierflag

// Carbon modifier masks.
namespace carbon {
inline constexpr int command = 256;
inline constexpr int shift = 512;
inline constexpr int option = 2048;
inline constexpr int control = 4096;
inline constexpr int function = 131072;
}  // namespace carbon

struct KeyCombination {
    int carbonKeyCode = 0;
    int carbonModifiers = 0;

    // From a key code and window-system modifier flags: Control, Option,
    // Shift, Command and Function kept, every other flag dropped.
    static KeyCombination fromFlags(int keyCode, std::uint64_t modifierFlags) noexcept;
    // The modifiers read back as window-system flags.
    std::uint64_t modifierFlags() const noexcept;

    bool operator==(const KeyCombination&) const = default;
};

void from_json(const nlohmann::json& json, KeyCombination& combination);

// A modifier key on its own, or a key combination.
class HotkeyBinding {
public:
    // For decoders, which fill it in; the value stands for nothing.
    HotkeyBinding() = default;
    static HotkeyBinding modifierOnly(ModifierKey key) { return HotkeyBinding(key); }
    static HotkeyBinding combo(KeyCombination combination) { return HotkeyBinding(combination); }

    const ModifierKey* modifierKey() const noexcept { return std::get_if<ModifierKey>(&value_); }
    const KeyCombination* combination() const noexcept { return std::get_if<KeyCombination>(&value_); }

    bool operator==(const HotkeyBinding&) const = default;

private:
    explicit HotkeyBinding(std::variant<ModifierKey, KeyCombination> value) : value_(value) {}
    std::variant<ModifierKey, KeyCombination> value_;
};

// {"modifierOnly":{"_0":"rightCommand"}} or
// {"combo":{"_0":{"carbonKeyCode":12,"carbonModifiers":2048}}}.
void to_json(nlohmann::json& json, const HotkeyBinding& binding);
// Throws platform::DecodingError; an object with other than exactly one known
// key fails with "Invalid number of keys found, expected one.".
void from_json(const nlohmann::json& json, HotkeyBinding& binding);

// A global hotkey: equal, and hashed, by its raw value alone.
struct HotkeyID {
    std::string rawValue;
    HotkeyBinding defaultBinding;
    bool allowsModifierOnly = false;
    bool allowsClear = false;
    // Where the desktop binds global shortcuts: the one this id is heard
    // through when it is not its own (a trial of the talk key is the talk key).
    const HotkeyID* desktopShortcutOf = nullptr;

    bool operator==(const HotkeyID& other) const noexcept { return rawValue == other.rawValue; }
    // The id the desktop binds for this one.
    const HotkeyID& desktopShortcut() const noexcept { return desktopShortcutOf ? *desktopShortcutOf : *this; }

    // The talk key. Its default on Linux is right Control held alone: many PC
    // keyboards have no right Super, and Super is the desktop's own key.
    static const HotkeyID& toggleComposer();
    static const HotkeyID& captureScreenshot();
    static const HotkeyID& viewModeScene();
    static const HotkeyID& viewModeTransparent();
    static const HotkeyID& viewModePip();
    static const HotkeyID& viewModeScreensaver();
};

}  // namespace lumora::hotkeys

template <>
struct std::hash<lumora::hotkeys::HotkeyID> {
    std::size_t operator()(const lumora::hotkeys::HotkeyID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
