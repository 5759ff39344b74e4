#pragma once

// Names one installation to the outside push service.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumora::lumoraapi {

struct PushDeviceRequest {
    // Always "pushwoosh" when built here; never chosen by the caller.
    std::string provider = "pushwoosh";
    std::string platform;
    std::string hwid;

    PushDeviceRequest() = default;
    PushDeviceRequest(std::string platform, std::string hwid);

    bool operator==(const PushDeviceRequest&) const = default;
};

// The three keys always written, and all three required when decoding.
void to_json(nlohmann::json& json, const PushDeviceRequest& value);
void from_json(const nlohmann::json& json, PushDeviceRequest& value);

}  // namespace lumora::lumoraapi
