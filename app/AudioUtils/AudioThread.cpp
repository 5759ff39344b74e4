/*
 * Runs registered callbacks on a detached thread whose state lives in a shared Loop, owned jointly
 * by the AudioThread object and the thread itself. Registration changes the drain list under the
 * lock and bumps a generation counter; the thread works from a private copy and takes a new one
 * when it wakes to a changed counter. Stopping sets a flag and posts the semaphore without
 * joining, so a pass under way may outlast the AudioThread object.
 */
#include "AudioUtils/AudioThread.h"

#include <cerrno>

#include "AudioUtils/AudioError.h"

namespace lumora::audioutils {

AudioThread::Loop::Loop(std::string name) : name(std::move(name)) { sem_init(&wakeup, 0, 0); }
AudioThread::Loop::~Loop() { sem_destroy(&wakeup); }

void AudioThread::Loop::wake() noexcept {
    int expected = 0;
    // Just the caller that moves pending from 0 to 1 posts, so a burst of wakes cannot pile up
    // semaphore counts.
    if (pending.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) sem_post(&wakeup);
}

namespace {
void waitOn(sem_t& semaphore) {
    // A signal can interrupt sem_wait with EINTR; without the retry that would pass for a wake.
    while (sem_wait(&semaphore) != 0 && errno == EINTR) {
    }
}
}  // namespace

void AudioThread::Loop::run() {
    // Linux limits thread names to 16 bytes with the terminator and refuses longer ones, hence the
    // cut to 15.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    waitOn(wakeup);
    if (stopped.load(std::memory_order_acquire)) return;
    pending.store(0, std::memory_order_release);
    // Read before the list is copied: a registration landing in between costs one needless recopy,
    // whereas the reverse order could miss it.
    std::uint64_t seen = generation.load(std::memory_order_acquire);
    for (;;) {
        std::vector<std::pair<std::uint64_t, Drain>> copy;
        {
            // The lock covers the copy alone, so a drain may itself register or unregister without
            // deadlocking.
            std::lock_guard guard(lock);
            copy = drains;
        }
        for (;;) {
            for (auto& entry : copy) entry.second();
            waitOn(wakeup);
            if (stopped.load(std::memory_order_acquire)) return;
            // Cleared before the next pass, so a wake arriving while drains run posts again and
            // its work is not lost.
            pending.store(0, std::memory_order_release);
            const std::uint64_t g = generation.load(std::memory_order_acquire);
            if (g != seen) {
                seen = g;
                // Leaves for a fresh copy and runs it without waiting, because this wake has
                // already been consumed.
                break;
            }
        }
    }
}

namespace {
void* threadBody(void* argument) {
    // The thread holds the loop and lets go of it when it ends.
    std::unique_ptr<std::shared_ptr<AudioThread::Loop>> loop(static_cast<std::shared_ptr<AudioThread::Loop>*>(argument));
    (*loop)->run();
    return nullptr;
}
}  // namespace

AudioThread::AudioThread(std::string name, ThreadStarter starter) : loop_(std::make_shared<Loop>(std::move(name))) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // The thread needs its own heap-held reference, since the AudioThread may be destroyed first;
    // threadBody takes ownership, and a failed start deletes it here.
    auto* held = new std::shared_ptr<Loop>(loop_);
    pthread_t thread;
    const int result = starter(&thread, &attributes, &threadBody, held);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete held;
        throw AudioError::system(AudioError::Operation::thread, result);
    }
}

AudioThread::~AudioThread() { stop(); }

std::function<void()> AudioThread::registerDrain(Drain drain) {
    const std::uint64_t key = loop_->nextKey.fetch_add(1, std::memory_order_acq_rel) + 1;
    {
        std::lock_guard guard(loop_->lock);
        loop_->drains.emplace_back(key, std::move(drain));
        // Registering does not wake the thread; the new drain first runs on the next wake.
        loop_->generation.fetch_add(1, std::memory_order_acq_rel);
    }
    // The weak reference keeps the callable from prolonging the loop's life, and calling it after
    // the loop is gone does nothing.
    return [weak = std::weak_ptr<Loop>(loop_), key] {
        auto loop = weak.lock();
        if (!loop) return;
        {
            std::lock_guard guard(loop->lock);
            std::erase_if(loop->drains, [key](const auto& entry) { return entry.first == key; });
            loop->generation.fetch_add(1, std::memory_order_acq_rel);
        }
        // The thread's copy still holds the removed drain, and what it captured, until a wake
        // makes it copy again.
        loop->wake();
    };
}

void AudioThread::stop() noexcept {
    // Set before the post, so the thread that the post wakes sees the flag and returns without
    // another pass.
    loop_->stopped.store(true, std::memory_order_release);
    sem_post(&loop_->wakeup);
}

}  // namespace lumora::audioutils
