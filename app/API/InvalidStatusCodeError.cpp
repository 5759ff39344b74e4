/*
 * Puts the status into the message and keeps the number for code().
 */
#include "API/InvalidStatusCodeError.h"

#include <string>

namespace lumora::api {

InvalidStatusCodeError::InvalidStatusCodeError(int code)
    : std::runtime_error("Unexpected HTTP status " + std::to_string(code)), code_(code) {}

}  // namespace lumora::api
