#pragma once
// Which audio clients belong to the process the renderer asks for. A
// process's "bundle id" here is its executable's base name (the one rule the
// renderer link shares); a client's pid is the one the daemon vouches for.

#include <optional>
#include <string>
#include <string_view>

namespace soundtap {

// The executable base name of a running process (from /proc/<pid>/exe); none
// for pid 0 or below, a process that is gone, or one we may not inspect.
std::optional<std::string> bundleIdForRunningPid(int pid);

// True when `candidate` is the target itself or one of its helper processes.
bool isBrowserHelperBundle(std::string_view target, std::optional<std::string_view> candidate);

// A pid property as the daemon writes it: a positive decimal number, nothing else.
std::optional<int> parsePid(const char* text);

}  // namespace soundtap
