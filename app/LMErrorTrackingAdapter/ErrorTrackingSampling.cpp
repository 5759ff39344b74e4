#include "LMErrorTrackingAdapter/ErrorTrackingSampling.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "LMErrorTrackingAdapter/ErrorTrackingConfigurationError.h"

namespace lumora::lmerrortrackingadapter {

namespace {

using Kind = ErrorTrackingConfigurationError::Kind;

constexpr const char* kKeys[] = {"tracesSampleRate", "profilesSampleRate", "replaysSessionSampleRate",
                                 "replaysOnErrorSampleRate"};

double* field(ErrorTrackingSampling& sampling, int index) {
    double* fields[] = {&sampling.tracesSampleRate, &sampling.profilesSampleRate, &sampling.replaysSessionSampleRate,
                        &sampling.replaysOnErrorSampleRate};
    return fields[index];
}

}  // namespace

void to_json(nlohmann::json& json, const ErrorTrackingSampling& sampling) {
    ErrorTrackingSampling copy = sampling;
    // JSON has no NaN or infinity; writing null instead would not read back.
    // Checked before anything is built: a throwing to_json must leave nothing allocated.
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(*field(copy, i)))
            throw ErrorTrackingConfigurationError(Kind::encodingFailed, std::string("sampling.") + kKeys[i] + " is not finite");
    }
    nlohmann::json object = nlohmann::json::object();
    for (int i = 0; i < 4; ++i) object[kKeys[i]] = *field(copy, i);
    json = std::move(object);
}

void from_json(const nlohmann::json& json, ErrorTrackingSampling& sampling) {
    if (!json.is_object()) throw ErrorTrackingConfigurationError(Kind::typeMismatch, "sampling is not an object");
    ErrorTrackingSampling decoded;
    for (int i = 0; i < 4; ++i) {
        auto it = json.find(kKeys[i]);
        if (it == json.end())
            throw ErrorTrackingConfigurationError(Kind::keyNotFound, std::string("sampling.") + kKeys[i] + " is missing");
        if (!it->is_number())
            throw ErrorTrackingConfigurationError(Kind::typeMismatch, std::string("sampling.") + kKeys[i] + " is not a number");
        *field(decoded, i) = it->get<double>();
    }
    sampling = decoded;
}

}  // namespace lumora::lmerrortrackingadapter
