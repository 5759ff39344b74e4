// Web sockets against the application object's lifetime: this program makes
// and destroys its own QCoreApplication, as the app's main does.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "HTTP/URLError.h"
#include "WebSocketTask/WebSocketTask.h"
#include "tests/peers/SilentListener.h"

namespace lumora::platform {
namespace {

namespace ck = lumora::concurrencykit;
using Message = websocket::WebSocketTransport::Message;
using peers::SilentListener;

struct Completion : websocket::WebSocketTransportDelegate {
    void didOpen(websocket::WebSocketTransport::TaskIdentity, std::optional<std::string>) override {}
    void didClose(websocket::WebSocketTransport::TaskIdentity, std::int64_t,
                  std::optional<std::vector<std::uint8_t>>) override {}
    void didComplete(websocket::WebSocketTransport::TaskIdentity, std::optional<http::HTTPURLResponse>,
                     std::exception_ptr error) override {
        std::lock_guard lock(mutex);
        completed = true;
        this->error = error;
    }

    std::optional<http::URLError::Code> errorCode() {
        std::lock_guard lock(mutex);
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const http::URLError& urlError) {
            return urlError.code();
        } catch (...) {
            return std::nullopt;
        }
    }

    std::mutex mutex;
    bool completed = false;
    std::exception_ptr error;
};

// A task still opening when the application goes ends as cancelled, its
// waiting receive with it, and its connection is closed then (its socket
// deleted on the web-socket thread) rather than left to the process's exit.
TEST(WebSocketTaskApplication, ATaskOpenWhenTheApplicationGoesEndsAsCancelledAndClosesItsConnection) {
    SilentListener listener;
    auto completion = std::make_shared<Completion>();
    std::shared_ptr<WebSocketTask> task;
    std::optional<ck::TaskHandle<Message>> receiving;
    {
        int argc = 1;
        char name[] = "WebSocketTaskApplicationTests";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        http::URLRequest request("ws://127.0.0.1:" + std::to_string(listener.port) + "/");
        request.timeoutInterval = 600;
        task = WebSocketTask::make(request, completion, {});
        task->resume();
        receiving.emplace(ck::spawn(ck::globalExecutor(), task->receive()));
        listener.acceptOne();
        ASSERT_GE(listener.accepted, 0);
    }
    {
        std::lock_guard lock(completion->mutex);
        EXPECT_TRUE(completion->completed);
    }
    EXPECT_EQ(completion->errorCode(), http::URLError::Code::cancelled);
    EXPECT_TRUE(listener.clientClosed());
    ASSERT_TRUE(ck::testing::eventually([&] { return receiving->isDone(); }));
    EXPECT_THROW((void)receiving->result(), http::URLError);
}

// Whether a thread of this process has the web-socket thread's name.
bool webSocketThreadRuns() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "lumora-websocke") return true;
    }
    return false;
}

std::uint16_t latePort = 0;
std::shared_ptr<WebSocketTask> lateTask;
std::optional<bool> lateTaskStartedAThread;

// Run as the application object goes, after the web-socket thread's own
// stop (post routines run the last added first): a task made then,
// as a completion that reconnects at once would make it.
void makeALateTask() {
    lateTask = WebSocketTask::make(http::URLRequest("ws://127.0.0.1:" + std::to_string(latePort) + "/"),
                                   std::make_shared<Completion>(), {});
    lateTask->resume();
    lateTaskStartedAThread = webSocketThreadRuns();
}

// A task made once the application object has begun to go starts no thread
// (one started then would have no application for its event loop, and the
// process's exit would wait on it for ever); a later application object
// gets a thread again.
TEST(WebSocketTaskApplication, ATaskMadeAsTheApplicationGoesStartsNoThreadAndALaterApplicationGetsOne) {
    SilentListener listener;
    latePort = listener.port;
    int argc = 1;
    char name[] = "WebSocketTaskApplicationTests";
    char* argv[] = {name, nullptr};
    {
        QCoreApplication application(argc, argv);
        qAddPostRoutine(&makeALateTask);
        auto task = WebSocketTask::make(http::URLRequest("ws://127.0.0.1:" + std::to_string(listener.port) + "/"),
                                        std::make_shared<Completion>(), {});
        task->resume();
        listener.acceptOne();
        ASSERT_GE(listener.accepted, 0);
        EXPECT_TRUE(webSocketThreadRuns());
    }
    ASSERT_TRUE(lateTask);
    EXPECT_EQ(lateTaskStartedAThread, false) << "a thread started as the application went";
    EXPECT_FALSE(webSocketThreadRuns());
    lateTask.reset();
    {
        QCoreApplication application(argc, argv);
        auto task = WebSocketTask::make(http::URLRequest("ws://127.0.0.1:" + std::to_string(listener.port) + "/"),
                                        std::make_shared<Completion>(), {});
        task->resume();
        EXPECT_TRUE(webSocketThreadRuns()) << "no thread for a later application";
    }
    EXPECT_FALSE(webSocketThreadRuns());
}

}  // namespace
}  // namespace lumora::platform
