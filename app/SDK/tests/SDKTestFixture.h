#pragma once

// The main executor, clock, engine and manager every SDK test starts from.
// All executors are manual: the test runs each step by hand.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Analytics/ErrorReporter.h"
#include "Analytics/testing/RecordedReports.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "SDK/RenderingEngineManager.h"
#include "SDK/tests/ScriptedRenderingEngine.h"

namespace lumora::sdk {

inline void PrintTo(const CharacterLoadPhase& phase, std::ostream* out) { *out << describe(phase); }

}  // namespace lumora::sdk

namespace lumora::sdk::testing {

class SDKTest : public ::testing::Test {
protected:
    void SetUp() override {
        concurrencykit::setMainExecutor(main);
        previousReporter = analytics::ErrorReporter::current();
        analytics::ErrorReporter::setCurrent(reports);
        manager = RenderingEngineManager::make(engine, clock);
        settle();
    }
    void TearDown() override {
        manager.reset();
        settle();
        analytics::ErrorReporter::setCurrent(previousReporter);
        concurrencykit::setMainExecutor(nullptr);
    }

    // Runs every executor until none has work left.
    void settle() {
        while (main->runUntilIdle() + actor->runUntilIdle() + queue->runUntilIdle() > 0) {
        }
    }
    // Moves the clock on and runs what that wakes.
    void advance(concurrencykit::Clock::Duration by) {
        clock->advance(by);
        settle();
    }
    // Starts `task` on `executor` with the test clock.
    template <class T>
    concurrencykit::TaskHandle<T> start(concurrencykit::Task<T> task,
                                        std::shared_ptr<concurrencykit::Executor> executor = nullptr) {
        auto handle = concurrencykit::spawn(executor ? executor : main, std::move(task), {.clock = clock});
        settle();
        return handle;
    }
    void send(const renderingcontracts::RenderingEvent& event) {
        engine->send(event);
        settle();
    }

    std::shared_ptr<fernhollowlogger::testing::CapturingLog> log = fernhollowlogger::testing::CapturingLog::install();
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<concurrencykit::ManualExecutor> actor = std::make_shared<concurrencykit::ManualExecutor>("actor");
    // A session's serial queue, for tests that build sessions.
    std::shared_ptr<concurrencykit::ManualExecutor> queue = std::make_shared<concurrencykit::ManualExecutor>("queue");
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    std::shared_ptr<analytics::testing::RecordedReports> reports =
        std::make_shared<analytics::testing::RecordedReports>();
    std::shared_ptr<analytics::ErrorReporting> previousReporter;
    std::shared_ptr<ScriptedRenderingEngine> engine = std::make_shared<ScriptedRenderingEngine>();
    std::shared_ptr<RenderingEngineManager> manager;
};

}  // namespace lumora::sdk::testing
