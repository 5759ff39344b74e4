#pragma once

#include <memory>
#include <string>

#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/AnalyticsTracking.h"

namespace lumora::analytics {

// What feature code holds to send analytics: forwards to the provider it was
// made with. By default that is the process-wide provider at the moment of
// creation, kept from then on, so a value made before the bootstrap keeps
// writing to the system log.
class Analytics final : public AnalyticsTracking {
public:
    // A null provider means the process-wide one.
    explicit Analytics(std::shared_ptr<AnalyticsTracking> provider = AnalyticsConfiguration::provider());

    const std::shared_ptr<AnalyticsTracking>& provider() const noexcept { return provider_; }

    void track(const AnalyticsEvent& event) override;
    void set(const std::string& property, const AnalyticsValue& value) override;

private:
    std::shared_ptr<AnalyticsTracking> provider_;
};

}  // namespace lumora::analytics
