/*
 * Routes static calls to whichever reporter one shared slot holds, beginning with the logging one.
 */
#include "Analytics/ErrorReporter.h"

#include "Analytics/OSLogErrorReporter.h"
#include "Analytics/ServiceSlot.h"

namespace lumora::analytics {

namespace {

ServiceSlot<ErrorReporting>& reporterSlot() {
    // Initialisation of a local static runs once even when threads race here. The slot is never
    // deleted, so it still exists while other static objects are destroyed at exit.
    static auto* const slot = new ServiceSlot<ErrorReporting>(std::make_shared<OSLogErrorReporter>());
    return *slot;
}

}  // namespace

void ErrorReporter::bootstrap(std::shared_ptr<ErrorReporting> reporter) { setCurrent(std::move(reporter)); }

std::shared_ptr<ErrorReporting> ErrorReporter::current() { return reporterSlot().load(); }

void ErrorReporter::setCurrent(std::shared_ptr<ErrorReporting> reporter) { reporterSlot().store(std::move(reporter)); }

// The temporary shared pointer keeps the reporter alive until the call returns, even if another
// thread replaces it meanwhile.
void ErrorReporter::report(const std::exception& error) { current()->report(error); }

void ErrorReporter::report(const std::string& message) { current()->report(message); }

void ErrorReporter::reportWarning(const std::string& warning) { current()->reportWarning(warning); }

}  // namespace lumora::analytics
