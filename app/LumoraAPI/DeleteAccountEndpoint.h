#pragma once

// Deletes the signed-in account. The reply body is never read.

#include <string>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct DeleteAccountEndpoint {
    http::HTTPMethod method = http::HTTPMethod::delete_;
    std::string path = "api/user";
    bool requiresAuthentication = true;

    DeleteAccountEndpoint() = default;
};

}  // namespace lumora::lumoraapi
