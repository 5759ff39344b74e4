#pragma once
// A process's "bundle id" on this system: the base name of its executable.
// The renderer link, the focus monitor and the audio loopback all name
// applications by this one rule.

#include <optional>
#include <string>

namespace lumora::platform {

// From /proc/<pid>/exe; none for pid 0 or below, a process that is gone, or
// one we may not inspect.
std::optional<std::string> bundleIdForRunningPid(int pid);

}  // namespace lumora::platform
