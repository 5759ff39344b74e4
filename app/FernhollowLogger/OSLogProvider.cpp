/*
 * Maps each message's level to a system log type and passes it to a writer along with the
 * provider's subsystem.
 */
#include "FernhollowLogger/OSLogProvider.h"

namespace lumora::fernhollowlogger {

// Delegates with a null writer, so the fallback is chosen in one constructor.
OSLogProvider::OSLogProvider(std::string subsystem) : OSLogProvider(std::move(subsystem), nullptr) {}

OSLogProvider::OSLogProvider(std::string subsystem, std::shared_ptr<SystemLogWriter> writer)
    : subsystem_(std::move(subsystem)), writer_(writer ? std::move(writer) : systemLogWriter()) {}

void OSLogProvider::log(LogLevel level, const std::string& category, const std::string& message) {
    std::optional<SystemLogType> type = systemLogType(level);
    // A level without a system log type ends here, before the writer is called.
    if (!type) return;
    writer_->write({*type, subsystem_, category, message});
}

}  // namespace lumora::fernhollowlogger
