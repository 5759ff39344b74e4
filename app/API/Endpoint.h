#pragma once

// The shape of a backend call. An endpoint is a plain struct with public
// members, read and never changed by the client:
//
//   struct UserEndpoint {                        // api::Endpoint
//       using Output = UserResponse;             // api::OutEndpoint
//       http::HTTPMethod method = http::HTTPMethod::get;
//       std::string path = "api/user";
//       bool requiresAuthentication = true;      // optional, default false
//   };
//
// With `using Input = ...;` and a member `input` it is an api::InEndpoint:
// the input goes into the URL query for GET and DELETE and into a JSON body
// otherwise, unless the endpoint has a member function
// `std::shared_ptr<const InputEncoding> encoding() const`. An OutEndpoint may
// have a (static or member) `decodeResponse(bytes, decoder)` of its own, and
// any endpoint a member `http::URLRequest request(const std::string& baseURL) const`.
// A member `bool idempotent = true;` marks a non-GET call as safe to repeat
// (the client retries only GET calls and those).

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "API/InputEncoding.h"
#include "API/JSONEncoding.h"
#include "API/TopLevelDecoder.h"
#include "API/URLQueryEncoding.h"
#include "HTTP/HTTPMethod.h"
#include "HTTP/URLError.h"
#include "HTTP/URLRequest.h"

namespace lumora::api {

template <class E>
concept Endpoint = requires(const E& endpoint) {
    { endpoint.method } -> std::convertible_to<http::HTTPMethod>;
    { endpoint.path } -> std::convertible_to<std::string>;
};

template <class E>
concept InEndpoint = Endpoint<E> && requires(const E& endpoint) {
    typename E::Input;
    { endpoint.input } -> std::convertible_to<const typename E::Input&>;
};

template <class E>
concept OutEndpoint = Endpoint<E> && requires { typename E::Output; };

template <class E>
concept InOutEndpoint = InEndpoint<E> && OutEndpoint<E>;

// Whether the call carries the bearer token (false when the endpoint does not say).
template <Endpoint E>
bool requiresAuthentication(const E& endpoint) {
    if constexpr (requires { { endpoint.requiresAuthentication } -> std::convertible_to<bool>; }) {
        return static_cast<bool>(endpoint.requiresAuthentication);
    } else {
        return false;
    }
}

// Whether sending the call twice is harmless: GET calls, and those that say so.
template <Endpoint E>
bool isIdempotent(const E& endpoint) {
    if constexpr (requires { { endpoint.idempotent } -> std::convertible_to<bool>; }) {
        return static_cast<bool>(endpoint.idempotent);
    } else {
        return http::HTTPMethod(endpoint.method) == http::HTTPMethod::get;
    }
}

// The query form for GET and DELETE, a JSON body otherwise.
std::shared_ptr<const InputEncoding> defaultEncoding(http::HTTPMethod method);

template <InEndpoint E>
std::shared_ptr<const InputEncoding> inputEncoding(const E& endpoint) {
    if constexpr (requires { { endpoint.encoding() } -> std::convertible_to<std::shared_ptr<const InputEncoding>>; }) {
        return endpoint.encoding();
    } else {
        return defaultEncoding(endpoint.method);
    }
}

namespace detail {
http::URLRequest makeRequest(http::HTTPMethod method, const std::string& path, const std::string& baseURL);
}  // namespace detail

// The request for `path` resolved against `baseURL` (RFC 3986), with the
// method set, the default cache policy and a 60 s timeout. Throws
// URLError(badURL) when the path or the base does not form a URL.
template <Endpoint E>
http::URLRequest makeRequest(const E& endpoint, const std::string& baseURL) {
    return detail::makeRequest(endpoint.method, endpoint.path, baseURL);
}

// The endpoint's full request: its own `request(baseURL)` when it has one,
// otherwise makeRequest followed by the input's encoding.
template <Endpoint E>
http::URLRequest request(const E& endpoint, const std::string& baseURL) {
    if constexpr (requires { { endpoint.request(baseURL) } -> std::convertible_to<http::URLRequest>; }) {
        return endpoint.request(baseURL);
    } else {
        http::URLRequest built = makeRequest(endpoint, baseURL);
        if constexpr (InEndpoint<E>) {
            const auto encoding = inputEncoding(endpoint);
            if (!encoding) throw EncodingError("the endpoint has no input encoding");
            encoding->encode(endpoint.input, built);
        }
        return built;
    }
}

// The reply's Output: the endpoint's own `decodeResponse` when it has one,
// otherwise the decoder's.
template <OutEndpoint E, class Decoder = JSONDecoder>
typename E::Output decodeResponse(const E& endpoint, std::span<const std::uint8_t> bytes,
                                  const Decoder& decoder = {}) {
    if constexpr (requires {
                      { endpoint.decodeResponse(bytes, decoder) } -> std::convertible_to<typename E::Output>;
                  }) {
        return endpoint.decodeResponse(bytes, decoder);
    } else {
        return decoder.template decode<typename E::Output>(bytes);
    }
}

}  // namespace lumora::api
