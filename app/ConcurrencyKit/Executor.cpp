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

// How long an idle worker keeps looking for work before it sleeps. Waking a
// sleeping thread costs tens of microseconds; a job that arrives within this
// window starts at once. Only one worker of a pool spins at a time.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(100);

inline void cpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Jobs guarded by a mutex, with a count readable without it so that spinning
// workers do not contend for the lock.
class JobQueue {
public:
    // Returns whether a sleeping worker should be woken.
    bool push(Job job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        size_.store(jobs_.size(), std::memory_order_release);
        return sleepers_ > 0;
    }

    bool tryPop(Job& job) {
        if (size_.load(std::memory_order_acquire) == 0) return false;
        std::lock_guard lock(mutex_);
        return popLocked(job);
    }

    // Spins for a while (when no other worker spins), then sleeps until a job
    // arrives or `stop` returns true. Returns false when stopped with no job left.
    template <class Stop>
    bool waitPop(Job& job, std::atomic<int>& spinners, Stop stop) {
        if (spinners.fetch_add(1, std::memory_order_acq_rel) == 0) {
            const auto deadline = std::chrono::steady_clock::now() + kSpinBeforeSleep;
            do {
                for (int i = 0; i < 64; ++i) {
                    if (tryPop(job)) {
                        spinners.fetch_sub(1, std::memory_order_acq_rel);
                        return true;
                    }
                    cpuRelax();
                }
            } while (std::chrono::steady_clock::now() < deadline);
        }
        spinners.fetch_sub(1, std::memory_order_acq_rel);
        std::unique_lock lock(mutex_);
        ++sleepers_;
        available_.wait(lock, [&] { return !jobs_.empty() || stop(); });
        --sleepers_;
        return popLocked(job);
    }

    void wakeOne() { available_.notify_one(); }
    void wakeAll() { available_.notify_all(); }
    std::mutex& mutex() { return mutex_; }

private:
    bool popLocked(Job& job) {
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        size_.store(jobs_.size(), std::memory_order_release);
        return true;
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Job> jobs_;
    std::atomic<std::size_t> size_{0};
    int sleepers_ = 0;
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
        if (queue_.push(std::move(job))) queue_.wakeOne();
    }

    std::string_view label() const override { return "com.fernhollow.global"; }

private:
    void workerMain(unsigned index) noexcept {
        setCurrentThreadName("lumora.pool." + std::to_string(index));
        for (;;) {
            Job job;
            if (!queue_.tryPop(job) && !queue_.waitPop(job, spinners_, [] { return false; })) continue;
            runJob(job);
        }
    }

    JobQueue queue_;
    std::atomic<int> spinners_{0};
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
    JobQueue jobs;
    std::atomic<int> spinners{0};
    std::atomic<Executor*> owner{nullptr};  // null once the executor is gone
    std::atomic<bool> stopping{false};
    std::thread thread;

    static void run(std::shared_ptr<ThreadQueue> queue, std::string name) noexcept {
        setCurrentThreadName(name);
        for (;;) {
            Job job;
            // Queued jobs still run after the stop request, so no task is left suspended.
            if (!queue->jobs.tryPop(job) &&
                !queue->jobs.waitPop(job, queue->spinners,
                                     [&] { return queue->stopping.load(std::memory_order_acquire); })) {
                return;
            }
            ScopedCurrentExecutor scope(queue->owner.load(std::memory_order_acquire));
            job();
        }
    }
};

std::shared_ptr<SerialExecutor> SerialExecutor::makeWithThread(std::string label) {
    auto executor = std::make_shared<SerialExecutor>(Token{}, label, nullptr);
    auto queue = std::make_shared<ThreadQueue>();
    queue->owner.store(executor.get(), std::memory_order_release);
    executor->thread_ = queue;
    queue->thread = std::thread(&ThreadQueue::run, queue, std::move(label));
    return executor;
}

SerialExecutor::~SerialExecutor() {
    if (!thread_) return;
    thread_->owner.store(nullptr, std::memory_order_release);
    {
        // Under the queue's lock, so the sleeping thread cannot miss the request.
        std::lock_guard lock(thread_->jobs.mutex());
        thread_->stopping.store(true, std::memory_order_release);
    }
    thread_->jobs.wakeAll();
    std::thread thread = std::move(thread_->thread);
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // released by one of its own jobs; the loop ends by itself
    } else {
        thread.join();
    }
}

void SerialExecutor::enqueue(Job job) {
    if (thread_) {
        if (thread_->jobs.push(std::move(job))) thread_->jobs.wakeOne();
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
