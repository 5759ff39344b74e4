/*
 * Passes each report to the logger as a lambda that produces the text when run.
 */
#include "Analytics/OSLogErrorReporter.h"

namespace lumora::analytics {

OSLogErrorReporter::OSLogErrorReporter(fernhollowlogger::Logger logger) : logger_(std::move(logger)) {}

void OSLogErrorReporter::report(const std::exception& error) {
    // Only what() reaches the log: the details of a DomainError are dropped unless its text
    // includes them.
    logger_.error([&] { return std::string(error.what()); });
}

void OSLogErrorReporter::report(const std::string& message) {
    logger_.error([&] { return message; });
}

void OSLogErrorReporter::reportWarning(const std::string& warning) {
    logger_.error([&] { return warning; });
}

}  // namespace lumora::analytics
