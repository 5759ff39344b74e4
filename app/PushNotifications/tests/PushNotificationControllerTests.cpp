/*
 * Runs a push controller against an in-memory provider and backend, then compares four records:
 * the calls made in order, what starting a session returned, what the stream held and what reached
 * the system log. Tasks run on one manually pumped executor, so they advance only when run()
 * drains it; a script that leaves run() out between two calls tests what happens when the first
 * one's task has not run yet. The first test plays a table of scripts, each on a fresh Fixture and
 * with an empty log expected. The second makes provider and backend steps fail and checks the
 * exact log lines.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/SystemLogWriter.h"
#include "PushNotifications/PushNotificationController.h"

namespace lumora::pushnotifications {
namespace {

using concurrencykit::Task;

// The character follows from the reference, so comparing opens checks both fields: open("b") is
// {"b", "char-b"}. Inside this namespace the name hides the POSIX open() of <fcntl.h>.
PushNotificationOpen open(const std::string& ref) { return {ref, "char-" + ref}; }

// The system log on a pipe, read back line by line.
struct LogPipe {
    int fds[2]{-1, -1};
    // Without O_NONBLOCK, lines() would hang: the write end stays open, so a read on the drained
    // pipe would wait instead of failing.
    LogPipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~LogPipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // Consumes what it reads, so a second call gives only lines written since. Text after the last
    // newline is left out.
    std::vector<std::string> lines() const {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        std::vector<std::string> result;
        // For "a\nb\n": start 0 and end 1 give "a", start 2 and end 3 give "b", and the search
        // from 4 finds nothing.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            result.push_back(text.substr(start, end - start));
        }
        return result;
    }
};

// An in-memory provider and backend that record every call in order.
struct Fixture {
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    // Shared, because the provider's and backend's closures hold these records themselves and do
    // not reach them through the Fixture.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::optional<PushNotificationOpen>> initialOpen =
        std::make_shared<std::optional<PushNotificationOpen>>();
    // What the provider's and the backend's registration fail with, when set.
    std::shared_ptr<std::function<void()>> providerRegisterFails = std::make_shared<std::function<void()>>();
    // Serves registration and revocation alike. The hooks are looked up at each call, so a test
    // may set or change them after construction; an empty one means success.
    std::shared_ptr<std::function<void()>> backendFails = std::make_shared<std::function<void()>>();
    std::shared_ptr<std::function<void()>> unregisterFails = std::make_shared<std::function<void()>>();
    concurrencykit::StreamContinuation<PushNotificationOpen> providerOpens;
    // Declared before `controller`, so the pipe outlives it during member destruction.
    LogPipe log;
    std::shared_ptr<PushNotificationController> controller;
    std::vector<std::optional<PushNotificationOpen>> returned;
    std::vector<std::string> streamed;

    Fixture() {
        auto [stream, continuation] = concurrencykit::makeStream<PushNotificationOpen>();
        providerOpens = continuation;
        PushProvider provider;
        // Clearing the user passes "", which is recorded as "setUserId()".
        provider.setUserId = [calls = calls](const std::string& id) { calls->push_back("setUserId(" + id + ")"); };
        provider.registerWithPushProvider = [calls = calls, fails = providerRegisterFails]() -> Task<std::string> {
            // Recorded before the hook may throw, so a failing call still shows in `calls`.
            calls->push_back("provider.register");
            if (*fails) (*fails)();
            co_return "device-1";
        };
        provider.unregisterForPushNotifications = [calls = calls, fails = unregisterFails]() -> Task<void> {
            calls->push_back("provider.unregister");
            if (*fails) (*fails)();
            co_return;
        };
        provider.notificationOpens = std::move(stream);
        // Hands the open over once; later calls find nothing until a test sets it again.
        provider.takeInitialNotificationOpen = [initial = initialOpen] { return std::exchange(*initial, std::nullopt); };
        controller = PushNotificationController::make(
            std::move(provider), std::make_shared<fernhollowlogger::StreamLogWriter>(log.fds[1]), main);
    }

    // Builds a session's backend call with its user fixed in it, so a revoke made during a change
    // of user shows whose operation ran, as in "backend.revoke(u1,device-1)".
    DeviceOperation backend(const std::string& name, const std::string& user) {
        return [calls = calls, fails = backendFails, name, user](const std::string& hwid) -> Task<void> {
            calls->push_back(name + "(" + user + "," + hwid + ")");
            if (*fails) (*fails)();
            co_return;
        };
    }
    void start(const std::string& user) {
        returned.push_back(controller->startSession(user, backend("backend.register", user),
                                                    backend("backend.revoke", user)));
        run();
    }
    // One drain must finish the whole teardown. Without a session there is no handle, and nothing
    // to check.
    void end(bool revoke) {
        auto handle = controller->endSession(revoke);
        run();
        if (handle) {
            EXPECT_TRUE(handle->isDone());
        }
    }
    // Drains after each yield, so the controller has taken this open in before the script's next
    // step.
    void provide(const std::string& ref) {
        providerOpens.yield(open(ref));
        run();
    }
    void run() { main->runUntilIdle(); }
    // Reads what the stream holds now.
    void readStream() {
        // The loop ends only when the stream does. After the buffered elements it waits for more,
        // and run() returns because nothing is ready.
        concurrencykit::spawn(main, [this]() -> Task<void> {
            while (auto element = co_await controller->openedNotifications().next()) streamed.push_back(element->pushRefId);
        });
        run();
    }
    ~Fixture() {
        // The controller goes first, and the drain then runs whatever its destruction wakes while
        // the log and the other members still exist.
        controller.reset();
        run();
    }
};

// A typed empty result: {none()} means one start that returned nothing, whereas {} would mean no
// start at all.
std::optional<PushNotificationOpen> none() { return std::nullopt; }

TEST(PushNotificationControllerTests, SessionsOpensAndProviderStepsInOrder) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> script;
        std::vector<std::string> calls;
        // One entry per start(), in order.
        std::vector<std::optional<PushNotificationOpen>> returned;
        std::vector<std::string> streamed;
    };
    const Case cases[] = {
        {"a duplicate is dropped, also in a later session",
         [](Fixture& f) {
             f.start("u1");
             f.provide("a");
             f.provide("a");
             // The first "a" is still unread here and survives the end of the session, since the
             // stream is read only after the script.
             f.end(false);
             f.start("u1");
             f.provide("a");
             f.provide("b");
         },
         {"setUserId(u1)", "setUserId()", "provider.unregister", "setUserId(u1)"},
         {none(), none()},
         {"a", "b"}},
        {"the newest open before the first session is returned by it",
         [](Fixture& f) {
             f.provide("a");
             // Only one open is held: "b" replaces "a", which is neither returned nor streamed.
             f.provide("b");
             f.start("u1");
         },
         {"setUserId(u1)"},
         {open("b")},
         {}},
        {"the initial open is taken by the first session",
         [](Fixture& f) {
             *f.initialOpen = open("i");
             f.start("u1");
         },
         {"setUserId(u1)"},
         {open("i")},
         {}},
        {"an end before any start discards the held open",
         [](Fixture& f) {
             f.provide("a");
             // No session exists, so no provider call results, yet the held open is gone.
             f.end(true);
             f.start("u1");
         },
         {"setUserId(u1)"},
         {none()},
         {}},
        {"an open after an end with no session is dropped, not held for the first session",
         [](Fixture& f) {
             f.end(true);
             f.provide("a");
             f.start("u1");
         },
         {"setUserId(u1)"},
         {none()},
         {}},
        {"an open while signed out is dropped and stays seen",
         [](Fixture& f) {
             f.start("u1");
             f.end(false);
             f.provide("a");
             f.start("u1");
             // Dropped although a session now exists: the open refused while signed out was
             // already counted as seen.
             f.provide("a");
         },
         {"setUserId(u1)", "setUserId()", "provider.unregister", "setUserId(u1)"},
         {none(), none()},
         {}},
        {"the same user twice: no second step, the initial open goes to the stream",
         [](Fixture& f) {
             f.start("u1");
             *f.initialOpen = open("i");
             f.start("u1");
         },
         {"setUserId(u1)"},
         {none(), none()},
         {"i"}},
        {"another user: the old device is revoked, cleared, unregistered, then the new user",
         [](Fixture& f) {
             f.start("u1");
             f.controller->registerDeviceIfNeeded();
             // Lets registration obtain "device-1"; without an identifier the change of user would
             // have nothing to revoke.
             f.run();
             // No end() before it: starting with another user tears the old session down itself.
             f.start("u2");
         },
         {"setUserId(u1)", "provider.register", "backend.register(u1,device-1)", "backend.revoke(u1,device-1)",
          "setUserId()", "provider.unregister", "setUserId(u2)"},
         {none(), none()},
         {}},
        {"no revoke without a device identifier",
         [](Fixture& f) {
             f.start("u1");
             f.end(true);
         },
         {"setUserId(u1)", "setUserId()", "provider.unregister"},
         {none()},
         {}},
        {"one registration per session, again in the next one, revoked at a revoking end",
         [](Fixture& f) {
             f.start("u1");
             f.controller->registerDeviceIfNeeded();
             // The second request comes before the first has run, the third after it finished;
             // neither registers again.
             f.controller->registerDeviceIfNeeded();
             f.run();
             f.controller->registerDeviceIfNeeded();
             f.end(false);
             f.start("u1");
             f.controller->registerDeviceIfNeeded();
             f.run();
             f.end(true);
         },
         {"setUserId(u1)", "provider.register", "backend.register(u1,device-1)", "setUserId()",
          "provider.unregister", "setUserId(u1)", "provider.register", "backend.register(u1,device-1)",
          "backend.revoke(u1,device-1)", "setUserId()", "provider.unregister"},
         {none(), none()},
         {}},
        {"a registration whose session ended before it ran reaches neither provider nor backend",
         [](Fixture& f) {
             f.start("u1");
             f.controller->registerDeviceIfNeeded();
             // No run() since the request, so registration has not begun. It never yields an
             // identifier, and the revoke is skipped too.
             f.end(true);
         },
         {"setUserId(u1)", "setUserId()", "provider.unregister"},
         {none()},
         {}},
        {"17 unread opens give the newest 16",
         [](Fixture& f) {
             f.start("u1");
             // The buffer holds 16, so the 17th open pushes out the oldest, "1".
             for (int i = 1; i <= 17; ++i) f.provide(std::to_string(i));
         },
         {"setUserId(u1)"},
         {none()},
         {"2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.script(f);
        f.readStream();
        EXPECT_EQ(*f.calls, c.calls);
        EXPECT_EQ(f.returned, c.returned);
        EXPECT_EQ(f.streamed, c.streamed);
        // Dropped opens and skipped steps are not failures, so no case may log.
        EXPECT_EQ(f.log.lines(), std::vector<std::string>{});
    }
}

TEST(PushNotificationControllerTests, FailuresGoToTheSystemLogAndTheTeardownGoesOn) {
    {
        SCOPED_TRACE("backend registration, revocation and provider unregistration fail");
        Fixture f;
        *f.backendFails = [] { throw std::runtime_error("status 500"); };
        *f.unregisterFails = [] { throw PushProviderError("notRegistered"); };
        f.start("u1");
        f.controller->registerDeviceIfNeeded();
        f.run();
        // Revocation is still tried after the backend refused the registration, because the
        // identifier comes from the provider.
        f.end(true);
        EXPECT_EQ(*f.calls, (std::vector<std::string>{"setUserId(u1)", "provider.register",
                                                      "backend.register(u1,device-1)", "backend.revoke(u1,device-1)",
                                                      "setUserId()", "provider.unregister"}));
        // A backend error is logged with its message, a provider error with its kind.
        EXPECT_EQ(f.log.lines(),
                  (std::vector<std::string>{
                      "error com.fernhollow push-notifications: Push device registration failed: status 500",
                      "error com.fernhollow push-notifications: Push device revoke failed: status 500",
                      "error com.fernhollow push-notifications: Push SDK unregister failed: notRegistered"}));
    }
    {
        SCOPED_TRACE("provider registration fails: its kind only, and no backend call");
        Fixture f;
        *f.providerRegisterFails = [] { throw std::runtime_error("token abc123 rejected"); };
        f.start("u1");
        f.controller->registerDeviceIfNeeded();
        f.run();
        *f.providerRegisterFails = [] { throw PushProviderError("permissionDenied"); };
        f.end(true);
        // A new session is needed to try again, as registration happens at most once per session.
        f.start("u1");
        f.controller->registerDeviceIfNeeded();
        f.run();
        f.end(true);
        EXPECT_EQ(*f.calls, (std::vector<std::string>{"setUserId(u1)", "provider.register", "setUserId()",
                                                      "provider.unregister", "setUserId(u1)", "provider.register",
                                                      "setUserId()", "provider.unregister"}));
        // The plain runtime_error becomes "provider error", keeping its token text out of the log;
        // PushProviderError gives its kind.
        EXPECT_EQ(f.log.lines(),
                  (std::vector<std::string>{
                      "error com.fernhollow push-notifications: Push SDK registration failed: provider error",
                      "error com.fernhollow push-notifications: Push SDK registration failed: permissionDenied"}));
    }
    {
        SCOPED_TRACE("a cancelled provider registration is not logged");
        Fixture f;
        *f.providerRegisterFails = [] { throw concurrencykit::CancellationError(); };
        f.start("u1");
        f.controller->registerDeviceIfNeeded();
        f.run();
        EXPECT_EQ(f.log.lines(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace lumora::pushnotifications
