#pragma once

#include <filesystem>

namespace lumora::core {

// The application's own data folder: $XDG_DATA_HOME/lumora (~/.local/share/lumora
// when unset or relative; the temporary folder without a home).
std::filesystem::path applicationSupportDirectory();

// The application's caches folder, whose contents may go at any time:
// $XDG_CACHE_HOME/lumora (~/.cache/lumora when unset or relative; the
// temporary folder without a home).
std::filesystem::path cachesDirectory();

}  // namespace lumora::core
