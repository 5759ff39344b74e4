#pragma once

// Ties an outside push-notification provider to the signed-in user: tells the
// provider who is signed in, registers the device with the provider and then
// the backend, revokes and unregisters it when the user goes, and turns
// opened notifications into a de-duplicated stream for the application to
// route. Confined to the main executor, its own tasks included; failures are
// written to the system log and never reach a caller.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::fernhollowlogger {
class SystemLogWriter;
}

namespace lumora::pushnotifications {

struct PushNotificationOpen {
    std::string pushRefId;  // the key of de-duplication
    std::string characterId;
    bool operator==(const PushNotificationOpen&) const = default;
};

// A failure of the provider. Only its kind reaches the log: a provider's own
// messages may carry the device identifier or tokens.
class PushProviderError : public std::runtime_error {
public:
    explicit PushProviderError(std::string kind) : std::runtime_error(kind), kind_(std::move(kind)) {}
    const std::string& kind() const noexcept { return kind_; }

private:
    std::string kind_;
};

// The provider's operations, handed in by whoever adapts a provider library.
struct PushProvider {
    // "" clears the user.
    std::function<void(const std::string&)> setUserId;
    // Registers this device for push; answers the provider's device identifier.
    std::function<concurrencykit::Task<std::string>()> registerWithPushProvider;
    std::function<concurrencykit::Task<void>()> unregisterForPushNotifications;
    // One element per opened notification.
    concurrencykit::AsyncStream<PushNotificationOpen> notificationOpens;
    // The notification the application was opened with, once.
    std::function<std::optional<PushNotificationOpen>()> takeInitialNotificationOpen;
};

// A backend call of a session, taking the device identifier.
using DeviceOperation = std::function<concurrencykit::Task<void>(const std::string& hwid)>;

class PushNotificationController : public std::enable_shared_from_this<PushNotificationController> {
public:
    static constexpr std::size_t kOpenedNotificationsBuffer = 16;

    // `log`: the system log (systemLogWriter() when null); `main`: the main executor
    // (mainExecutor() when null).
    static std::shared_ptr<PushNotificationController> make(
        PushProvider provider, std::shared_ptr<fernhollowlogger::SystemLogWriter> log = nullptr,
        std::shared_ptr<concurrencykit::Executor> main = nullptr);

    PushNotificationController(const PushNotificationController&) = delete;
    PushNotificationController& operator=(const PushNotificationController&) = delete;

    // The accepted opens, for one consumer; the newest 16 unread are kept.
    concurrencykit::AsyncStream<PushNotificationOpen>& openedNotifications() noexcept { return opened_; }

    // Binds `userId`; answers the open held from before the first session.
    std::optional<PushNotificationOpen> startSession(const std::string& userId, DeviceOperation registerDevice,
                                                     DeviceOperation revokeDevice);
    // Ends the session; the handle of its teardown, or none when no session existed.
    std::optional<concurrencykit::TaskHandle<void>> endSession(bool revokeDevice);
    // Registers the device for the current session, at most once per session.
    void registerDeviceIfNeeded();

    // Takes one open in: duplicates are dropped, an open without a session is
    // held only before the first session, one within a session goes to the stream.
    void handleOpen(const PushNotificationOpen& open);

private:
    struct Session {
        std::uint64_t id;
        std::string userId;
        DeviceOperation registerDevice;
        DeviceOperation revokeDevice;
    };

    PushNotificationController(PushProvider provider, std::shared_ptr<fernhollowlogger::SystemLogWriter> log,
                               std::shared_ptr<concurrencykit::Executor> main);
    void startReadingOpens(concurrencykit::AsyncStream<PushNotificationOpen> opens);
    // Appends a step to the provider chain: it runs after the previous one.
    concurrencykit::TaskHandle<void> chain(std::function<concurrencykit::Task<void>()> step);

    PushProvider provider_;
    std::shared_ptr<fernhollowlogger::SystemLogWriter> log_;
    std::shared_ptr<concurrencykit::Executor> main_;
    concurrencykit::AsyncStream<PushNotificationOpen> opened_;
    concurrencykit::StreamContinuation<PushNotificationOpen> continuation_;
    std::optional<Session> session_;
    std::uint64_t lastSessionId_ = 0;
    concurrencykit::TaskHandle<void> sdkOperation_;
    std::optional<concurrencykit::TaskHandle<std::optional<std::string>>> registrationTask_;
    std::optional<PushNotificationOpen> pendingOpen_;
    std::set<std::string, std::less<>> seenPushRefIds_;
    bool acceptsUnauthenticatedOpens_ = true;
};

}  // namespace lumora::pushnotifications
