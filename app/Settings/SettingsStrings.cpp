/*
 * Builds localized texts from a key, a pointer to the module's one string table and the arguments
 * to fill in. The named functions each pass their single argument through a shared helper, and
 * callers get the final string with resolved().
 */
#include "Settings/SettingsStrings.h"

#include "CoreBase/FatalError.h"

namespace lumora::settings {

namespace settingsstrings {

// The key is copied and the argument moved in, so the text doesn't depend on the caller's strings.
core::LocalizedText format(std::string_view key, std::string argument) {
    return core::LocalizedText{std::string(key), &moduleStrings(), {std::move(argument)}};
}

}  // namespace settingsstrings

const core::StringTable& requireStringTable(const core::StringTable* table) {
    if (!table) core::fatalError("unable to find bundle named ZuzerIdavuvad_Settings");
    return *table;
}

// No bundle is installed: the compiled-in table is the one candidate.
const core::StringTable& moduleStrings() {
    // Set up once, on the first call. The texts carry this table's address, so the table has to
    // outlive them.
    static const core::StringTable& table = requireStringTable(&stringTable());
    return table;
}

core::LocalizedText settingsText(std::string_view key) { return core::LocalizedText{std::string(key), &moduleStrings(), {}}; }

core::LocalizedText settings__media__system_default_named(std::string deviceName) {
    return settingsstrings::format("settings__media__system_default_named", std::move(deviceName));
}
core::LocalizedText settings__camera__allow_access(std::string characterName) {
    return settingsstrings::format("settings__camera__allow_access", std::move(characterName));
}
core::LocalizedText settings__telegram__subtitle(std::string characterTitle) {
    return settingsstrings::format("settings__telegram__subtitle", std::move(characterTitle));
}
core::LocalizedText settings__companion__reset_memory_title(std::string characterTitle) {
    return settingsstrings::format("settings__companion__reset_memory_title", std::move(characterTitle));
}

}  // namespace lumora::settings
