#pragma once

#include <optional>
#include <string>

namespace lumora::api {

// The source of the bearer token, read once per call. May be read from any thread.
class TokenProvider {
public:
    virtual ~TokenProvider() = default;
    virtual std::optional<std::string> token() const = 0;
};

}  // namespace lumora::api
