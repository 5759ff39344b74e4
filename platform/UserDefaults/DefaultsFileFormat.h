#pragma once

// The JSON text of a defaults file (the format is described at
// makeFileUserDefaults in UserDefaults.h).

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// A top-level member of a defaults file that does not read, and why.
struct UnreadableDefault {
    std::string key;
    std::string reason;
};

// Reads every top-level member that reads; the others are left out and
// listed in `unreadable`, so one damaged value costs only itself. Throws
// DefaultsFormatError only for a text that is no object of members at all.
DefaultsDictionary decodeDefaultsFile(std::string_view text, std::vector<UnreadableDefault>& unreadable);

// All or nothing: throws DefaultsFormatError for any member that does not read.
DefaultsDictionary decodeDefaultsFile(std::string_view text);

// Whether arrays and dictionaries nest more than kMaxDefaultsDepth deep in `value`.
bool exceedsDefaultsDepth(const DefaultsValue& value);

}  // namespace lumora::platform
