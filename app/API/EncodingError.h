#pragma once

#include <stdexcept>
#include <string>

namespace lumora::api {

// An endpoint's input could not be put on the request (a value JSON cannot
// hold, text that is not UTF-8 ...). Nothing is sent.
class EncodingError : public std::runtime_error {
public:
    explicit EncodingError(const std::string& detail) : std::runtime_error("Input could not be encoded: " + detail) {}
};

}  // namespace lumora::api
