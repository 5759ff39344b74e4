#pragma once

#include <string>
#include <string_view>

namespace lumora::lumoraapi {

// `text` as one path segment: every character a segment may not carry ("/",
// "?", "#", "%", spaces, non-ASCII bytes ...) percent-encoded, and a segment
// that is exactly "." or ".." encoded as well, so that an identifier can never
// climb to another path when the path is resolved against the base URL.
std::string percentEncodedPathSegment(std::string_view text);

}  // namespace lumora::lumoraapi
