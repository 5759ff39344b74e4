/*
 * Recognises the application's launch URL and extracts its source.
 */
#include "Core/App/AppLaunchLink.h"

#include "Foundation/URLComponents.h"

namespace lumora::core {
using platform::URLComponents;
using platform::URLQueryItem;

std::optional<AppLink> AppLink::fromURL(std::string_view url) {
    const std::optional<URLComponents> components = URLComponents::parse(url);
    // The comparison is exact, so "/app-launch/" with a trailing slash is refused too.
    if (!components || components->path() != "/app-launch") return std::nullopt;
    AppLaunchLink link;
    if (const auto items = components->queryItems()) {
        for (const URLQueryItem& item : *items) {
            if (item.name == "source") {
                link.source = item.value;
                // Stops at the first match: "?source=a&source=b" gives "a". Without the break the
                // last one would win.
                break;
            }
        }
    }
    return AppLink{link};
}

}  // namespace lumora::core
