#pragma once

// Header vocabulary: well-known names and values, one header, and the ordered
// header list of requests and responses (names compare without regard to case).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::http {

enum class HTTPHeaderName {
    authorization,  // "Authorization"
    contentType,    // "Content-Type"
};

std::string_view toString(HTTPHeaderName name) noexcept;

enum class ContentTypeHeaderValue {
    json,  // "application/json"
};

std::string_view toString(ContentTypeHeaderValue value) noexcept;

// `bearer` with a token; its value is "Bearer <token>".
struct AuthorizationHeaderValue {
    static AuthorizationHeaderValue bearer(std::string token) { return AuthorizationHeaderValue{std::move(token)}; }

    std::string token;
    std::string value() const { return "Bearer " + token; }

    bool operator==(const AuthorizationHeaderValue&) const = default;
};

struct HTTPHeader {
    std::string name;
    std::string value;

    HTTPHeader(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}
    HTTPHeader(HTTPHeaderName name, std::string value) : name(toString(name)), value(std::move(value)) {}

    static HTTPHeader authorization(const AuthorizationHeaderValue& value) {
        return HTTPHeader(HTTPHeaderName::authorization, value.value());
    }
    static HTTPHeader contentType(ContentTypeHeaderValue value) {
        return HTTPHeader(HTTPHeaderName::contentType, std::string(toString(value)));
    }

    bool operator==(const HTTPHeader&) const = default;
};

// ASCII case-insensitive comparison, as header names compare.
bool headerNameEquals(std::string_view a, std::string_view b) noexcept;

// Headers in the order they were set. A name appears once when set through
// `setValue`; `add` keeps repeated fields (a response may carry several).
class HTTPHeaderFields {
public:
    HTTPHeaderFields() = default;
    HTTPHeaderFields(std::initializer_list<HTTPHeader> headers);

    // The first value under `name`, compared without regard to case.
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return value(name).has_value(); }
    // Replaces every value under `name` (keeping the first one's place) or appends.
    void setValue(std::string_view name, std::string value);
    // Appends without replacing.
    void add(std::string name, std::string value);
    void remove(std::string_view name);

    const std::vector<HTTPHeader>& all() const noexcept { return headers_; }
    auto begin() const noexcept { return headers_.begin(); }
    auto end() const noexcept { return headers_.end(); }
    std::size_t size() const noexcept { return headers_.size(); }
    bool empty() const noexcept { return headers_.empty(); }

    bool operator==(const HTTPHeaderFields&) const = default;

private:
    std::vector<HTTPHeader> headers_;
};

}  // namespace lumora::http
