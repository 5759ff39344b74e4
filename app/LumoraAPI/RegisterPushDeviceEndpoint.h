#pragma once

// Tells the backend that this device can receive push notifications.

#include <string>

#include "HTTP/HTTPMethod.h"
#include "LumoraAPI/PushDeviceRequest.h"

namespace lumora::lumoraapi {

struct RegisterPushDeviceEndpoint {
    using Input = PushDeviceRequest;

    PushDeviceRequest input;
    http::HTTPMethod method = http::HTTPMethod::post;
    std::string path = "api/push/devices";
    bool requiresAuthentication = true;
    // Registering the same device identifier again changes nothing.
    bool idempotent = true;

    RegisterPushDeviceEndpoint(std::string platform, std::string hwid)
        : input(std::move(platform), std::move(hwid)) {}
};

}  // namespace lumora::lumoraapi
