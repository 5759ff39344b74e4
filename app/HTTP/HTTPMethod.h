#pragma once

#include <optional>
#include <string_view>

namespace lumora::http {

// The request methods the backend speaks. `delete` is a C++ keyword, hence `delete_`.
enum class HTTPMethod {
    delete_,
    get,
    patch,
    post,
    put,
};

// The method token sent on the wire ("DELETE", "GET", ...).
std::string_view toString(HTTPMethod method) noexcept;

// Exactly the five upper-case tokens; nothing for any other text.
std::optional<HTTPMethod> httpMethodFromString(std::string_view text) noexcept;

}  // namespace lumora::http
