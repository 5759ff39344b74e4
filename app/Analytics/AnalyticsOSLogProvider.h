#pragma once

#include "Analytics/AnalyticsProvider.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::analytics {

// The provider in use until the bootstrap: writes every call as one debug
// entry through its logger, so analytics leaves a trace while debugging and
// costs one level check otherwise. Has no session.
class AnalyticsOSLogProvider final : public AnalyticsProvider {
public:
    explicit AnalyticsOSLogProvider(fernhollowlogger::Logger logger = fernhollowlogger::Logger("analytics"));

    const fernhollowlogger::Logger& logger() const noexcept { return logger_; }

    void track(const AnalyticsEvent& event) override;
    void set(const std::string& property, const AnalyticsValue& value) override;
    void trackScreen(const AnalyticsScreen& screen, const std::optional<AnalyticsProperties>& properties) override;
    std::optional<std::string> sessionId() const override { return std::nullopt; }
    void identify(const std::string& userId) override;
    void reset() override;
    void flush() override;

private:
    fernhollowlogger::Logger logger_;
};

}  // namespace lumora::analytics
