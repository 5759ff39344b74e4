#include "Workspace/Workspace.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = true;
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&entry, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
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

class DesktopWorkspace final : public Workspace {
public:
    DesktopWorkspace(std::vector<std::string> opener, int timeoutMs)
        : opener_(std::move(opener)), timeoutMs_(timeoutMs) {}

    Task<bool> open(std::string url) override {
        std::vector<std::string> arguments = opener_;
        const int timeoutMs = timeoutMs_;
        co_return co_await concurrencykit::withContinuation<bool>(
            [arguments = std::move(arguments), url = std::move(url), timeoutMs](Continuation<bool> continuation) mutable {
                std::vector<char*> argv;
                for (std::string& argument : arguments) argv.push_back(argument.data());
                argv.push_back(url.data());
                argv.push_back(nullptr);

                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
                    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
                }
                pid_t pid = 0;
                const int spawned = ::posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
                posix_spawn_file_actions_destroy(&actions);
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
};

}  // namespace

std::shared_ptr<Workspace> makeDesktopWorkspace(std::vector<std::string> opener, int handoverTimeoutMs) {
    if (opener.empty()) opener = {"xdg-open"};
    return std::make_shared<DesktopWorkspace>(std::move(opener), handoverTimeoutMs);
}

}  // namespace lumora::platform
