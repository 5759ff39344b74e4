#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "MainLoop/QtWorkerThread.h"

using lumora::platform::QtWorkerThread;
using namespace std::chrono_literals;

namespace {

// Per-thread state a library keeps under a thread-specific key, released by
// the key's destructor as the thread ends (OpenSSL keeps its own so). The
// release takes a while, as freeing a library's state can: it hands the work
// to another thread and waits for it.
struct ThreadState {
    ThreadState() { pthread_key_create(&key, &ThreadState::release); }
    ~ThreadState() { pthread_key_delete(key); }

    static void release(void* value) {
        std::thread([value] { static_cast<std::atomic<bool>*>(value)->store(true); }).join();
    }

    pthread_key_t key{};
};

// QCoreApplication keeps references to these for its whole life.
int workerArgc = 1;
char workerArg0[] = "MainLoopTests";
char* workerArgv[] = {workerArg0, nullptr};

// Qt's event loops need an application object.
class QtWorkerThreadTest : public ::testing::Test {
protected:
    QCoreApplication application{workerArgc, workerArgv};
};

}  // namespace

// Once `stop` returns nothing of the thread runs any more: the process may go
// on to exit and tear down the libraries whose per-thread state it held.
TEST_F(QtWorkerThreadTest, StopReturnsOnceTheThreadsPerThreadStateIsReleased) {
    ThreadState state;
    // A few threads, as a race lost once would be missed by a single one.
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> released = false;
        QtWorkerThread worker("worker-test", [&](QObject*) { pthread_setspecific(state.key, &released); });
        worker.stop({});
        ASSERT_TRUE(released.load()) << "round " << round;
    }
}

// An object living on the thread that is handed to deleteLater just before the
// stop is deleted, on its own thread, before `stop` returns.
TEST_F(QtWorkerThreadTest, ObjectsLeftForDeletionGoOnTheirThreadBeforeStopReturns) {
    QObject* object = nullptr;
    std::thread::id workerThread;
    QtWorkerThread worker("worker-test", [&](QObject*) {
        object = new QObject();
        workerThread = std::this_thread::get_id();
    });
    std::thread::id deletedOn;
    QObject::connect(object, &QObject::destroyed, object, [&] { deletedOn = std::this_thread::get_id(); },
                     Qt::DirectConnection);
    object->deleteLater();
    worker.stop({});
    EXPECT_EQ(deletedOn, workerThread);
}

TEST_F(QtWorkerThreadTest, TheLastJobRunsOnTheThreadAndTheContextGoesWithIt) {
    QtWorkerThread worker("worker-test", {});
    QObject* context = worker.context();
    ASSERT_NE(context, nullptr);
    bool contextDeleted = false;
    QObject::connect(context, &QObject::destroyed, context, [&] { contextDeleted = true; }, Qt::DirectConnection);
    bool lastJobOnThread = false;
    worker.stop([&] { lastJobOnThread = worker.isCurrent(); });
    EXPECT_TRUE(lastJobOnThread);
    EXPECT_TRUE(contextDeleted);
    EXPECT_EQ(worker.context(), nullptr);
    EXPECT_FALSE(worker.isCurrent());
}

// Stopped from one of its own jobs, the thread ends once that job returns.
TEST_F(QtWorkerThreadTest, StoppedFromItsOwnJobTheThreadEndsAfterTheJob) {
    auto worker = std::make_shared<QtWorkerThread>("worker-test", nullptr);
    std::promise<void> contextDeleted;
    QObject::connect(worker->context(), &QObject::destroyed, worker->context(), [&] { contextDeleted.set_value(); },
                     Qt::DirectConnection);
    bool ranAtOnce = false;
    QMetaObject::invokeMethod(worker->context(), [&] { worker->stop([&] { ranAtOnce = true; }); },
                              Qt::BlockingQueuedConnection);
    EXPECT_TRUE(ranAtOnce);
    EXPECT_EQ(worker->context(), nullptr);
    EXPECT_EQ(contextDeleted.get_future().wait_for(60s), std::future_status::ready);
    worker.reset();  // joins the thread
}
