#pragma once

// The deep links the application understands when it is asked to open a URL,
// and the destinations of the main window's navigation stack.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumora::core {

// A link that opens the application; it may name what produced it.
struct AppLaunchLink {
    std::optional<std::string> source;

    bool operator==(const AppLaunchLink&) const = default;
};

struct AppLink {
    // One kind of link today.
    std::variant<AppLaunchLink> link;

    // The link a URL stands for: one whose path is exactly "/app-launch",
    // whatever its scheme and host; its first "source" query item names the
    // source. Nothing for any other URL, and for text that is not a URL.
    static std::optional<AppLink> fromURL(std::string_view url);

    const AppLaunchLink* appLaunch() const noexcept { return std::get_if<AppLaunchLink>(&link); }

    bool operator==(const AppLink&) const = default;
};

enum class AppRoute {
    settings,
    telegramConnection,
};

}  // namespace lumora::core
