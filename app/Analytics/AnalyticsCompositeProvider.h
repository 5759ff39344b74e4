#pragma once

#include <memory>
#include <vector>

#include "Analytics/AnalyticsProvider.h"

namespace lumora::analytics {

// Fans every call out to its providers in list order, one after the other.
// The session is the first provider's, never a later one's.
class AnalyticsCompositeProvider final : public AnalyticsProvider {
public:
    // Null entries are left out.
    explicit AnalyticsCompositeProvider(std::vector<std::shared_ptr<AnalyticsProvider>> providers);

    const std::vector<std::shared_ptr<AnalyticsProvider>>& providers() const noexcept { return providers_; }

    void track(const AnalyticsEvent& event) override;
    void set(const std::string& property, const AnalyticsValue& value) override;
    void trackScreen(const AnalyticsScreen& screen, const std::optional<AnalyticsProperties>& properties) override;
    std::optional<std::string> sessionId() const override;
    void identify(const std::string& userId) override;
    void reset() override;
    void flush() override;

private:
    const std::vector<std::shared_ptr<AnalyticsProvider>> providers_;
};

}  // namespace lumora::analytics
