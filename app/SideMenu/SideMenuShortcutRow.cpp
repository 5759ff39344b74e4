/*
 * Builds the hotkey shown beside a menu row by looking up the current binding and turning it into
 * display parts for the current keyboard layout. The talk key falls back to its default, while a
 * view mode without a usable binding gives no row at all.
 */
#include "SideMenu/SideMenuShortcutRow.h"

#include "Hotkeys/HotkeyBindings.h"
#include "SideMenu/SideMenuStrings.h"

namespace lumora::sidemenu {

std::vector<hotkeys::HotkeyDisplayPart> SideMenuShortcutRow::composerKeyParts(const hotkeys::HotkeyBindings& bindings) {
    const auto& id = hotkeys::HotkeyID::toggleComposer();
    const auto binding = bindings.binding(id).value_or(id.defaultBinding);
    return hotkeys::displayParts(binding, bindings.keyboardLayout().get());
}

SideMenuShortcutRow SideMenuShortcutRow::talk(const hotkeys::HotkeyBindings& bindings) {
    return {sideMenuText("side_menu__shortcut__hold").resolved(), composerKeyParts(bindings)};
}

std::optional<SideMenuShortcutRow> SideMenuShortcutRow::viewMode(windowmanagement::ViewMode mode,
                                                                 const hotkeys::HotkeyBindings& bindings) {
    const auto* id = windowmanagement::hotkeyID(mode);
    if (!id) return std::nullopt;
    const auto binding = bindings.binding(*id);
    if (!binding) return std::nullopt;
    auto parts = hotkeys::displayParts(*binding, bindings.keyboardLayout().get());
    // A binding that yields nothing to draw counts as none, so a returned view-mode row has at
    // least one part.
    if (parts.empty()) return std::nullopt;
    return SideMenuShortcutRow{std::nullopt, std::move(parts)};
}

}  // namespace lumora::sidemenu
