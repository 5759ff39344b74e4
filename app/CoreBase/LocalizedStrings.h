#pragma once

// Core's string table ("Localizable", app/Core/resources/Localizable.json),
// compiled in. English only for now.

#include <string>
#include <string_view>

namespace lumora::core {

class StringTable;

// Core's own table.
const StringTable& stringTable();

// The text of `key` in Core's table; the key itself when the table lacks it.
std::string localized(std::string_view key);

}  // namespace lumora::core
