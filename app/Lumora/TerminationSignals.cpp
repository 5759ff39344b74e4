/*
 * Blocks the termination signals and reads them back one at a time; block() and install() share
 * one set, because a signalfd reports only signals in its set and an unblocked one would still
 * take its default action.
 */
#include "Lumora/TerminationSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace lumora::app {
namespace {

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

bool TerminationSignals::block() {
    const sigset_t set = terminationSet();
    return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

std::unique_ptr<TerminationSignals> TerminationSignals::install() {
    const sigset_t set = terminationSet();
    // Non-blocking, so a caller can loop on take() until it comes back empty without hanging its
    // thread.
    const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::unique_ptr<TerminationSignals>(new TerminationSignals(fd));
}

TerminationSignals::~TerminationSignals() { ::close(fd_); }

std::optional<int> TerminationSignals::take() {
    signalfd_siginfo info{};
    ssize_t got = 0;
    do {
        got = ::read(fd_, &info, sizeof info);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof info)) return std::nullopt;
    return static_cast<int>(info.ssi_signo);
}

}  // namespace lumora::app
