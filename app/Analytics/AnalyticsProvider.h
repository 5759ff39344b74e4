#pragma once

#include <optional>
#include <string>

#include "Analytics/AnalyticsScreenTracking.h"
#include "Analytics/AnalyticsTracking.h"

namespace lumora::analytics {

// A complete analytics back end: events, properties, screens, identity and session.
class AnalyticsProvider : public AnalyticsTracking, public AnalyticsScreenTracking {
public:
    // The provider's current analytics session, if it has one.
    virtual std::optional<std::string> sessionId() const = 0;
    // The signed-in user.
    virtual void identify(const std::string& userId) = 0;
    // Forgets the identity (sign-out).
    virtual void reset() = 0;
    // Sends whatever the provider still holds.
    virtual void flush() = 0;
};

}  // namespace lumora::analytics
