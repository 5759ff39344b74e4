#pragma once

#include <exception>
#include <string>

namespace lumora::analytics {

// Reports to the error-reporting service. Implementations accept calls from
// any thread and never fail.
class ErrorReporting {
public:
    virtual ~ErrorReporting() = default;

    virtual void report(const std::exception& error) = 0;
    virtual void report(const std::string& message) = 0;
    virtual void reportWarning(const std::string& warning) = 0;
};

}  // namespace lumora::analytics
