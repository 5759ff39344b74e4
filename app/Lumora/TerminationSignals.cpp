#include "Lumora/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace lumora::app {
namespace {

constexpr std::array<int, 3> caught = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> signalWriteEnd{-1};

void onSignal(int number) {
    const int saved = errno;
    // The first signal of the three is the only one caught.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int each : caught) ::sigaction(each, &fallback, nullptr);
    const unsigned char byte = static_cast<unsigned char>(number);
    const int fd = signalWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

std::unique_ptr<TerminationSignals> TerminationSignals::install() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    int expected = -1;
    if (!signalWriteEnd.compare_exchange_strong(expected, ends[1])) {
        ::close(ends[0]);
        ::close(ends[1]);
        return nullptr;
    }
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : caught) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (const int number : caught) ::sigaction(number, &action, nullptr);
    return std::unique_ptr<TerminationSignals>(new TerminationSignals(ends[0], ends[1]));
}

TerminationSignals::~TerminationSignals() {
    for (const int number : caught) ::signal(number, SIG_DFL);
    signalWriteEnd.store(-1);
    ::close(readEnd_);
    ::close(writeEnd_);
}

std::optional<int> TerminationSignals::take() {
    unsigned char byte = 0;
    if (::read(readEnd_, &byte, 1) != 1) return std::nullopt;
    return static_cast<int>(byte);
}

}  // namespace lumora::app
