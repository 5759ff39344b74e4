#pragma once

// Starts the renderer as a child process with one end of a private socket pair
// as descriptor 3 ("-renderingChannelFD" "3"); descriptors 0 to 2 are
// inherited and every other one is closed in the child. The child is held by
// a pidfd from the moment it exists, so signals and the wait can never reach
// a reused process id.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace lumora::renderinghost {

class RenderProcessLaunchFailure : public std::runtime_error {
public:
    enum class Kind { executableMissing, socketpair, spawn };

    static RenderProcessLaunchFailure executableMissing(const std::filesystem::path& path);
    static RenderProcessLaunchFailure socketpair(std::int32_t errorNumber);
    static RenderProcessLaunchFailure spawn(std::int32_t errorNumber);

    Kind kind() const noexcept { return kind_; }
    std::int32_t errorNumber() const noexcept { return errno_; }
    // The case name with its value.
    std::string description() const { return what(); }

private:
    RenderProcessLaunchFailure(Kind kind, std::int32_t errorNumber, const std::string& what)
        : std::runtime_error(what), kind_(kind), errno_(errorNumber) {}
    Kind kind_;
    std::int32_t errno_;
};

// A child process held by its pidfd. Signals go through the pidfd; once the
// child has been reaped they fail harmlessly instead of hitting another process.
class ChildProcess {
public:
    ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }
    int pidfd() const noexcept { return pidfd_; }
    // Returns false when the process has already been reaped (or the signal failed).
    bool sendSignal(int signal) const noexcept;

private:
    pid_t pid_;
    int pidfd_;
};

struct SpawnedRenderer {
    std::shared_ptr<ChildProcess> process;
    int channelDescriptor = -1;  // the application's end, owned by the caller
};

struct RenderProcessLauncher {
    std::filesystem::path executableURL;

    // The renderer `name` in the folder of the running executable (the
    // directory of /proc/self/exe), where the build puts it beside `lumora`.
    static std::filesystem::path besideThisExecutable(const std::string& name = "scenerunner");

    // The keep-awake interposer the build puts beside the renderer: when it is
    // there, the child starts with it first in LD_PRELOAD.
    static constexpr const char* interposerName = "libNapGuard.so";

    // The application's environment merged with `extraEnvironment` (an extra
    // value wins), without DYLD_LIBRARY_PATH, DYLD_FRAMEWORK_PATH and
    // LD_LIBRARY_PATH, with the interposer preloaded. Throws
    // RenderProcessLaunchFailure.
    SpawnedRenderer spawnRenderer(const std::map<std::string, std::string>& extraEnvironment) const;
};

// The environment a child receives, as "NAME=value" entries (unordered); a
// non-empty `preload` goes in front of its LD_PRELOAD.
std::map<std::string, std::string> childEnvironment(const std::map<std::string, std::string>& extraEnvironment,
                                                    const std::filesystem::path& preload = {});

}  // namespace lumora::renderinghost
