#pragma once

#include <string>

namespace lumora::platform {

// The identifier of the time zone the process runs in ("Europe/Berlin"), read
// anew at each call: TZ when it names a zone, else the zone /etc/localtime
// links to, else /etc/timezone, else "UTC". A POSIX rule in TZ ("CET-1") is
// returned as written; paths are reduced to the part under "zoneinfo/".
std::string currentTimeZoneIdentifier();

}  // namespace lumora::platform
