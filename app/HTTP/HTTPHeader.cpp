/*
 * Keeps headers in a plain vector searched from the front, so order and repeated fields survive.
 * Lookup, replacement and removal all match names through `headerNameEquals`, which ignores ASCII
 * case.
 */
#include "HTTP/HTTPHeader.h"
#include "Foundation/ASCII.h"

#include <algorithm>

namespace lumora::http {

std::string_view toString(HTTPHeaderName name) noexcept {
    switch (name) {
        case HTTPHeaderName::authorization: return "Authorization";
        case HTTPHeaderName::contentType: return "Content-Type";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::string_view toString(ContentTypeHeaderValue value) noexcept {
    switch (value) {
        case ContentTypeHeaderValue::json: return "application/json";
    }
    return "";
}

bool headerNameEquals(std::string_view a, std::string_view b) noexcept { return platform::equalsIgnoringASCIICase(a, b); }

HTTPHeaderFields::HTTPHeaderFields(std::initializer_list<HTTPHeader> headers) {
    // Going through `setValue` collapses repeated names in the list: the last value wins, in the
    // first one's place.
    for (const auto& header : headers) setValue(header.name, header.value);
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    for (const auto& header : headers_) {
        if (headerNameEquals(header.name, name)) return header.value;
    }
    return std::nullopt;
}

void HTTPHeaderFields::setValue(std::string_view name, std::string value) {
    auto first = std::find_if(headers_.begin(), headers_.end(),
                              [&](const HTTPHeader& header) { return headerNameEquals(header.name, name); });
    if (first == headers_.end()) {
        headers_.emplace_back(std::string(name), std::move(value));
        return;
    }
    // The stored spelling of the name stays and only its value changes. The search for duplicates
    // starts after `first`, so that entry survives: setting "a" to 9 in A:1, B:2, a:3 leaves A:9,
    // B:2.
    first->value = std::move(value);
    headers_.erase(std::remove_if(first + 1, headers_.end(),
                                  [&](const HTTPHeader& header) { return headerNameEquals(header.name, name); }),
                   headers_.end());
}

void HTTPHeaderFields::add(std::string name, std::string value) {
    headers_.emplace_back(std::move(name), std::move(value));
}

void HTTPHeaderFields::remove(std::string_view name) {
    std::erase_if(headers_, [&](const HTTPHeader& header) { return headerNameEquals(header.name, name); });
}

}  // namespace lumora::http
