#pragma once

// A dedicated thread that work following a real-time callback moves to: it
// sleeps on a semaphore, a callback wakes it with one atomic operation, and
// each wake runs every registered drain in order. Several wakes before a pass
// collapse into one; a wake during a pass causes exactly one more.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>
#include <semaphore.h>

namespace lumora::audioutils {

class AudioThread final {
public:
    using Drain = std::function<void()>;
    // How the thread is started; replaceable so a refused creation can be shown.
    using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

    struct Loop {
        explicit Loop(std::string name);
        ~Loop();
        Loop(const Loop&) = delete;
        Loop& operator=(const Loop&) = delete;

        std::string name;
        std::mutex lock;
        std::vector<std::pair<std::uint64_t, Drain>> drains;
        std::atomic<std::uint64_t> nextKey{0};
        std::atomic<std::uint64_t> generation{0};
        sem_t wakeup;
        std::atomic<int> pending{0};
        std::atomic<bool> stopped{false};

        void wake() noexcept;
        void run();
    };

    // Throws AudioError system(thread, code) when the thread cannot be created.
    explicit AudioThread(std::string name, ThreadStarter starter = &pthread_create);
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Registers a drain; the returned callable unregisters it (and wakes the thread).
    std::function<void()> registerDrain(Drain drain);
    // Lock-free, allocation-free: safe from real-time callbacks.
    void wake() noexcept { loop_->wake(); }
    void stop() noexcept;

    const std::string& name() const noexcept { return loop_->name; }

private:
    std::shared_ptr<Loop> loop_;
};

}  // namespace lumora::audioutils
