/*
 * Builds the composer's localized texts by pairing a key with the string table that moduleTable()
 * looks up once and reuses. requireStringTable() ends the process on a null table, so its callers
 * get a reference they needn't check.
 */
#include "Composer/ComposerStrings.h"

#include <cstdio>
#include <cstdlib>

namespace lumora::composer {

namespace composerstrings {

// No bundle is installed: the compiled-in table is the one candidate.
const core::StringTable& moduleTable() {
    // A function-local static: the check runs on the first call only.
    static const core::StringTable& table = requireStringTable(&stringTable());
    return table;
}

}  // namespace composerstrings

const core::StringTable& requireStringTable(const core::StringTable* table) {
    if (!table) {
        std::fputs("unable to find bundle named ZuzerIdavuvad_Composer\n", stderr);
        std::abort();
    }
    return *table;
}

core::LocalizedText composerText(std::string_view key) {
    return core::LocalizedText{std::string(key), &composerstrings::moduleTable(), {}};
}

core::LocalizedText composer__ask_character(std::string characterTitle) {
    return core::LocalizedText{"composer__ask_character", &composerstrings::moduleTable(), {std::move(characterTitle)}};
}

}  // namespace lumora::composer
