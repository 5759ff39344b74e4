#pragma once

#include <nlohmann/json.hpp>

#include "Analytics/RawText.h"

namespace lumora::analytics {

// The deployment environment telemetry is tagged with; encoded as its raw text.
enum class AnalyticsEnvironment { local, development, production };

template <>
struct RawTextTable<AnalyticsEnvironment> {
    static constexpr RawTextCase<AnalyticsEnvironment> cases[] = {
        {AnalyticsEnvironment::local, "local"},
        {AnalyticsEnvironment::development, "development"},
        {AnalyticsEnvironment::production, "production"},
    };
};

// `development` for a development build, otherwise `production`; `local` is
// only ever chosen explicitly.
constexpr AnalyticsEnvironment analyticsEnvironment(bool isDevelopmentBuild) noexcept {
    return isDevelopmentBuild ? AnalyticsEnvironment::development : AnalyticsEnvironment::production;
}

inline void to_json(nlohmann::json& json, AnalyticsEnvironment value) { rawTextToJson(json, value); }
inline void from_json(const nlohmann::json& json, AnalyticsEnvironment& value) { rawTextFromJson(json, value); }

}  // namespace lumora::analytics
