#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Analytics/AnalyticsProvider.h"
#include "LMProductAnalyticsAdapter/ProductAnalyticsConfiguration.h"
#include "Telemetry/ProductAnalyticsClient.h"

namespace lumora::lmproductanalyticsadapter {

// The application's analytics provider over the product-analytics client.
// Calls go straight to the client on the caller's thread; the client is
// thread-safe, so this adds no lock. The configuration is kept to put the
// standing properties back after a reset.
class ProductAnalyticsAdapter final : public analytics::AnalyticsProvider {
public:
    explicit ProductAnalyticsAdapter(ProductAnalyticsConfiguration configuration,
                                     std::shared_ptr<platform::ProductAnalyticsClient> client =
                                         platform::ProductAnalyticsClient::shared());

    void track(const analytics::AnalyticsEvent& event) override;
    void set(const std::string& property, const analytics::AnalyticsValue& value) override;
    void trackScreen(const analytics::AnalyticsScreen& screen,
                     const std::optional<analytics::AnalyticsProperties>& properties) override;
    std::optional<std::string> sessionId() const override;
    void identify(const std::string& userId) override;
    void reset() override;
    void flush() override;

    ProductAnalyticsConfiguration configuration;

private:
    std::shared_ptr<platform::ProductAnalyticsClient> client_;
};

// The client's plain form of analytics properties. A number JSON cannot carry
// (NaN, infinity) is left out, like any absent value, rather than sent as null.
platform::ProductAnalyticsProperties clientProperties(const analytics::AnalyticsProperties& properties);

}  // namespace lumora::lmproductanalyticsadapter
