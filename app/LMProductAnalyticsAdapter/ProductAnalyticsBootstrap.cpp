/*
 * Sets up the product-analytics client from the build's configuration and registers the properties
 * that accompany events and flag requests. configure runs the whole sequence: setup, removal of
 * old properties, then registration. The registration step stands alone because
 * ProductAnalyticsAdapter::reset repeats it without a new setup.
 */
#include "LMProductAnalyticsAdapter/ProductAnalyticsBootstrap.h"

#include <string>
#include <utility>

#include "FernhollowLogger/Logger.h"

namespace lumora::lmproductanalyticsadapter {

using platform::ProductAnalyticsEvent;
using platform::ProductAnalyticsProperties;

void ProductAnalyticsBootstrap::configure(const ProductAnalyticsConfiguration& configuration,
                                          const std::shared_ptr<platform::ProductAnalyticsClient>& client) {
    // Checked before the client pointer, so the reason is logged even when there is no client.
    if (configuration.projectToken.empty()) {
        fernhollowlogger::Logger("ProductAnalytics").info([] {
            return std::string("product analytics is off: the build configuration has no project token");
        });
        return;
    }
    if (!client) return;

    platform::ProductAnalyticsOptions options;
    options.projectToken = configuration.projectToken;
    options.host = configuration.host;
    options.captureApplicationLifecycleEvents = true;
    // Screens are reported explicitly through ProductAnalyticsAdapter::trackScreen.
    options.captureScreenViews = false;
    // Flags are requested by the remote config provider's refresh instead.
    options.preloadFeatureFlags = false;
    // The configured language wins over whatever an event or the client put there.
    options.beforeSend.push_back([languageCode = configuration.languageCode](ProductAnalyticsEvent event) {
        // The hook keeps its own copy of the language, since it can run long after the caller's
        // configuration is gone.
        event.properties["$locale"] = languageCode;
        return event;
    });
    client->setup(std::move(options));

    // Left behind by earlier releases.
    client->unregisterProperty("app_version");
    client->unregisterProperty("environment");
    registerStandingProperties(configuration, client);
}

void ProductAnalyticsBootstrap::registerStandingProperties(const ProductAnalyticsConfiguration& configuration,
                                                           const std::shared_ptr<platform::ProductAnalyticsClient>& client) {
    if (!client) return;
    ProductAnalyticsProperties eventWide{
        {"$locale", configuration.languageCode},
        {"app_language", configuration.appLanguage},
        {"$app_version", configuration.appVersion},
        {"$app_build", configuration.appBuild},
        {"platform", configuration.platform},
    };
    if (configuration.distributionChannel) eventWide["distribution_channel"] = *configuration.distributionChannel;
    client->registerProperties(eventWide);

    // A separate set for flag evaluation: the language is in both, but the OS name and device
    // model go only here.
    ProductAnalyticsProperties flagTargeting{
        {"$locale", configuration.languageCode},
        {"$os", configuration.osName},
    };
    if (configuration.deviceModel) flagTargeting["$device_model"] = *configuration.deviceModel;
    client->setPersonPropertiesForFlags(flagTargeting);
}

}  // namespace lumora::lmproductanalyticsadapter
