#pragma once
// Which audio clients belong to the process the renderer asks for: its own
// (by the pid the daemon vouches for) and its helpers' (by executable name).

#include <optional>
#include <string>
#include <string_view>

namespace soundtap {

// True when `candidate` is the target itself or one of its helper processes.
bool isBrowserHelperBundle(std::string_view target, std::optional<std::string_view> candidate);

// A pid property as the daemon writes it: a positive decimal number, nothing else.
std::optional<int> parsePid(const char* text);

}  // namespace soundtap
