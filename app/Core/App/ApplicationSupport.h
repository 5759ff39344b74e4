#pragma once

#include <filesystem>

namespace lumora::core {

// The application's own data folder: $XDG_DATA_HOME/lumora (~/.local/share/lumora
// when unset or relative; the temporary folder without a home).
std::filesystem::path applicationSupportDirectory();

}  // namespace lumora::core
