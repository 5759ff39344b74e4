#pragma once

#include <exception>
#include <memory>
#include <string>

#include "Analytics/ErrorReporting.h"

namespace lumora::analytics {

// The process-wide error reporter. Until the bootstrap installs the
// error-tracking one it is an OSLogErrorReporter. Every operation reads the
// slot at the moment of the call, so code that runs before the bootstrap
// reaches the installed reporter afterwards.
class ErrorReporter {
public:
    ErrorReporter() = delete;

    // Replaces (and releases) the held reporter; a null reporter is ignored.
    static void bootstrap(std::shared_ptr<ErrorReporting> reporter);

    static std::shared_ptr<ErrorReporting> current();
    // The same as bootstrap.
    static void setCurrent(std::shared_ptr<ErrorReporting> reporter);

    static void report(const std::exception& error);
    static void report(const std::string& message);
    static void reportWarning(const std::string& warning);
};

}  // namespace lumora::analytics
