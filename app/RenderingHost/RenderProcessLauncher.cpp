/*
 * Spawns the renderer with a socket pair, a reset signal state and a rebuilt environment, and
 * returns the child with the host's end of the socket. `spawnRenderer` checks the executable,
 * prepares descriptors, attributes, arguments and environment in that order, then spawns and opens
 * a pidfd. Failures it detects on the way are thrown as RenderProcessLaunchFailure, with the error
 * number where a system call gave one.
 */
#include "RenderingHost/RenderProcessLauncher.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RenderingProtocol/ProtocolConstants.h"

extern char** environ;

namespace lumora::renderinghost {

namespace {

constexpr const char* removedVariables[] = {"DYLD_LIBRARY_PATH", "DYLD_FRAMEWORK_PATH", "LD_LIBRARY_PATH"};

// Ties the init and destroy calls to a scope, so that the throwing paths of `spawnRenderer`
// release the actions too.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
    posix_spawnattr_t attributes;
    Attributes() { posix_spawnattr_init(&attributes); }
    ~Attributes() { posix_spawnattr_destroy(&attributes); }
};

// The kernel sets close-on-exec on a pidfd by itself, so later children do not inherit it.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

RenderProcessLaunchFailure RenderProcessLaunchFailure::executableMissing(const std::filesystem::path& path) {
    return RenderProcessLaunchFailure(Kind::executableMissing, 0, "executableMissing(" + path.string() + ")");
}

RenderProcessLaunchFailure RenderProcessLaunchFailure::socketpair(std::int32_t errorNumber) {
    return RenderProcessLaunchFailure(Kind::socketpair, errorNumber, "socketpair(errno: " + std::to_string(errorNumber) + ")");
}

RenderProcessLaunchFailure RenderProcessLaunchFailure::spawn(std::int32_t errorNumber) {
    return RenderProcessLaunchFailure(Kind::spawn, errorNumber, "spawn(errno: " + std::to_string(errorNumber) + ")");
}

ChildProcess::~ChildProcess() {
    // Closing the pidfd neither ends nor reaps the child; it gives up the handle.
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool ChildProcess::sendSignal(int signal) const noexcept {
    return ::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
}

std::filesystem::path RenderProcessLauncher::besideThisExecutable(const std::string& name) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the result is the bare `name`, which is relative to the working
    // directory.
    return (error ? std::filesystem::path() : self.parent_path()) / name;
}

// Later steps override earlier ones: inherited variables, then the extras, then the removals, then
// the preload. A removed variable therefore stays out even when `extraEnvironment` supplies it.
std::map<std::string, std::string> childEnvironment(const std::map<std::string, std::string>& extraEnvironment,
                                                    const std::filesystem::path& preload) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        // Splits at the first '=', so "A=b=c" becomes name "A" with value "b=c"; an entry without
        // one is skipped.
        const char* equals = std::strchr(*entry, '=');
        if (!equals) continue;
        environment[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
    }
    for (const auto& [name, value] : extraEnvironment) environment[name] = value;
    for (const char* name : removedVariables) environment.erase(name);
    if (!preload.empty()) {
        // The loader takes colon- or space-separated entries; ours comes first.
        std::string& entries = environment["LD_PRELOAD"];
        // With "/r/a.so" as preload, an existing "/x.so" becomes "/r/a.so:/x.so"; without an
        // existing value no colon is added.
        entries = entries.empty() ? preload.string() : preload.string() + ":" + entries;
    }
    return environment;
}

SpawnedRenderer RenderProcessLauncher::spawnRenderer(const std::map<std::string, std::string>& extraEnvironment) const {
    const std::string path = executableURL.string();
    std::error_code error;
    if (!std::filesystem::is_regular_file(executableURL, error) || ::access(path.c_str(), X_OK) != 0) {
        throw RenderProcessLaunchFailure::executableMissing(executableURL);
    }

    int pair[2];
    // Close-on-exec keeps both ends out of other children; the duplicate made for this child below
    // does not carry the flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        throw RenderProcessLaunchFailure::socketpair(errno);
    }
    const int childDescriptor = renderingprotocol::RenderingChannelHandoff::childDescriptor;
    // dup2 onto itself would keep close-on-exec set; move the child's end out of the way first.
    if (pair[1] == childDescriptor) {
        // Asks for a descriptor above the target, so the copy cannot land on the same number
        // again.
        const int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, childDescriptor + 1);
        ::close(pair[1]);
        pair[1] = moved;
    }

    FileActions actions;
    Attributes attributes;
    posix_spawn_file_actions_adddup2(&actions.actions, pair[1], childDescriptor);
    // File actions run in the order they were added. Closing first would take away the child's end
    // before it could be duplicated.
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, childDescriptor + 1);
    // The child starts with default signal handling whatever this process
    // ignores, and with nothing blocked: the application blocks its
    // termination signals to read them from a descriptor.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    // Without these flags posix_spawn ignores the signal set and mask stored above.
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> arguments = {path, renderingprotocol::RenderingChannelHandoff::argument,
                                          std::to_string(childDescriptor)};
    std::vector<char*> argv;
    // `argv` points into the strings of `arguments`, which must stay unchanged until the spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    // Through the child's own environment: this process never preloads it.
    const auto interposer = std::filesystem::absolute(executableURL, error).parent_path() / interposerName;
    // `error` may still hold a failure from making the path absolute, hence the test before it is
    // reused. Without the interposer the renderer starts all the same, just without a preload.
    const bool interposerThere = !error && std::filesystem::is_regular_file(interposer, error);
    const auto preload = interposerThere ? interposer : std::filesystem::path();
    auto environment = childEnvironment(extraEnvironment, preload);
    // Set after the merge, so an extra value cannot replace the real parent pid.
    environment[renderingprotocol::RenderingChannelHandoff::parentVariable] = std::to_string(::getpid());
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once `entries` is complete, because a growing vector moves its
    // strings and would leave them dangling.
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, path.c_str(), &actions.actions, &attributes.attributes, argv.data(), envp.data());
    if (result != 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        // posix_spawn returns its error number instead of setting errno.
        throw RenderProcessLaunchFailure::spawn(result);
    }
    ::close(pair[1]);
    // The parent has closed its copy of the child's end by now; holding on to it would keep the
    // host from seeing end of file when the renderer goes away.
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) {
        // Without a pidfd the child cannot be watched safely; it has not run
        // anything of ours yet, so end it at once by its fresh (unreaped) pid.
        const int openError = errno;
        ::kill(pid, SIGKILL);
        // Reaps the killed child, so no zombie is left behind. The error was saved beforehand
        // because these calls can overwrite errno.
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
        ::close(pair[0]);
        throw RenderProcessLaunchFailure::spawn(openError);
    }
    return {std::make_shared<ChildProcess>(pid, pidfd), pair[0]};
}

}  // namespace lumora::renderinghost
