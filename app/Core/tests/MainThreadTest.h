#pragma once

// A manual main executor for the main-confined models: the test runs its
// jobs by hand, so every step of a model's task is in the test's control.

#include <gtest/gtest.h>

#include <memory>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::core::testing {

class MainThreadTest : public ::testing::Test {
protected:
    void SetUp() override { concurrencykit::setMainExecutor(main); }
    void TearDown() override {
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }

    // Runs `task` on the main executor to its end.
    template <class T>
    T run(concurrencykit::Task<T> task) {
        auto handle = concurrencykit::spawn(main, std::move(task));
        main->runUntilIdle();
        EXPECT_TRUE(handle.isDone());
        return handle.result();
    }

    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
};

}  // namespace lumora::core::testing
