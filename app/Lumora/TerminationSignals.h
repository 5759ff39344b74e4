#pragma once

// SIGINT, SIGTERM and SIGHUP as a readable file descriptor (a signalfd), so
// that a signal asks for the same quit as the tray menu does: the renderer
// stops first and the instance channel's socket is removed. `block()` runs
// first in `main`, before any thread exists, so every thread inherits the
// mask and no signal is delivered anywhere but to the descriptor. Children
// are spawned with an empty mask.

#include <memory>
#include <optional>

namespace lumora::app {

class TerminationSignals {
public:
    // Blocks the three in the calling thread (the main thread, before any
    // other starts); false when the mask cannot be set.
    static bool block();
    // The descriptor of the blocked signals; null when it cannot be made.
    static std::unique_ptr<TerminationSignals> install();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable while a signal is pending.
    int fd() const noexcept { return fd_; }
    // The next pending signal; none when there is none.
    std::optional<int> take();

private:
    explicit TerminationSignals(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace lumora::app
