#pragma once

#include <string>

#include "Analytics/AnalyticsEvent.h"
#include "Analytics/AnalyticsValue.h"

namespace lumora::analytics {

// Records events and user properties. Implementations accept calls from any
// thread and run them on the caller's thread.
class AnalyticsTracking {
public:
    virtual ~AnalyticsTracking() = default;

    virtual void track(const AnalyticsEvent& event) = 0;
    // A property that accompanies the user's later events.
    virtual void set(const std::string& property, const AnalyticsValue& value) = 0;
};

}  // namespace lumora::analytics
