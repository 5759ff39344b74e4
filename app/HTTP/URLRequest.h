#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HTTP/HTTPHeader.h"
#include "HTTP/HTTPMethod.h"

namespace lumora::http {

// One HTTP request as the transport sends it. A plain value.
struct URLRequest {
    enum class CachePolicy {
        useProtocolCachePolicy,
    };
    // Which redirects the transport follows (never one from https to http).
    enum class RedirectPolicy {
        // Any origin; "Authorization" and "Cookie" stay behind when it changes.
        anyOrigin,
        // Only within the request's origin: a redirect elsewhere is the answer.
        // For requests whose credentials travel in headers of their own.
        sameOrigin,
    };

    URLRequest() = default;
    explicit URLRequest(std::string url) : url(std::move(url)) {}

    // Absolute URL text; absent for a request not yet aimed anywhere.
    std::optional<std::string> url;
    // The method token ("GET", "POST", ...).
    std::string httpMethod = "GET";
    HTTPHeaderFields headers;
    std::optional<std::vector<std::uint8_t>> body;
    // Seconds the transfer may take before it fails with a time-out.
    double timeoutInterval = 60;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    RedirectPolicy redirectPolicy = RedirectPolicy::anyOrigin;

    void setMethod(HTTPMethod method) { httpMethod = std::string(toString(method)); }
    std::optional<std::string> value(std::string_view name) const { return headers.value(name); }
    void setValue(std::string_view name, std::string value) { headers.setValue(name, std::move(value)); }
    // Sets the header's value for its name, replacing one already set.
    void insert(const HTTPHeader& header) { headers.setValue(header.name, header.value); }

    bool operator==(const URLRequest&) const = default;
};

}  // namespace lumora::http
