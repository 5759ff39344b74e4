#pragma once

#include <exception>
#include <string>

#include "Analytics/ErrorReporting.h"

namespace lumora::lmerrortrackingadapter {

// Reports errors, messages and warnings through the process-wide
// error-reporting client.
class ErrorTrackingReporter : public analytics::ErrorReporting {
public:
    void report(const std::exception& error) override;
    void report(const std::string& message) override;
    void reportWarning(const std::string& warning) override;
};

}  // namespace lumora::lmerrortrackingadapter
