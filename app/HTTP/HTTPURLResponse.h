#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "HTTP/HTTPHeader.h"

namespace lumora::http {

// The head of an HTTP reply.
struct HTTPURLResponse {
    int statusCode = 0;
    // The URL the reply came from (after redirects).
    std::string url;
    HTTPHeaderFields headers;

    std::optional<std::string> value(std::string_view name) const { return headers.value(name); }

    bool operator==(const HTTPURLResponse&) const = default;
};

}  // namespace lumora::http
