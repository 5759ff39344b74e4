#include "Core/App/ApplicationSupport.h"

#include <cstdlib>

namespace lumora::core {

std::filesystem::path applicationSupportDirectory() {
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return base / "lumora";
}

}  // namespace lumora::core
