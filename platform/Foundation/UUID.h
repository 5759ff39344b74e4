#pragma once

// Random identifiers in the one textual form the system uses everywhere:
// a version-4 UUID in upper-case hexadecimal with hyphens
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").

#include <string>

namespace lumora::platform {

// 122 random bits from the kernel's generator; never fails.
std::string makeUUIDString();

}  // namespace lumora::platform
