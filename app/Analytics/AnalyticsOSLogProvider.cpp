/*
 * Turns each analytics call into text inside a lambda handed to the logger, so the text is built
 * only if the logger runs that lambda. Where a lambda captures, it does so by reference, which
 * relies on it being run before the caller's arguments go away.
 */
#include "Analytics/AnalyticsOSLogProvider.h"

namespace lumora::analytics {

namespace {

// "key = value" lines in key order; "<empty>" without a map.
std::string pairsText(const std::optional<AnalyticsProperties>& pairs) {
    // A map that is present but empty passes this check and yields an empty string, which keeps
    // the two states apart in the log.
    if (!pairs) return "<empty>";
    std::string text;
    for (const auto& [key, value] : *pairs) {
        // The break goes before each pair except the first, so a = 1 and b = 2 give two lines with
        // no trailing break.
        if (!text.empty()) text += '\n';
        text += key;
        text += " = ";
        text += value.description();
    }
    return text;
}

}  // namespace

AnalyticsOSLogProvider::AnalyticsOSLogProvider(fernhollowlogger::Logger logger) : logger_(std::move(logger)) {}

void AnalyticsOSLogProvider::track(const AnalyticsEvent& event) {
    logger_.debug([&] { return "[Event] " + event.name + "\nParameters:\n" + pairsText(event.params); });
}

void AnalyticsOSLogProvider::set(const std::string& property, const AnalyticsValue& value) {
    logger_.debug([&] { return "[Property] " + property + " = " + value.description(); });
}

void AnalyticsOSLogProvider::trackScreen(const AnalyticsScreen& screen,
                                         const std::optional<AnalyticsProperties>& properties) {
    logger_.debug([&] { return "[Screen] " + screen.rawValue + "\nParams: \n  " + pairsText(properties); });
}

void AnalyticsOSLogProvider::identify(const std::string& userId) {
    logger_.debug([&] { return "[Identify] " + userId; });
}

void AnalyticsOSLogProvider::reset() {
    logger_.debug([] { return std::string("[Reset]"); });
}

void AnalyticsOSLogProvider::flush() {
    logger_.debug([] { return std::string("[Flush]"); });
}

}  // namespace lumora::analytics
