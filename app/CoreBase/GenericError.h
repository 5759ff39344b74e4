#pragma once

// The error thrown where no specific error type exists; its text is what the
// user is shown. Written directly from a text: throw GenericError("...").

#include <stdexcept>
#include <string>

namespace lumora::core {

class GenericError : public std::runtime_error {
public:
    GenericError(std::string text) : std::runtime_error(text), text(std::move(text)) {}
    GenericError(const char* text) : GenericError(std::string(text ? text : "")) {}

    std::string text;
};

}  // namespace lumora::core
