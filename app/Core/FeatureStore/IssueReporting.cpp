/*
 * Logs an issue, then passes it to the one process-wide handler, which reporting and installing
 * both reach under the same mutex.
 */
#include "Core/FeatureStore/IssueReporting.h"

#include <mutex>

#include "FernhollowLogger/Logger.h"

namespace lumora::core {
namespace issue_reporting {

std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

IssueHandler& installedHandler() {
    // Built on first use, so it is ready even for a call made during static initialization.
    static IssueHandler handler;
    return handler;
}

}  // namespace issue_reporting

void reportIssue(std::string_view message, std::source_location location) {
    static const fernhollowlogger::Logger log("FeatureStore");
    Issue issue{std::string(message), location};
    log.error([&] {
        return issue.message + " (" + location.file_name() + ":" + std::to_string(location.line()) + ")";
    });
    // Copied under the lock but called outside it, so a handler may itself report an issue or
    // install another handler without deadlock.
    IssueHandler handler;
    {
        std::lock_guard lock(issue_reporting::handlerMutex());
        handler = issue_reporting::installedHandler();
    }
    if (handler) handler(issue);
}

IssueHandler setIssueHandler(IssueHandler handler) {
    std::lock_guard lock(issue_reporting::handlerMutex());
    return std::exchange(issue_reporting::installedHandler(), std::move(handler));
}

}  // namespace lumora::core
