#include "ConcurrencyKit/MainThread.h"

#include "ConcurrencyKit/Executor.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

namespace lumora::concurrencykit {
namespace {

bool onOtherThread(auto&& question) {
    bool answer = false;
    std::thread([&] { answer = question(); }).join();
    return answer;
}

TEST(MainThread, IsTheFirstThreadOrAJobOfTheMainExecutor) {
    const auto previous = mainExecutor();
    auto main = std::make_shared<ManualExecutor>("main");
    setMainExecutor(main);

    EXPECT_TRUE(isMainThread());
    EXPECT_FALSE(onOtherThread([] { return isMainThread(); }));

    // A test that drives the main executor from a thread of its own is on the
    // main thread inside its jobs, and only there.
    bool inJob = false;
    EXPECT_TRUE(onOtherThread([&] {
        main->enqueue([&] { inJob = isMainThread(); });
        main->runUntilIdle();
        return !isMainThread();
    }));
    EXPECT_TRUE(inJob);

    std::promise<bool> pooled;
    globalExecutor()->enqueue([&] { pooled.set_value(isMainThread()); });
    EXPECT_FALSE(pooled.get_future().get());

    setMainExecutor(previous);
}

#if LUMORA_CHECKS_MAIN_THREAD
TEST(MainThreadDeathTest, StopsWithTheCallersPlaceOffTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    assertMainThread();
    EXPECT_DEATH(std::thread([] { assertMainThread(); }).join(), R"(MainThreadTests\.cpp:[0-9]+\) must run on the main thread)");
}
#endif

}  // namespace
}  // namespace lumora::concurrencykit
