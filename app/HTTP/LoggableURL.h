#pragma once

#include <optional>
#include <string>

namespace lumora::http {

// A URL fit for logs and error texts: scheme, host, port and path only. Its
// query and user info are left out (tokens travel in them); text that does not
// parse as a URL gives "<invalid URL>".
std::string loggableURL(const std::string& url);
std::string loggableURL(const std::optional<std::string>& url);

}  // namespace lumora::http
