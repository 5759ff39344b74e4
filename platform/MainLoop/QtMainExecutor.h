#pragma once

#include <memory>
#include <string_view>
#include <thread>

#include "ConcurrencyKit/Executor.h"

namespace lumora::platform {

// The main executor of the application: runs jobs one at a time, in the order
// they were enqueued, in the Qt event loop of the main thread. Jobs still
// posted when the QCoreApplication goes, and jobs enqueued once it is gone (or
// on an executor made without one), are dropped: destroyed without running,
// which ends the tasks they would have resumed as cancelled. Jobs enqueued
// after the application went are destroyed on the global executor, never on
// the enqueuing caller's stack.
class QtMainExecutor final : public concurrencykit::Executor {
public:
    // Call on the main thread, after the QCoreApplication exists.
    static std::shared_ptr<QtMainExecutor> make();

    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    // Safe from any thread.
    void enqueue(concurrencykit::Job job) override;
    std::string_view label() const override { return "main"; }
    // True in this executor's jobs and anywhere else on the Qt main thread
    // (slots, event handlers), which is where main-confined objects live.
    bool isCurrent() const override;

    struct Token;
    struct State;
    QtMainExecutor(Token, std::shared_ptr<State> state, std::thread::id mainThread);

private:
    class Receiver;

    std::shared_ptr<State> state_;
    const std::thread::id mainThread_;
};

}  // namespace lumora::platform
