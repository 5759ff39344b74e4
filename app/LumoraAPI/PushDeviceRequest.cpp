#include "LumoraAPI/PushDeviceRequest.h"

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::lumoraapi {

PushDeviceRequest::PushDeviceRequest(std::string platform, std::string hwid)
    : platform(std::move(platform)), hwid(std::move(hwid)) {}

void to_json(nlohmann::json& json, const PushDeviceRequest& value) {
    json = nlohmann::json::object();
    json["provider"] = value.provider;
    json["platform"] = value.platform;
    json["hwid"] = value.hwid;
}

void from_json(const nlohmann::json& json, PushDeviceRequest& value) {
    value.provider = platform::decodeField<std::string>(json, "provider");
    value.platform = platform::decodeField<std::string>(json, "platform");
    value.hwid = platform::decodeField<std::string>(json, "hwid");
}

}  // namespace lumora::lumoraapi
