/*
 * Builds the bare request for an endpoint from its method, path and base URL, and picks the
 * encoding for endpoints that do not bring their own.
 */
#include "API/Endpoint.h"

#include "Foundation/URLComponents.h"

namespace lumora::api {

std::shared_ptr<const InputEncoding> defaultEncoding(http::HTTPMethod method) {
    if (method == http::HTTPMethod::get || method == http::HTTPMethod::delete_) {
        return std::make_shared<URLQueryEncoding>();
    }
    return std::make_shared<JSONEncoding>();
}

namespace detail {

http::URLRequest makeRequest(http::HTTPMethod method, const std::string& path, const std::string& baseURL) {
    const auto base = platform::URLComponents::parse(baseURL);
    // Without a scheme on the base, a relative path could not resolve to an absolute URL.
    if (!base || !base->scheme()) throw http::URLError(http::URLError::Code::badURL);
    // An empty reference is the base itself.
    const auto reference = path.empty() ? std::optional<platform::URLComponents>(platform::URLComponents())
                                        : platform::URLComponents::parse(path);
    if (!reference) throw http::URLError(http::URLError::Code::badURL);
    // A trailing slash on the base matters: "api/user" on base path "/v1/" gives "/v1/api/user",
    // but on "/v1" it gives "/api/user".
    auto text = platform::URLComponents::resolve(*reference, *base).string();
    if (!text) throw http::URLError(http::URLError::Code::badURL);

    http::URLRequest request(std::move(*text));
    request.cachePolicy = http::URLRequest::CachePolicy::useProtocolCachePolicy;
    request.timeoutInterval = 60;
    request.setMethod(method);
    return request;
}

}  // namespace detail

}  // namespace lumora::api
