/*
 * Runs coroutines and plain jobs through an executor backed by a Qt event loop and checks the
 * thread they land on, their order and their fate when the application goes away. The fixture
 * creates an application and an executor for a test and installs the executor as the main one; the
 * test then drives the loop with runLoop or destroys the application early. Where freeing matters,
 * a shared sentinel is moved into a coroutine frame or a job's capture, and a weak pointer to it
 * shows when that owner was destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "MainLoop/QtMainExecutor.h"

using namespace lumora::concurrencykit;
using lumora::platform::QtMainExecutor;
using namespace std::chrono_literals;

namespace {

// QCoreApplication keeps references to these for its whole life.
int argc = 1;
// A writable array, since argv holds char* and a string literal is const.
char arg0[] = "MainLoopTests";
char* argv[] = {arg0, nullptr};

class QtMainExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        application = std::make_unique<QCoreApplication>(argc, argv);
        executor = QtMainExecutor::make();
        setMainExecutor(executor);
    }
    // Uninstalls the executor while the members still exist; afterwards they go in reverse order,
    // the executor's reference before the application.
    void TearDown() override { setMainExecutor(nullptr); }

    // Runs the event loop until a job quits it; a broken executor fails instead of hanging.
    int runLoop() {
        // The application is the timer's context, so the timer goes with it. Exit code 1 makes the
        // callers' check for 0 fail, as quit() ends the loop with 0.
        QTimer::singleShot(60s, application.get(), [] { QCoreApplication::exit(1); });
        return QCoreApplication::exec();
    }

    std::unique_ptr<QCoreApplication> application;
    std::shared_ptr<QtMainExecutor> executor;
};

// The defaults are the opposite of what the test expects, so a field the coroutine did not set
// shows as a failure.
struct Hop {
    bool currentBefore = true;
    QThread* qtThread = nullptr;
    bool currentAfter = false;
    bool markedCurrent = false;
};

// Stops the loop, then waits for its next turn, which never comes. `sentinel`
// lives in the coroutine's frame.
Task<void> parkInTheLoop([[maybe_unused]] std::shared_ptr<int> sentinel) {
    QCoreApplication::quit();
    co_await yieldNow();
}

Task<void> hopOntoTheMainThread([[maybe_unused]] std::shared_ptr<int> sentinel,
                                std::shared_ptr<QtMainExecutor> main) {
    co_await on(main);
}

// An unfinished task or a normal result gives false; an exception of another type passes through
// and fails the test.
bool endedCancelled(const TaskHandle<void>& handle) {
    if (!handle.isDone()) return false;
    try {
        handle.result();
    } catch (const CancellationError&) {
        return true;
    }
    return false;
}

}  // namespace

TEST_F(QtMainExecutorTest, TasksStillWaitingForTheLoopWhenTheApplicationGoesAreFreedAndCancelled) {
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> parkedFrame = sentinel;
    auto parked = spawn(executor, parkInTheLoop(std::move(sentinel)));
    EXPECT_EQ(runLoop(), 0);
    // The first sentinel was moved into the parked task, which is suspended at its yield by now. A
    // fresh one follows the second task, spawned after the loop ended, so its body has not begun.
    sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> unstartedFrame = sentinel;
    auto unstarted = spawn(executor, parkInTheLoop(std::move(sentinel)));
    ASSERT_FALSE(parkedFrame.expired());
    ASSERT_FALSE(parked.isDone());

    application.reset();
    EXPECT_TRUE(parkedFrame.expired());
    EXPECT_TRUE(unstartedFrame.expired());
    EXPECT_TRUE(endedCancelled(parked));
    EXPECT_TRUE(endedCancelled(unstarted));
}

TEST_F(QtMainExecutorTest, ATaskMovingOntoTheMainThreadAfterTheApplicationWentIsFreedAndCancelled) {
    application.reset();
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> frame = sentinel;
    auto handle = spawn(globalExecutor(), hopOntoTheMainThread(std::move(sentinel), executor));
    ASSERT_TRUE(lumora::concurrencykit::testing::eventually([&] { return handle.isDone(); }));
    // Read straight after isDone, so the frame must already be freed by the time the handle
    // reports the end.
    EXPECT_TRUE(frame.expired());
    EXPECT_TRUE(endedCancelled(handle));
}

TEST_F(QtMainExecutorTest, ATaskFromAnotherThreadHopsOntoTheQtMainThread) {
    EXPECT_TRUE(executor->isCurrent()) << "the Qt main thread counts as the main executor";
    TaskHandle<Hop> handle;
    std::thread spawner([&] {
        EXPECT_FALSE(executor->isCurrent());
        handle = spawn(globalExecutor(), []() -> Task<Hop> {
            Hop hop;
            hop.currentBefore = mainExecutor()->isCurrent();
            co_await on(mainExecutor());
            hop.qtThread = QThread::currentThread();
            hop.currentAfter = mainExecutor()->isCurrent();
            hop.markedCurrent = currentExecutor() == mainExecutor().get();
            QCoreApplication::quit();
            co_return hop;
        });
    });
    EXPECT_EQ(runLoop(), 0);
    // The loop can quit before the spawner has stored the handle; the join puts that write before
    // the read below.
    spawner.join();

    Hop hop = runBlocking(handle.value());
    EXPECT_FALSE(hop.currentBefore);
    EXPECT_EQ(hop.qtThread, application->thread());
    EXPECT_TRUE(hop.currentAfter);
    EXPECT_TRUE(hop.markedCurrent);
}

TEST_F(QtMainExecutorTest, JobsFromAnotherThreadRunInTheOrderTheyWereEnqueued) {
    std::vector<int> order;  // touched only on the main thread
    std::thread producer([&] {
        for (int i = 0; i < 200; ++i) executor->enqueue([&order, i] { order.push_back(i); });
        // Quitting is itself a queued job, so it comes after the 200 pushes and cannot be lost by
        // running before exec has started.
        executor->enqueue([] { QCoreApplication::quit(); });
    });
    EXPECT_EQ(runLoop(), 0);
    producer.join();

    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST_F(QtMainExecutorTest, JobsAreDroppedOnceTheApplicationIsGone) {
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> pendingAtExit = sentinel;
    std::atomic<bool> ran{false};
    // The capture is now the sentinel's sole owner, so the weak pointer expires as soon as the job
    // is destroyed.
    executor->enqueue([sentinel = std::move(sentinel), &ran] { ran = true; });
    application.reset();  // the loop never ran: the job goes with the application
    EXPECT_TRUE(pendingAtExit.expired());

    std::thread late([&] { executor->enqueue([&ran] { ran = true; }); });
    late.join();
    executor->enqueue([&ran] { ran = true; });
    EXPECT_FALSE(ran);
}
