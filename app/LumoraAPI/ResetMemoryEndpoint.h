#pragma once

// Makes the backend forget what one character remembers of the user.

#include <string>

#include "HTTP/HTTPMethod.h"

namespace lumora::lumoraapi {

struct ResetMemoryEndpoint {
    http::HTTPMethod method = http::HTTPMethod::delete_;
    std::string path;
    bool requiresAuthentication = true;

    explicit ResetMemoryEndpoint(const std::string& characterId);
};

}  // namespace lumora::lumoraapi
