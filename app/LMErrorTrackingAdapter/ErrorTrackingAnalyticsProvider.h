#pragma once

#include <optional>
#include <string>

#include "Analytics/AnalyticsProvider.h"

namespace lumora::lmerrortrackingadapter {

// Keeps the error-reporting client's user in step with the signed-in user;
// events, properties, screens and flushes are not its business.
class ErrorTrackingAnalyticsProvider : public analytics::AnalyticsProvider {
public:
    void track(const analytics::AnalyticsEvent&) override {}
    void set(const std::string&, const analytics::AnalyticsValue&) override {}
    void trackScreen(const analytics::AnalyticsScreen&, const std::optional<analytics::AnalyticsProperties>&) override {}
    std::optional<std::string> sessionId() const override { return std::nullopt; }
    void identify(const std::string& userId) override;
    void reset() override;
    void flush() override {}
};

}  // namespace lumora::lmerrortrackingadapter
