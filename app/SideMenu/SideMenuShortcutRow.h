#pragma once

// The hotkey shown beside a side-menu row: an optional prefix text and the
// binding's display parts, read from the process's hotkey store each time.

#include <optional>
#include <string>
#include <vector>

#include "Hotkeys/HotkeyDisplay.h"
#include "WindowManagement/ViewMode.h"

namespace lumora::hotkeys {
class HotkeyBindings;
}

namespace lumora::sidemenu {

struct SideMenuShortcutRow {
    std::optional<std::string> prefix;
    std::vector<hotkeys::HotkeyDisplayPart> parts;

    bool operator==(const SideMenuShortcutRow&) const = default;

    // The toggle-composer key, or its default when the user cleared it:
    // the talk and ask rows always show a key.
    static std::vector<hotkeys::HotkeyDisplayPart> composerKeyParts(const hotkeys::HotkeyBindings& bindings);
    // "Hold" and the toggle-composer key.
    static SideMenuShortcutRow talk(const hotkeys::HotkeyBindings& bindings);
    // The mode's hotkey without prefix; none for a mode without one or a
    // hotkey the user cleared (no fallback to its default).
    static std::optional<SideMenuShortcutRow> viewMode(windowmanagement::ViewMode mode,
                                                       const hotkeys::HotkeyBindings& bindings);
};

}  // namespace lumora::sidemenu
