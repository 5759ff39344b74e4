#pragma once

#include <string>
#include <string_view>

namespace lumora::platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string decodeUTF8Lossy(std::string_view bytes);

}  // namespace lumora::platform
