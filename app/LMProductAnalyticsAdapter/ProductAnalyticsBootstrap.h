#pragma once

#include <memory>

#include "LMProductAnalyticsAdapter/ProductAnalyticsConfiguration.h"
#include "Telemetry/ProductAnalyticsClient.h"

namespace lumora::lmproductanalyticsadapter {

// Sets up the product-analytics client once per process. The client defaults
// to the process's own; tests pass one of theirs.
class ProductAnalyticsBootstrap {
public:
    ProductAnalyticsBootstrap() = delete;

    // Call once, on the main thread, before any other use of the client. With
    // an empty project token the client is not set up and nothing is registered.
    static void configure(const ProductAnalyticsConfiguration& configuration,
                          const std::shared_ptr<platform::ProductAnalyticsClient>& client =
                              platform::ProductAnalyticsClient::shared());

    // Registers the event-wide properties and the flag-targeting person
    // properties; absent values are left out.
    static void registerStandingProperties(const ProductAnalyticsConfiguration& configuration,
                                           const std::shared_ptr<platform::ProductAnalyticsClient>& client =
                                               platform::ProductAnalyticsClient::shared());
};

}  // namespace lumora::lmproductanalyticsadapter
