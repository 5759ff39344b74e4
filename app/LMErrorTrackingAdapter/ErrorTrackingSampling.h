#pragma once

#include <nlohmann/json_fwd.hpp>

namespace lumora::lmerrortrackingadapter {

// Sample rates, each meant to lie in 0...1 (not checked: out-of-range rates
// are the error-reporting client's concern).
struct ErrorTrackingSampling {
    double tracesSampleRate = 0.1;
    double profilesSampleRate = 0.1;
    double replaysSessionSampleRate = 0.0;
    double replaysOnErrorSampleRate = 1.0;

    // 0.1, 0.1, 0.0, 1.0: also the default of the remote key that carries it.
    static constexpr ErrorTrackingSampling defaultValue() noexcept { return {}; }

    bool operator==(const ErrorTrackingSampling&) const = default;
};

// JSON object with the four rates; reading requires all four as numbers and
// throws ErrorTrackingConfigurationError otherwise.
void to_json(nlohmann::json& json, const ErrorTrackingSampling& sampling);
void from_json(const nlohmann::json& json, ErrorTrackingSampling& sampling);

}  // namespace lumora::lmerrortrackingadapter
