/*
 * Turns the app's analytics calls into calls on the product-analytics client. Values pass through
 * plainValue, which converts the typed variant to JSON and drops numbers that are not finite, at
 * any depth. The client pointer may be null, and then each method returns without effect. The
 * configuration supplies the user properties in identify and is registered again after a reset.
 */
#include "LMProductAnalyticsAdapter/ProductAnalyticsAdapter.h"

#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "LMProductAnalyticsAdapter/ProductAnalyticsBootstrap.h"

namespace lumora::lmproductanalyticsadapter {

using analytics::AnalyticsList;
using analytics::AnalyticsMap;
using analytics::AnalyticsValue;
using nlohmann::json;

namespace {

// Recurses through lists and maps. Only a non-finite double yields nullopt, so the caller can tell
// "leave this out" from a real value.
std::optional<json> plainValue(const AnalyticsValue& value) {
    return std::visit(
        [](const auto& stored) -> std::optional<json> {
            using Stored = std::decay_t<decltype(stored)>;
            if constexpr (std::is_same_v<Stored, double>) {
                if (!std::isfinite(stored)) return std::nullopt;
                return json(stored);
            } else if constexpr (std::is_same_v<Stored, AnalyticsList>) {
                // Starts as an array, not a default null, so an empty list stays [] in the output.
                json list = json::array();
                for (const auto& element : stored) {
                    // A dropped element closes the gap: [1, NaN, 3] becomes [1, 3], so later
                    // positions shift.
                    if (auto plain = plainValue(element)) list.push_back(std::move(*plain));
                }
                return list;
            } else if constexpr (std::is_same_v<Stored, AnalyticsMap>) {
                json object = json::object();
                for (const auto& [key, element] : stored) {
                    if (auto plain = plainValue(element)) object[key] = std::move(*plain);
                }
                return object;
            } else {
                return json(stored);
            }
        },
        value.storage());
}

}  // namespace

platform::ProductAnalyticsProperties clientProperties(const analytics::AnalyticsProperties& properties) {
    platform::ProductAnalyticsProperties plain;
    for (const auto& [key, value] : properties) {
        if (auto converted = plainValue(value)) plain.emplace(key, std::move(*converted));
    }
    return plain;
}

// In the initializer the inner name is the parameter, not the member, so the argument is moved
// into the field.
ProductAnalyticsAdapter::ProductAnalyticsAdapter(ProductAnalyticsConfiguration configuration,
                                                 std::shared_ptr<platform::ProductAnalyticsClient> client)
    : configuration(std::move(configuration)), client_(std::move(client)) {}

void ProductAnalyticsAdapter::track(const analytics::AnalyticsEvent& event) {
    if (!client_) return;
    if (event.params) {
        client_->capture(event.name, clientProperties(*event.params));
    } else {
        client_->capture(event.name);
    }
}

void ProductAnalyticsAdapter::set(const std::string& property, const AnalyticsValue& value) {
    if (!client_) return;
    auto plain = plainValue(value);
    // A number that cannot be sent makes no call at all, so a value registered earlier under this
    // name is not overwritten.
    if (!plain) return;
    client_->registerProperties({{property, std::move(*plain)}});
}

void ProductAnalyticsAdapter::trackScreen(const analytics::AnalyticsScreen& screen,
                                          const std::optional<analytics::AnalyticsProperties>& properties) {
    if (!client_) return;
    if (properties) {
        client_->screen(screen.rawValue, clientProperties(*properties));
    } else {
        client_->screen(screen.rawValue);
    }
}

std::optional<std::string> ProductAnalyticsAdapter::sessionId() const {
    return client_ ? client_->sessionId() : std::nullopt;
}

void ProductAnalyticsAdapter::identify(const std::string& userId) {
    if (!client_) return;
    platform::ProductAnalyticsProperties user{
        {"$locale", configuration.languageCode},
        {"app_language", configuration.appLanguage},
    };
    // Added only when present, so the user never gets an empty idfv.
    if (configuration.idfv) user["idfv"] = *configuration.idfv;
    client_->identify(userId, user);
}

void ProductAnalyticsAdapter::reset() {
    if (!client_) return;
    // Must come before the registration below; in the other order the reset would wipe the
    // standing properties just put back.
    client_->reset();
    ProductAnalyticsBootstrap::registerStandingProperties(configuration, client_);
}

void ProductAnalyticsAdapter::flush() {
    if (client_) client_->flush();
}

}  // namespace lumora::lmproductanalyticsadapter
