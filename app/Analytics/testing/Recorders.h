#pragma once

// Recording implementations of the analytics interfaces, shared by every
// module's tests that check what reaches analytics.

#include <memory>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/AnalyticsProvider.h"

namespace lumora::analytics {

// Readable failure messages.
inline void PrintTo(const AnalyticsValue& value, std::ostream* out) { *out << value.description(); }

}  // namespace lumora::analytics

namespace lumora::analytics::testing {

// One call a RecordingProvider saw.
struct ProviderCall {
    std::string operation;  // "track", "set", "trackScreen", "identify", "reset", "flush"
    std::string name;       // event name, property, screen or user id
    std::optional<AnalyticsProperties> values;  // event parameters, {property: value}, screen properties

    bool operator==(const ProviderCall&) const = default;
};

inline void PrintTo(const ProviderCall& call, std::ostream* out) {
    *out << call.operation << " " << call.name << " "
         << (call.values ? AnalyticsValue(*call.values).description() : std::string("<no map>"));
}

class RecordingProvider final : public AnalyticsProvider {
public:
    explicit RecordingProvider(std::optional<std::string> session = std::nullopt) : session_(std::move(session)) {}

    void track(const AnalyticsEvent& event) override { record({"track", event.name, event.params}); }
    void set(const std::string& property, const AnalyticsValue& value) override {
        record({"set", property, AnalyticsProperties{{property, value}}});
    }
    void trackScreen(const AnalyticsScreen& screen, const std::optional<AnalyticsProperties>& properties) override {
        record({"trackScreen", screen.rawValue, properties});
    }
    std::optional<std::string> sessionId() const override { return session_; }
    void identify(const std::string& userId) override { record({"identify", userId, std::nullopt}); }
    void reset() override { record({"reset", "", std::nullopt}); }
    void flush() override { record({"flush", "", std::nullopt}); }

    std::vector<ProviderCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void record(ProviderCall call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    const std::optional<std::string> session_;
    mutable std::mutex mutex_;
    std::vector<ProviderCall> calls_;
};

// Puts the process-wide analytics slots back as they were, so tests that
// bootstrap do not leak into the ones that check the defaults.
class RestoresAnalyticsSlots {
public:
    RestoresAnalyticsSlots()
        : provider_(AnalyticsConfiguration::provider()), screenTracking_(AnalyticsConfiguration::screenTracking()) {}
    ~RestoresAnalyticsSlots() { AnalyticsConfiguration::bootstrap(provider_, screenTracking_); }

private:
    std::shared_ptr<AnalyticsProvider> provider_;
    std::shared_ptr<AnalyticsScreenTracking> screenTracking_;
};

}  // namespace lumora::analytics::testing
