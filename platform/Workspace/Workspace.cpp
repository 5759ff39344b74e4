/*
 * Opens links and looks up link handlers by running desktop command-line tools as child processes.
 * DesktopWorkspace builds the arguments, spawnUnblocked starts the child, and a detached thread
 * waits for it in watchChild or captureOutput and resumes the awaiting coroutine through its
 * Continuation. Those threads work on their own copies of the arguments and the timeout, so they
 * do not depend on the DesktopWorkspace object.
 */
#include "Workspace/Workspace.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "ConcurrencyKit/Continuation.h"
#include "FernhollowLogger/Logger.h"

extern char** environ;

namespace lumora::platform {
namespace {

using concurrencykit::Continuation;
using concurrencykit::Task;

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("Workspace");
    return logger;
}

// Waits for the child: the exit status when it ends within the timeout, else
// "handed over". Keeps waiting afterwards so the child never stays a zombie.
void watchChild(pid_t pid, int timeoutMs, Continuation<bool> continuation) {
    // waitpid has no timeout, but a pidfd turns readable when the process ends, so poll can wait
    // for a limited time without reaping. If no pidfd can be had, `ended` stays true and the
    // answer comes from the exit status, however long that takes.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = true;
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&entry, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        // With a timeout of 5000, an opener still running after 5 s gives poll 0 and counts as
        // handed over; one that exits with 3 after 1 s gives 1, and its status makes the answer
        // false.
        ended = ready > 0;
    }
    // The first resume wins, so the answer given here stands.
    if (!ended) continuation.resume(true);
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (ended) {
        const bool opened = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!opened) log().warning([] { return std::string("The desktop could not open a link"); });
        continuation.resume(opened);
    }
}

bool isSchemeName(const std::string& scheme) {
    if (scheme.empty() || scheme.size() > 32) return false;
    // Plain ASCII ranges, so the locale has no say. `web+app` passes; `a/b` is refused before it
    // can become part of the type name given to the query tool.
    for (const char c : scheme) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// posix_spawnp with nothing blocked in the child: the application blocks its
// termination signals to read them from a descriptor, and a desktop tool must
// still end on them.
int spawnUnblocked(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions, char* const argv[]) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag the mask set above is ignored and the child inherits the caller's.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // The result is an error number, not -1 with errno; a bare tool name is looked up along PATH.
    const int result = ::posix_spawnp(pid, file, actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    return result;
}

// Runs `arguments` (no shell) and gives its standard output when it exits 0
// within `timeoutMs`; otherwise nothing (a child still running is killed).
// Always reaps the child.
std::optional<std::string> captureOutput(std::vector<std::string> arguments, int timeoutMs) {
    int pipeFds[2];
    // Close-on-exec keeps both ends out of other children started meanwhile; the copy that dup2
    // makes as the child's stdout does not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = spawnUnblocked(&pid, argv.front(), &actions, argv.data());
    // The parent has to give up its write end too, or read would never report end of file after
    // the child is done.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    std::string output;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Reaching the cap counts as failure: 64 reads of 1024 bytes make 65536 and end the loop
    // before end of file was seen, so `complete` stays false and the child is killed.
    while (output.size() < 64 * 1024) {
        // Measured afresh against the fixed deadline, so output arriving in small pieces cannot
        // stretch the timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entry{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[1024];
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            complete = count == 0;
            break;
        }
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeFds[0]);
    // Killed before the wait, which could otherwise last as long as the child does. The pid cannot
    // have been reused, since the child is not reaped yet.
    if (!complete) ::kill(pid, SIGKILL);
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (!complete || waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

class DesktopWorkspace final : public Workspace {
public:
    DesktopWorkspace(std::vector<std::string> opener, int timeoutMs, std::vector<std::string> handlerQuery)
        : opener_(std::move(opener)), timeoutMs_(timeoutMs), handlerQuery_(std::move(handlerQuery)) {}

    Task<bool> hasHandler(std::string scheme) override {
        if (!isSchemeName(scheme)) co_return false;
        // For `mailto` with the default tool this becomes xdg-mime query default
        // x-scheme-handler/mailto.
        std::vector<std::string> arguments = handlerQuery_;
        arguments.insert(arguments.end(), {"query", "default", "x-scheme-handler/" + scheme});
        const int timeoutMs = timeoutMs_;
        co_return co_await concurrencykit::withContinuation<bool>(
            [arguments = std::move(arguments), timeoutMs](Continuation<bool> continuation) mutable {
                std::thread([arguments = std::move(arguments), timeoutMs, continuation = std::move(continuation)]() mutable {
                    const std::optional<std::string> output = captureOutput(std::move(arguments), timeoutMs);
                    // The answer names the handler's desktop file; nothing means none is set.
                    continuation.resume(output && output->find(".desktop") != std::string::npos);
                }).detach();
            });
    }

    Task<bool> open(std::string url) override {
        std::vector<std::string> arguments = opener_;
        const int timeoutMs = timeoutMs_;
        co_return co_await concurrencykit::withContinuation<bool>(
            [arguments = std::move(arguments), url = std::move(url), timeoutMs](Continuation<bool> continuation) mutable {
                std::vector<char*> argv;
                // argv points into `arguments` and `url`, which must stay unchanged until the
                // spawn returns.
                for (std::string& argument : arguments) argv.push_back(argument.data());
                argv.push_back(url.data());
                argv.push_back(nullptr);

                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
                    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
                }
                pid_t pid = 0;
                const int spawned = spawnUnblocked(&pid, argv.front(), &actions, argv.data());
                posix_spawn_file_actions_destroy(&actions);
                // Some exec failures can show up as exit status 127 of the child instead;
                // watchChild then answers false.
                if (spawned != 0) {
                    log().warning([] { return std::string("No desktop link opener could be started"); });
                    continuation.resume(false);
                    return;
                }
                std::thread(watchChild, pid, timeoutMs, std::move(continuation)).detach();
            });
    }

private:
    std::vector<std::string> opener_;
    int timeoutMs_;
    std::vector<std::string> handlerQuery_;
};

}  // namespace

std::shared_ptr<Workspace> makeDesktopWorkspace(std::vector<std::string> opener, int handoverTimeoutMs,
                                                std::vector<std::string> handlerQuery) {
    // The first element is the program to run: with an empty opener that would be the URL itself,
    // and with an empty query the word `query`.
    if (opener.empty()) opener = {"xdg-open"};
    if (handlerQuery.empty()) handlerQuery = {"xdg-mime"};
    return std::make_shared<DesktopWorkspace>(std::move(opener), handoverTimeoutMs, std::move(handlerQuery));
}

}  // namespace lumora::platform
