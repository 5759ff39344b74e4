/*
 * Turns facts about the build, the account and the machine into text lines, joins them under a
 * dashed separator into one body, and hands that body with the subject to URLComponents, which
 * yields the final string. Missing account facts still get a line reading "unspecified", while an
 * unknown processor or storage size leaves its line out.
 */
#include "Core/Settings/ContactSupportEmailFormatter.h"

#include <vector>

#include "CoreBase/ByteCountFormatter.h"
#include "Foundation/URLComponents.h"

namespace lumora::core::ContactSupportEmailFormatter {
using platform::URLComponents;
using platform::URLQueryItem;

std::optional<std::string> mailtoURL(std::string_view version, std::string_view build,
                                     const std::optional<CurrentUser>& user, const DeviceInfo& device) {
    std::vector<std::string> lines;
    lines.push_back("Platform: " + device.platform);
    lines.push_back("Version: " + std::string(version));
    lines.push_back("Build: " + std::string(build));
    lines.push_back("User: " + (user ? user->id : std::string("unspecified")));
    // Two absences end alike here: nobody signed in, and a user whose account has no address.
    lines.push_back("E-mail: " + (user && user->email ? *user->email : std::string("unspecified")));
    lines.push_back("Device: " + device.model);
    if (device.processor) lines.push_back("Processor: " + *device.processor);
    lines.push_back("Memory: " + formatByteCount(device.physicalMemory, ByteCountStyle::memory));
    if (device.availableStorage) {
        lines.push_back("Storage: " + formatByteCount(*device.availableStorage, ByteCountStyle::file));
    }

    // Three empty lines at the top leave room for the user's message.
    std::string body = "\n\n\n------------------------\n";
    // The break goes before each line but the first, so the body ends without a trailing newline.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) body += '\n';
        body += lines[i];
    }

    URLComponents components;
    components.setScheme("mailto");
    components.setPath(supportEmailAddress);
    components.setQueryItems(std::vector<URLQueryItem>{
        {"subject", "Lumora Feedback " + std::string(version)},
        {"body", body},
    });
    return components.string();
}

}  // namespace lumora::core::ContactSupportEmailFormatter
