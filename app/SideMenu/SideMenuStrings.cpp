/*
 * Supplies the side menu's texts as a key paired with this module's string table, and ends the
 * process when that table is absent.
 */
#include "SideMenu/SideMenuStrings.h"

#include <cstdio>
#include <cstdlib>

namespace lumora::sidemenu {

namespace sidemenustrings {

// No bundle is installed: the compiled-in table is the one candidate.
const core::StringTable& moduleTable() {
    // Checked on the first call only; later calls return the same reference.
    static const core::StringTable& table = requireStringTable(&stringTable());
    return table;
}

}  // namespace sidemenustrings

const core::StringTable& requireStringTable(const core::StringTable* table) {
    if (!table) {
        std::fputs("unable to find bundle named ZuzerIdavuvad_SideMenu\n", stderr);
        std::abort();
    }
    return *table;
}

core::LocalizedText sideMenuText(std::string_view key) {
    return core::LocalizedText{std::string(key), &sidemenustrings::moduleTable(), {}};
}

core::LocalizedText telegramSubtitle(std::string characterName) {
    // The name travels as an argument beside the key, not merged into the text here.
    return core::LocalizedText{"side_menu__telegram__subtitle", &sidemenustrings::moduleTable(), {std::move(characterName)}};
}

}  // namespace lumora::sidemenu
