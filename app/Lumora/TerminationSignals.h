#pragma once

// SIGINT, SIGTERM and SIGHUP as a readable file descriptor, so that the main
// loop quits the way a closed window does: the renderer stops and the
// instance channel's socket is removed. Only the first signal is caught; a
// second one acts as if nothing had caught it, so a stuck quit can still be
// interrupted.

#include <memory>
#include <optional>

namespace lumora::app {

class TerminationSignals {
public:
    // One per process; null when the signals cannot be caught.
    static std::unique_ptr<TerminationSignals> install();
    // Puts the default actions back.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable once a signal has come.
    int fd() const noexcept { return readEnd_; }
    // The signal that came, once; none before.
    std::optional<int> take();

private:
    TerminationSignals(int readEnd, int writeEnd) : readEnd_(readEnd), writeEnd_(writeEnd) {}
    int readEnd_;
    int writeEnd_;
};

}  // namespace lumora::app
