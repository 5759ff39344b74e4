#include "ProcessIdentity/ProcessIdentity.h"

#include <unistd.h>

#include <string_view>

namespace lumora::platform {

std::optional<std::string> bundleIdForRunningPid(int pid) {
    if (pid <= 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    std::string_view path(target, static_cast<size_t>(length));
    // The kernel marks a replaced executable; the name is still the one it ran as.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
    const auto slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

}  // namespace lumora::platform
