#pragma once

#include <stdexcept>

namespace lumora::api {

// The HTTP status of a reply the client did not accept.
class InvalidStatusCodeError : public std::runtime_error {
public:
    explicit InvalidStatusCodeError(int code);
    int code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace lumora::api
