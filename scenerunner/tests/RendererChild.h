/*
 * Starts the renderer executable through a supervisor, pumps the main executor until a condition
 * holds, and asks the child to quit after each test. A derived fixture calls start before it uses
 * ready or runUntil on the child's state.
 */
#pragma once

// The built renderer as the host starts it: launcher and supervisor on a
// manual main executor, its timers on a TestClock, the child in real time.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "RenderingHost/RenderProcessSupervisor.h"

namespace lumora::scenerunner {

class RendererChildTest : public ::testing::Test {
protected:
    void start(const std::map<std::string, std::string>& environment,
               std::function<void(const renderingprotocol::RenderingEvent&)> received) {
        supervisor = renderinghost::RenderProcessSupervisor::make(renderinghost::RenderProcessLauncher{SCENERUNNER_PATH},
                                                                  main, clock);
        // The callback is set before the launch, so the first event already finds it.
        supervisor->receivedEvent = std::move(received);
        supervisor->launch(environment);
    }

    void TearDown() override {
        // A test that never called start has no child to stop.
        if (!supervisor) return;
        auto quitting = concurrencykit::spawn(main, supervisor->quit());
        // The test clock moves only when told to, so this lets timers due within 20 s fire without
        // a real wait.
        clock->advance(std::chrono::seconds(20));
        runUntil([&] { return quitting.isDone(); });
    }

    // The limit is measured on the real clock, since the child runs in real time. A condition that
    // already holds returns without running anything on the executor.
    void runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "gave up waiting";
            main->runOneWaiting(std::chrono::milliseconds(10));
        }
    }

    bool ready() const {
        return supervisor->phase().kind == renderinghost::RenderProcessPhase::Kind::ready;
    }

    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    std::shared_ptr<renderinghost::RenderProcessSupervisor> supervisor;
};

}  // namespace lumora::scenerunner
