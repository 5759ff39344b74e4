#pragma once

// Tells the backend that this device no longer receives push notifications.
// A DELETE that carries the registration's JSON body, not query items.

#include <memory>
#include <string>

#include "API/InputEncoding.h"
#include "API/JSONEncoding.h"
#include "HTTP/HTTPMethod.h"
#include "LumoraAPI/PushDeviceRequest.h"

namespace lumora::lumoraapi {

struct RevokePushDeviceEndpoint {
    using Input = PushDeviceRequest;

    PushDeviceRequest input;
    http::HTTPMethod method = http::HTTPMethod::delete_;
    std::string path = "api/push/devices";
    bool requiresAuthentication = true;
    // Revoking a device that is already gone leaves it gone.
    bool idempotent = true;

    RevokePushDeviceEndpoint(std::string platform, std::string hwid)
        : input(std::move(platform), std::move(hwid)), jsonEncoding_(std::make_shared<api::JSONEncoding>()) {}

    std::shared_ptr<const api::InputEncoding> encoding() const { return jsonEncoding_; }

private:
    std::shared_ptr<const api::InputEncoding> jsonEncoding_;
};

}  // namespace lumora::lumoraapi
