/*
 * Waits on a dedicated thread for a child to end and passes the result to an async stream. The
 * thread polls the child's pidfd together with an eventfd; `cancel` signals the latter, and the
 * destructor relies on that to join the thread.
 */
#include "RenderingHost/RenderProcessExitWatch.h"

#include <cerrno>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace lumora::renderinghost {

namespace {

// Blocks until the child ends or `wake` is signalled; empty when woken first.
std::optional<ProcessExit> waitForExit(int pidfd, int wake) {
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;  // the wait below reports the failure
        // Checked before the child: if both are ready, the wake wins and the child is not reaped
        // here.
        if (fds[1].revents) return std::nullopt;
        if (fds[0].revents) break;
    }
    siginfo_t info{};
    for (;;) {
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) == 0) break;
        if (errno == EINTR) continue;
        // Saved first, as logging may change errno.
        const int error = errno;
        fernhollowlogger::Logger("supervisor").error([&] { return "wait failed errno=" + std::to_string(error); });
        return ProcessExit::waitFailed(error);
    }
    if (info.si_code == CLD_EXITED) return ProcessExit::exited(info.si_status);
    // WEXITED reports ended children only, so what remains is death by signal, with or without a
    // core dump, and si_status is the signal number.
    return ProcessExit::signaled(info.si_status);
}

}  // namespace

std::string ProcessExit::description() const {
    switch (kind) {
    case Kind::exited: return "exited(status: " + std::to_string(value) + ")";
    case Kind::signaled: return "signaled(signal: " + std::to_string(value) + ")";
    case Kind::waitFailed: return "waitFailed(errno: " + std::to_string(value) + ")";
    }
    return "exited";
}

RenderProcessExitWatch::RenderProcessExitWatch(std::shared_ptr<ChildProcess> process)
    : process_(std::move(process)), wake_(::eventfd(0, EFD_CLOEXEC)) {
    auto [stream, continuation] = concurrencykit::makeStream<ProcessExit>();
    exits_.emplace(std::move(stream));
    // The thread holds its own reference to the process, which keeps the pidfd open while it
    // polls.
    thread_ = std::thread([process = process_, wake = wake_, continuation] {
        concurrencykit::setCurrentThreadName("rendering.exit");
        // A cancelled watch finishes the stream without a value; a failed wait still yields one.
        if (auto exit = waitForExit(process->pidfd(), wake)) continuation.yield(*exit);
        continuation.finish();
    });
}

RenderProcessExitWatch::~RenderProcessExitWatch() {
    cancel();
    // Joined before the eventfd is closed, so the thread cannot poll a closed or reused
    // descriptor.
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
}

concurrencykit::AsyncStream<ProcessExit> RenderProcessExitWatch::takeExits() {
    concurrencykit::AsyncStream<ProcessExit> stream;
    if (exits_) {
        stream = std::move(*exits_);
        exits_.reset();
    }
    return stream;
}

void RenderProcessExitWatch::cancel() {
    const std::uint64_t one = 1;
    // Nothing reads the counter, so the eventfd stays readable: a cancel before the poll starts
    // still counts, and repeating it does no harm.
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

}  // namespace lumora::renderinghost
