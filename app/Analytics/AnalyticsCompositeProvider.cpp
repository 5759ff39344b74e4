/*
 * Passes each call on to a list of providers, on the caller's thread. Null entries are removed
 * once, before the const list is initialised, so the loops can dereference without checking.
 */
#include "Analytics/AnalyticsCompositeProvider.h"

#include <algorithm>

namespace lumora::analytics {

namespace {

std::vector<std::shared_ptr<AnalyticsProvider>> withoutNulls(std::vector<std::shared_ptr<AnalyticsProvider>> list) {
    // The rest keep their order, which matters for the session: {null, A, B} becomes {A, B}, and A
    // is then the one asked for its id.
    std::erase(list, nullptr);
    return list;
}

}  // namespace

AnalyticsCompositeProvider::AnalyticsCompositeProvider(std::vector<std::shared_ptr<AnalyticsProvider>> providers)
    : providers_(withoutNulls(std::move(providers))) {}

void AnalyticsCompositeProvider::track(const AnalyticsEvent& event) {
    for (const auto& provider : providers_) provider->track(event);
}

void AnalyticsCompositeProvider::set(const std::string& property, const AnalyticsValue& value) {
    for (const auto& provider : providers_) provider->set(property, value);
}

void AnalyticsCompositeProvider::trackScreen(const AnalyticsScreen& screen,
                                             const std::optional<AnalyticsProperties>& properties) {
    for (const auto& provider : providers_) provider->trackScreen(screen, properties);
}

std::optional<std::string> AnalyticsCompositeProvider::sessionId() const {
    // front() on an empty vector is undefined, so an empty list answers here.
    if (providers_.empty()) return std::nullopt;
    return providers_.front()->sessionId();
}

void AnalyticsCompositeProvider::identify(const std::string& userId) {
    for (const auto& provider : providers_) provider->identify(userId);
}

void AnalyticsCompositeProvider::reset() {
    for (const auto& provider : providers_) provider->reset();
}

void AnalyticsCompositeProvider::flush() {
    for (const auto& provider : providers_) provider->flush();
}

}  // namespace lumora::analytics
