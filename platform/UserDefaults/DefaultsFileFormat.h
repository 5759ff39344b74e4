#pragma once

// The JSON text of a defaults file (the format is described at
// makeFileUserDefaults in UserDefaults.h).

#include <stdexcept>
#include <string>
#include <string_view>

#include "UserDefaults/UserDefaults.h"

namespace lumora::platform {

// A file text that is not a defaults file; what() says why.
class DefaultsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Never fails for values within kMaxDefaultsDepth (it may throw std::bad_alloc).
std::string encodeDefaultsFile(const DefaultsDictionary& values);

// One value as the file writes it (same tags), on one line: what a
// developer is shown of a stored value.
std::string encodeDefaultsValue(const DefaultsValue& value);

// Throws DefaultsFormatError.
DefaultsDictionary decodeDefaultsFile(std::string_view text);

// Whether arrays and dictionaries nest more than kMaxDefaultsDepth deep in `value`.
bool exceedsDefaultsDepth(const DefaultsValue& value);

}  // namespace lumora::platform
