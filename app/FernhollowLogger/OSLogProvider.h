#pragma once

#include <memory>
#include <string>

#include "FernhollowLogger/LogProvider.h"
#include "FernhollowLogger/SystemLogWriter.h"

namespace lumora::fernhollowlogger {

// Writes each message to the system log under (subsystem, category): the
// systemd journal, or standard error where journald does not run. `off`
// writes nothing.
class OSLogProvider final : public LogProvider {
public:
    explicit OSLogProvider(std::string subsystem);
    // Writes through `writer` instead of the process's system log (null: the process's).
    OSLogProvider(std::string subsystem, std::shared_ptr<SystemLogWriter> writer);

    const std::string& subsystem() const noexcept { return subsystem_; }

    void log(LogLevel level, const std::string& category, const std::string& message) override;

private:
    std::string subsystem_;
    std::shared_ptr<SystemLogWriter> writer_;
};

}  // namespace lumora::fernhollowlogger
