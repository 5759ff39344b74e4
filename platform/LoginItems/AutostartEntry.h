#pragma once

// Reading and writing the autostart desktop entry. The file lies in a folder
// any program of the user may write, so the reader takes any bytes: it never
// throws and keeps only what deciding "is this ours, is it hidden" needs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::platform {

struct AutostartEntry {
    // The Exec line split into its arguments; none when absent or malformed.
    std::optional<std::vector<std::string>> exec;
    bool hidden = false;

    bool operator==(const AutostartEntry&) const = default;
};

// The "[Desktop Entry]" group of `text`; none when the text has no such group.
std::optional<AutostartEntry> readAutostartEntry(std::string_view text);

// The entry that starts `executable` at login.
std::string autostartEntryText(std::string_view executable);

// One Exec argument, double-quoted with the format's escapes, then escaped as
// a string value (so a backslash in the path reaches the desktop as one).
std::string quotedExecArgument(std::string_view argument);

// The arguments of an Exec value (after the string-value escapes are undone);
// none for an unterminated quote or a bad escape.
std::optional<std::vector<std::string>> splitExecValue(std::string_view value);

}  // namespace lumora::platform
