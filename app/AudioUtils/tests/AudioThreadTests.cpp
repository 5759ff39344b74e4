#include "AudioUtils/AudioThread.h"

#include <atomic>
#include <mutex>
#include <semaphore>
#include <vector>

#include <gtest/gtest.h>

#include "AudioUtils/AudioError.h"

using namespace lumora::audioutils;

namespace {
int refuse(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }
}  // namespace

TEST(AudioThread, RefusedCreationIsASystemError) {
    try {
        AudioThread thread("audio.tap", &refuse);
        FAIL();
    } catch (const AudioError& error) {
        EXPECT_EQ(error, AudioError::system(AudioError::Operation::thread, EAGAIN));
    }
}

TEST(AudioThread, WakesDuringAPassCollapseIntoOneMorePass) {
    AudioThread thread("audio.test");
    std::counting_semaphore<> entered(0), release(0);
    std::atomic<bool> blocking{true};
    std::atomic<int> epoch{0};
    std::mutex mutex;
    std::vector<int> epochs;  // the test's epoch seen by each pass
    thread.registerDrain([&] {
        {
            std::lock_guard lock(mutex);
            epochs.push_back(epoch.load());
        }
        // Read before telling the test: once told, the test may end and
        // take these variables with it.
        const bool block = blocking.load();
        entered.release();
        if (block) release.acquire();
    });
    thread.wake();
    entered.acquire();
    thread.wake();
    thread.wake();
    thread.wake();
    blocking = false;
    release.release();
    entered.acquire();  // the one further pass
    // A pass left over from uncollapsed wakes would run now, before the next
    // wake, and see epoch 0.
    epoch = 1;
    thread.wake();
    entered.acquire();
    std::lock_guard lock(mutex);
    EXPECT_EQ(epochs, (std::vector<int>{0, 0, 1}));
}

TEST(AudioThread, UnregisterKeepsTheOthersAndCausesAPass) {
    AudioThread thread("audio.test");
    std::counting_semaphore<> ran(0);
    std::atomic<int> first{0}, second{0};
    auto unregisterFirst = thread.registerDrain([&] { first.fetch_add(1); });
    thread.registerDrain([&] {
        second.fetch_add(1);
        ran.release();
    });
    thread.wake();
    ran.acquire();
    unregisterFirst();  // wakes the thread by itself
    ran.acquire();
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 2);
}
