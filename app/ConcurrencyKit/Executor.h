#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace lumora::concurrencykit {

// A unit of work. Jobs must not throw. An executor that will never run a job
// destroys it, which releases what the job owns: a task's resume job then
// ends that task as cancelled (see detail::ResumeJob).
using Job = std::function<void()>;

class Executor;

// The executor whose job the calling thread is running, or null outside any job.
Executor* currentExecutor() noexcept;
// The same as a shared reference (null outside any job).
std::shared_ptr<Executor> currentExecutorShared();

// Something that runs jobs. Executors are always owned through std::shared_ptr
// (create them with std::make_shared or their factories): suspended tasks keep
// the executor they resume on alive.
class Executor : public std::enable_shared_from_this<Executor> {
public:
    virtual ~Executor() = default;
    virtual void enqueue(Job job) = 0;
    virtual std::string_view label() const = 0;
    // True while the calling thread runs one of this executor's jobs.
    virtual bool isCurrent() const { return currentExecutor() == this; }

protected:
    // Runs one job with this executor marked as the thread's current one.
    void runJob(Job& job) noexcept;
};

// The process-wide concurrent pool (one thread per core, at least two).
std::shared_ptr<Executor> globalExecutor();

// The main thread's executor. The application installs the Qt event-loop
// executor at start; until then (and in tests) it is a ManualExecutor that
// only runs when driven.
std::shared_ptr<Executor> mainExecutor();
void setMainExecutor(std::shared_ptr<Executor> executor);

// Runs jobs one at a time in the order they were enqueued: on a target
// executor's threads, or on a dedicated thread of its own.
class SerialExecutor final : public Executor {
public:
    static std::shared_ptr<SerialExecutor> make(std::string label, std::shared_ptr<Executor> target = nullptr);
    static std::shared_ptr<SerialExecutor> makeWithThread(std::string label);

    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void enqueue(Job job) override;
    std::string_view label() const override { return label_; }

    struct Token;
    SerialExecutor(Token, std::string label, std::shared_ptr<Executor> target);

private:
    struct ThreadQueue;
    void drain() noexcept;

    std::string label_;
    std::shared_ptr<Executor> target_;      // null when running on the own thread
    std::shared_ptr<ThreadQueue> thread_;  // shared with the own thread, which may outlive this object
    std::mutex mutex_;
    std::deque<Job> jobs_;
    bool scheduled_ = false;
};

// Runs jobs only when told to, on the thread that tells it. Tests drive it by
// hand; runBlocking uses one to run a task on the calling thread.
class ManualExecutor final : public Executor {
public:
    explicit ManualExecutor(std::string label = "manual");

    void enqueue(Job job) override;
    std::string_view label() const override { return label_; }

    // Runs the oldest job, if any. Returns whether one ran.
    bool runOne();
    // Runs jobs, including those they enqueue, until none is left. Returns how many ran.
    std::size_t runUntilIdle();
    // Waits up to `timeout` for a job and runs it. Returns whether one ran.
    bool runOneWaiting(std::chrono::nanoseconds timeout);
    std::size_t pendingJobs() const;

private:
    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Job> jobs_;
};

// Names the calling thread for debuggers and `top` (at most 15 characters are kept).
void setCurrentThreadName(std::string_view name);

}  // namespace lumora::concurrencykit
