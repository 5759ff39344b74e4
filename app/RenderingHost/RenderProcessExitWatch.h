#pragma once

// Watches one child process and reports, once, how it ended. A thread polls
// the child's pidfd and then reaps exactly that child (waitid on the pidfd),
// so no other child of the process is ever reaped by it.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "ConcurrencyKit/AsyncStream.h"
#include "RenderingHost/RenderProcessLauncher.h"

namespace lumora::renderinghost {

struct ProcessExit {
    enum class Kind {
        exited,      // `value` is the exit status, 0 to 255
        signaled,    // `value` is the signal number
        waitFailed,  // `value` is the errno of the failed wait
    };
    Kind kind = Kind::exited;
    std::int32_t value = 0;

    static ProcessExit exited(std::int32_t status) { return {Kind::exited, status}; }
    static ProcessExit signaled(std::int32_t signal) { return {Kind::signaled, signal}; }
    static ProcessExit waitFailed(std::int32_t errorNumber) { return {Kind::waitFailed, errorNumber}; }
    bool operator==(const ProcessExit&) const = default;

    // "exited(status: 3)", "signaled(signal: 9)", "waitFailed(errno: 10)".
    std::string description() const;
};

class RenderProcessExitWatch {
public:
    // Starts watching at once.
    explicit RenderProcessExitWatch(std::shared_ptr<ChildProcess> process);
    ~RenderProcessExitWatch();
    RenderProcessExitWatch(const RenderProcessExitWatch&) = delete;
    RenderProcessExitWatch& operator=(const RenderProcessExitWatch&) = delete;

    // Yields exactly one value once the process has ended, then finishes; for
    // its one consumer (empty after the first call).
    concurrencykit::AsyncStream<ProcessExit> takeExits();

    // Stops watching (the thread ends without reaping when the child lives on).
    void cancel();

private:
    std::shared_ptr<ChildProcess> process_;
    std::optional<concurrencykit::AsyncStream<ProcessExit>> exits_;
    int wake_ = -1;  // eventfd that ends the watch early
    std::thread thread_;
};

}  // namespace lumora::renderinghost
