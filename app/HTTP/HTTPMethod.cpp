/*
 * Converts request methods to and from their wire text through one shared table, so both
 * directions agree.
 */
#include "HTTP/HTTPMethod.h"

#include <array>
#include <utility>

namespace lumora::http {

namespace {
constexpr std::array<std::pair<HTTPMethod, std::string_view>, 5> kMethods{{
    {HTTPMethod::delete_, "DELETE"},
    {HTTPMethod::get, "GET"},
    {HTTPMethod::patch, "PATCH"},
    {HTTPMethod::post, "POST"},
    {HTTPMethod::put, "PUT"},
}};
}  // namespace

std::string_view toString(HTTPMethod method) noexcept {
    for (const auto& [candidate, text] : kMethods) {
        if (candidate == method) return text;
    }
    // Every enumerator is in the table, so only a value cast from outside the enumeration gets
    // here.
    return "GET";
}

std::optional<HTTPMethod> httpMethodFromString(std::string_view text) noexcept {
    for (const auto& [method, candidate] : kMethods) {
        // The comparison is case-sensitive: "get" matches nothing.
        if (candidate == text) return method;
    }
    return std::nullopt;
}

}  // namespace lumora::http
