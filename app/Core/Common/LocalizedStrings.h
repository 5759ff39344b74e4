#pragma once

// Core's string table ("Localizable", app/Core/resources/Localizable.json),
// compiled in. English only for now.

#include <string>
#include <string_view>

namespace lumora::core {

// The text of `key`; the key itself when the table lacks it.
std::string localized(std::string_view key);

}  // namespace lumora::core
