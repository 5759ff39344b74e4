/*
 * Builds the URL that begins a browser sign-in and turns the callback URL into a WebOAuthResult.
 * One state value ties an attempt together: makeState creates it, startURL sends it out, and
 * parseCallback demands the same value back. Nothing is stored here, so the caller has to keep the
 * state between these steps. parseCallback gets its values through queryParameters, which prefers
 * the fragment to the query.
 */
#include "Core/Account/MacOSAppleWebOAuthContract.h"


#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "Foundation/ASCII.h"
#include "Foundation/RandomToken.h"

namespace lumora::core::MacOSAppleWebOAuthContract {

std::optional<std::string> startURL(std::string_view baseURL, std::string_view state) {
    std::optional<platform::URLComponents> components = platform::URLComponents::parse(baseURL);
    if (!components) return std::nullopt;
    std::string path = components->path();
    // startPath has no leading slash, so exactly one is ensured here: a base path of "/api" or
    // "/api/" gives "/api/auth/macos/start", and an empty one gives "/auth/macos/start".
    if (path.empty() || path.back() != '/') path += '/';
    path += startPath;
    components->setPath(path);
    components->setQueryItems(std::vector<platform::URLQueryItem>{
        {"provider", std::string(provider)},
        {"state", std::string(state)},
    });
    return components->string();
}

// 24 is a multiple of three, so the bytes fill 32 base64url characters exactly.
std::string makeState() { return platform::randomBase64URLToken(24); }

std::vector<platform::URLQueryItem> fragmentQueryItems(const platform::URLComponents& components) {
    const std::optional<std::string>& fragment = components.percentEncodedFragment();
    if (!fragment || fragment->empty()) return {};
    // The fragment goes in still percent-encoded, so an escaped "%26" inside a value is not taken
    // for a separator between items.
    const std::optional<platform::URLComponents> asQuery = platform::URLComponents::parse("?" + *fragment);
    if (!asQuery) return {};
    return asQuery->queryItems().value_or(std::vector<platform::URLQueryItem>{});
}

std::map<std::string, std::string> queryParameters(const platform::URLComponents& components) {
    std::vector<platform::URLQueryItem> items = fragmentQueryItems(components);
    // The two sources are never merged, so state and token come from the same one. A fragment
    // holding just a name without a value still counts as having items: the query is then ignored
    // and the map ends up empty.
    if (items.empty()) items = components.queryItems().value_or(std::vector<platform::URLQueryItem>{});
    std::map<std::string, std::string> parameters;
    for (const platform::URLQueryItem& item : items) {
        if (item.value) parameters[item.name] = *item.value;
    }
    return parameters;
}

WebOAuthResult parseCallback(std::string_view url, std::string_view expectedScheme, std::string_view expectedState) {
    const std::optional<platform::URLComponents> components = platform::URLComponents::parse(url);
    const auto invalid = [] { return WebOAuthResult::error(std::string(invalidCallbackMessage)); };
    // Only the scheme is compared without regard to case; host and path must match exactly.
    if (!components || !components->scheme() || !platform::equalsIgnoringASCIICase(*components->scheme(), expectedScheme)) {
        return invalid();
    }
    const std::optional<std::string> host = components->host();
    if (!host || *host != callbackHost) return invalid();
    if (components->path() != callbackPath) return invalid();

    const std::map<std::string, std::string> parameters = queryParameters(*components);
    const auto state = parameters.find("state");
    if (state == parameters.end() || state->second != expectedState) {
        return WebOAuthResult::error(std::string(stateMismatchMessage));
    }
    // An error wins over a token when the callback carries both. The value "cancelled" becomes its
    // own result, while "access_denied" gives "Web OAuth failed: access_denied".
    if (const auto error = parameters.find("error"); error != parameters.end()) {
        if (error->second == "cancelled") return WebOAuthResult::cancelled();
        return WebOAuthResult::error(std::string(failedMessagePrefix) + error->second);
    }
    if (const auto token = parameters.find("token"); token != parameters.end() && !token->second.empty()) {
        return WebOAuthResult::success(token->second);
    }
    return WebOAuthResult::error(std::string(noTokenMessage));
}

}  // namespace lumora::core::MacOSAppleWebOAuthContract
