#pragma once

#include <stdexcept>
#include <string>

namespace lumora::lmerrortrackingadapter {

// Why an error-tracking configuration could not be encoded or read.
class ErrorTrackingConfigurationError : public std::runtime_error {
public:
    enum class Kind {
        coderReadCorrupt,  // the hand-over text is not strict Base64
        dataCorrupted,     // not JSON, or a value outside its allowed set
        keyNotFound,       // a required key is missing
        typeMismatch,      // a value has the wrong JSON type
        encodingFailed,    // the value cannot be written as JSON (a non-finite rate, invalid UTF-8)
    };

    ErrorTrackingConfigurationError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

}  // namespace lumora::lmerrortrackingadapter
