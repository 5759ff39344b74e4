// Apart from the channel so that the hand-over fuzzer compiles the line
// checks alone, without the socket and its listener.
#include "URLHandler/InstanceChannel.h"

#include "Foundation/URLComponents.h"
#include "Foundation/Utf8.h"

namespace lumora::platform {

std::optional<std::string> InstanceChannel::refusalReason(std::string_view message) {
    if (message.size() > maxMessageBytes) return "longer than 8 KiB";
    if (message == reopenMessage) return std::nullopt;
    if (!message.starts_with(openPrefix)) return "of no known kind";
    return urlRefusal(message.substr(openPrefix.size()));
}

std::optional<std::string> InstanceChannel::urlRefusal(std::string_view url) {
    if (url.size() > maxMessageBytes - openPrefix.size()) return "longer than 8 KiB";
    if (!isValidUTF8(url)) return "not UTF-8";
    const std::optional<URLComponents> components = URLComponents::parse(url);
    if (!components || !components->scheme()) return "not a URL";
    return std::nullopt;
}

std::string_view InstanceChannel::kindOf(std::string_view message) {
    if (message == reopenMessage) return "reopen";
    if (message.starts_with(openPrefix)) return "open";
    return "unknown";
}

}  // namespace lumora::platform
