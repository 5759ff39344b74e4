#pragma once

#include <string_view>

namespace lumora::platform {

// `text` without the white space and line breaks at either end: the ASCII
// ones (space, tab, line feed, vertical tab, form feed, carriage return) and
// Unicode's (no-break and other spaces, next line, line and paragraph
// separators), read as UTF-8. Bytes that are not such characters stay.
std::string_view trimmedWhitespace(std::string_view text);

}  // namespace lumora::platform
