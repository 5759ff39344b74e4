/*
 * Builds the application headers from the current system information and configuration, first as a
 * map and then as a header list.
 */
#include "Core/Backend/ClientHeaders.h"

#include "Core/Config/AppConfig.h"
#include "Core/App/SystemInfo.h"

namespace lumora::core::ClientHeaders {

std::map<std::string, std::string> dictionary() {
    const SystemInfo system = SystemInfo::current();
    return {
        {"X-App-Language", system.locale.appLanguage},
        {"X-App-Version", AppConfig::current().buildVersion},
        {"X-Platform", system.platform},
    };
}

std::vector<http::HTTPHeader> http() {
    std::vector<http::HTTPHeader> headers;
    // The map iterates in key order, so X-App-Language comes first and X-Platform last.
    for (auto& [name, value] : dictionary()) headers.emplace_back(name, value);
    return headers;
}

}  // namespace lumora::core::ClientHeaders
