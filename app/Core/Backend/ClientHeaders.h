#pragma once

// The application headers every backend request carries: its language, its
// version and the platform.

#include <map>
#include <string>
#include <vector>

#include "HTTP/HTTPHeader.h"

namespace lumora::core::ClientHeaders {

// "X-App-Language", "X-App-Version" and "X-Platform", formed anew at each call.
std::map<std::string, std::string> dictionary();
// The same set as headers, one per entry.
std::vector<http::HTTPHeader> http();

}  // namespace lumora::core::ClientHeaders
