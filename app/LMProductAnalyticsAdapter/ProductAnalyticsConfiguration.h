#pragma once

#include <optional>
#include <string>

namespace lumora::lmproductanalyticsadapter {

// What the product-analytics client is set up with, and the source of the
// properties attached to every event, to flag requests and to the user.
struct ProductAnalyticsConfiguration {
    std::string projectToken;  // never empty in a real build
    std::string host;
    std::string appVersion;
    std::string appBuild;
    std::string platform;
    std::string osName;
    std::string languageCode;
    std::string appLanguage;
    std::optional<std::string> idfv;
    std::optional<std::string> deviceModel;
    std::optional<std::string> distributionChannel;  // "direct" or "appstore"

    bool operator==(const ProductAnalyticsConfiguration&) const = default;
};

}  // namespace lumora::lmproductanalyticsadapter
