#include "ConcurrencyKit/Executor.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <vector>

namespace lumora::concurrencykit {

namespace {

thread_local Executor* tlsCurrentExecutor = nullptr;

class ScopedCurrentExecutor {
public:
    explicit ScopedCurrentExecutor(Executor* executor) : previous_(tlsCurrentExecutor) { tlsCurrentExecutor = executor; }
    ~ScopedCurrentExecutor() { tlsCurrentExecutor = previous_; }
    ScopedCurrentExecutor(const ScopedCurrentExecutor&) = delete;
    ScopedCurrentExecutor& operator=(const ScopedCurrentExecutor&) = delete;

private:
    Executor* previous_;
};

class ThreadPool final : public Executor {
public:
    explicit ThreadPool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            // The pool lives for the whole process; its threads are never joined.
            std::thread([this, i] { workerMain(i); }).detach();
        }
    }

    void enqueue(Job job) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        available_.notify_one();
    }

    std::string_view label() const override { return "com.fernhollow.global"; }

private:
    void workerMain(unsigned index) noexcept {
        setCurrentThreadName("lumora.pool." + std::to_string(index));
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                available_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            runJob(job);
        }
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Job> jobs_;
};

std::atomic<std::shared_ptr<Executor>>& mainSlot() {
    static std::atomic<std::shared_ptr<Executor>> slot;
    return slot;
}

// Jobs a serial executor runs in one go before it lets other work on its target run.
constexpr std::size_t kSerialBatch = 64;

}  // namespace

Executor* currentExecutor() noexcept { return tlsCurrentExecutor; }

std::shared_ptr<Executor> currentExecutorShared() {
    Executor* executor = tlsCurrentExecutor;
    // Empty while an executor that is being destroyed finishes its last jobs.
    return executor ? executor->weak_from_this().lock() : nullptr;
}

void Executor::runJob(Job& job) noexcept {
    ScopedCurrentExecutor scope(this);
    job();
}

std::shared_ptr<Executor> globalExecutor() {
    // Deliberately leaked: tasks may still be queued while static objects are destroyed.
    static auto* pool = new std::shared_ptr<Executor>(
        std::make_shared<ThreadPool>(std::max(2u, std::thread::hardware_concurrency())));
    return *pool;
}

std::shared_ptr<Executor> mainExecutor() {
    auto executor = mainSlot().load(std::memory_order_acquire);
    if (executor) return executor;
    auto fallback = std::static_pointer_cast<Executor>(std::make_shared<ManualExecutor>("main"));
    std::shared_ptr<Executor> expected;
    if (mainSlot().compare_exchange_strong(expected, fallback, std::memory_order_acq_rel)) return fallback;
    return expected;
}

void setMainExecutor(std::shared_ptr<Executor> executor) { mainSlot().store(std::move(executor), std::memory_order_release); }

// --- SerialExecutor

struct SerialExecutor::Token {};

SerialExecutor::SerialExecutor(Token, std::string label, std::shared_ptr<Executor> target)
    : label_(std::move(label)), target_(std::move(target)) {}

std::shared_ptr<SerialExecutor> SerialExecutor::make(std::string label, std::shared_ptr<Executor> target) {
    return std::make_shared<SerialExecutor>(Token{}, std::move(label), target ? std::move(target) : globalExecutor());
}

// The queue of a serial executor with its own thread. The thread holds it, so
// the executor may be released by one of its own jobs while the loop goes on.
struct SerialExecutor::ThreadQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    Executor* owner = nullptr;  // null once the executor is gone
    bool stopping = false;
    std::thread thread;

    static void run(std::shared_ptr<ThreadQueue> queue, std::string name) noexcept {
        setCurrentThreadName(name);
        for (;;) {
            Job job;
            Executor* owner;
            {
                std::unique_lock lock(queue->mutex);
                queue->wake.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
                // Queued jobs still run after the stop request, so no task is left suspended.
                if (queue->jobs.empty()) return;
                job = std::move(queue->jobs.front());
                queue->jobs.pop_front();
                owner = queue->owner;
            }
            ScopedCurrentExecutor scope(owner);
            job();
        }
    }
};

std::shared_ptr<SerialExecutor> SerialExecutor::makeWithThread(std::string label) {
    auto executor = std::make_shared<SerialExecutor>(Token{}, label, nullptr);
    auto queue = std::make_shared<ThreadQueue>();
    queue->owner = executor.get();
    executor->thread_ = queue;
    queue->thread = std::thread(&ThreadQueue::run, queue, std::move(label));
    return executor;
}

SerialExecutor::~SerialExecutor() {
    if (!thread_) return;
    std::thread thread;
    {
        std::lock_guard lock(thread_->mutex);
        thread_->stopping = true;
        thread_->owner = nullptr;
        thread.swap(thread_->thread);
    }
    thread_->wake.notify_one();
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // released by one of its own jobs; the loop ends by itself
    } else {
        thread.join();
    }
}

void SerialExecutor::enqueue(Job job) {
    if (thread_) {
        {
            std::lock_guard lock(thread_->mutex);
            thread_->jobs.push_back(std::move(job));
        }
        thread_->wake.notify_one();
        return;
    }
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!scheduled_) scheduled_ = schedule = true;
    }
    if (schedule) {
        target_->enqueue([self = std::static_pointer_cast<SerialExecutor>(shared_from_this())] { self->drain(); });
    }
}

void SerialExecutor::drain() noexcept {
    ScopedCurrentExecutor scope(this);
    for (std::size_t ran = 0;; ++ran) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) {
                scheduled_ = false;
                return;
            }
            if (ran == kSerialBatch) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
    // More jobs are waiting: give the target's other work a turn first.
    target_->enqueue([self = std::static_pointer_cast<SerialExecutor>(shared_from_this())] { self->drain(); });
}

// --- ManualExecutor

ManualExecutor::ManualExecutor(std::string label) : label_(std::move(label)) {}

void ManualExecutor::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    arrived_.notify_one();
}

bool ManualExecutor::runOne() {
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    runJob(job);
    return true;
}

std::size_t ManualExecutor::runUntilIdle() {
    std::size_t ran = 0;
    while (runOne()) ++ran;
    return ran;
}

bool ManualExecutor::runOneWaiting(std::chrono::nanoseconds timeout) {
    Job job;
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [this] { return !jobs_.empty(); })) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    runJob(job);
    return true;
}

std::size_t ManualExecutor::pendingJobs() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void setCurrentThreadName(std::string_view name) {
    char buffer[16] = {};
    name.copy(buffer, sizeof(buffer) - 1);
    pthread_setname_np(pthread_self(), buffer);
}

}  // namespace lumora::concurrencykit
