#include "Core/App/ApplicationSupport.h"

#include <cstdlib>

namespace lumora::core {

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the
// folder under the home, else the temporary folder.
std::filesystem::path xdgBase(const char* variable, const std::filesystem::path& underHome) {
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / underHome;
    return std::filesystem::temp_directory_path();
}

}  // namespace

std::filesystem::path applicationSupportDirectory() { return xdgBase("XDG_DATA_HOME", ".local/share") / "lumora"; }

std::filesystem::path cachesDirectory() { return xdgBase("XDG_CACHE_HOME", ".cache") / "lumora"; }

}  // namespace lumora::core
