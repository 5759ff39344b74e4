/*
 * Binds push notifications to the signed-in user: it registers and revokes the device, and passes
 * notification opens on to a stream. Opens from the provider go through handleOpen, which drops
 * repeats and either yields them or may hold one while no session exists. Setting the user and
 * tearing down are steps linked by chain, so a new session's user id is set only after the old
 * session's teardown. Registration runs beside that chain but waits for its latest step, and
 * teardown in turn waits for the registration. Session ids let a running registration notice that
 * its session has ended.
 */
#include "PushNotifications/PushNotificationController.h"

#include <exception>
#include <utility>

#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/SystemLogWriter.h"

namespace lumora::pushnotifications {

namespace push_controller {

using concurrencykit::Task;
using concurrencykit::TaskHandle;

constexpr std::string_view kSubsystem = "com.fernhollow";
constexpr std::string_view kCategory = "push-notifications";

void logError(const std::shared_ptr<fernhollowlogger::SystemLogWriter>& log, std::string_view what,
              const std::string& description) {
    const std::string message = std::string(what) + ": " + description;
    log->write({fernhollowlogger::SystemLogType::error, kSubsystem, kCategory, message});
}

// A provider failure is cut to its kind; the backend client's errors carry
// neither the device identifier nor tokens, so their text is kept.
std::string providerDescription(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const PushProviderError& error) {
        return error.kind();
    } catch (...) {
        return "provider error";
    }
}

// Waits for a task of the chain; its own failures were logged where they happened.
template <class T>
Task<std::optional<T>> settle(std::optional<TaskHandle<T>> handle) {
    if (!handle || !handle->valid()) co_return std::nullopt;
    try {
        co_return co_await handle->value();
    } catch (...) {
        co_return std::nullopt;
    }
}

Task<void> settleStep(TaskHandle<void> previous) {
    if (!previous.valid()) co_return;
    try {
        co_await previous.value();
    } catch (...) {
        // Like settle: the step logged its own failure.
    }
}

Task<void> teardown(std::optional<TaskHandle<std::optional<std::string>>> registration, bool revokeDevice,
                    DeviceOperation revoke, std::function<void(const std::string&)> setUserId,
                    std::function<Task<void>()> unregister, std::shared_ptr<fernhollowlogger::SystemLogWriter> log) {
    // The outer optional is empty when there was no registration or it threw, the inner one when
    // it ended without a device. The wait comes first because only then is the device to revoke
    // known.
    const std::optional<std::optional<std::string>> device = co_await settle(registration);
    if (revokeDevice && device && *device) {
        try {
            co_await revoke(**device);
        } catch (...) {
            logError(log, "Push device revoke failed", fernhollowlogger::describeCurrentException());
        }
    }
    // Reached whether or not the revocation worked, so a backend failure does not leave the
    // provider set to the old user.
    setUserId("");
    try {
        co_await unregister();
    } catch (...) {
        logError(log, "Push SDK unregister failed", providerDescription(std::current_exception()));
    }
}

}  // namespace push_controller

using concurrencykit::Task;
using concurrencykit::TaskHandle;

std::shared_ptr<PushNotificationController> PushNotificationController::make(
    PushProvider provider, std::shared_ptr<fernhollowlogger::SystemLogWriter> log,
    std::shared_ptr<concurrencykit::Executor> main) {
    // Taken out before provider is moved into the constructor. Reading starts once the shared_ptr
    // exists, because weak_from_this gives an empty pointer until then.
    auto opens = std::move(provider.notificationOpens);
    std::shared_ptr<PushNotificationController> controller(
        new PushNotificationController(std::move(provider), std::move(log), std::move(main)));
    controller->startReadingOpens(std::move(opens));
    return controller;
}

PushNotificationController::PushNotificationController(PushProvider provider,
                                                       std::shared_ptr<fernhollowlogger::SystemLogWriter> log,
                                                       std::shared_ptr<concurrencykit::Executor> main)
    : provider_(std::move(provider)),
      log_(log ? std::move(log) : fernhollowlogger::systemLogWriter()),
      main_(main ? std::move(main) : concurrencykit::mainExecutor()) {
    auto [stream, continuation] = concurrencykit::makeStream<PushNotificationOpen>(
        concurrencykit::BufferingPolicy::bufferingNewest(kOpenedNotificationsBuffer));
    opened_ = std::move(stream);
    continuation_ = std::move(continuation);
}

// The loop holds a weak pointer and locks it for one open at a time, so waiting on the stream does
// not keep the controller alive.
void PushNotificationController::startReadingOpens(concurrencykit::AsyncStream<PushNotificationOpen> opens) {
    std::weak_ptr<PushNotificationController> weak = weak_from_this();
    concurrencykit::spawn(
        main_,
        [weak, opens = std::move(opens)]() mutable -> Task<void> {
            while (auto open = co_await opens.next()) {
                if (auto controller = weak.lock()) controller->handleOpen(*open);
            }
        },
        concurrencykit::SpawnOptions{"push notification opens"});
}

void PushNotificationController::handleOpen(const PushNotificationOpen& open) {
    // The id is recorded before the session check, so an open ignored for lack of a session also
    // counts as seen.
    if (!seenPushRefIds_.insert(open.pushRefId).second) return;
    if (!session_) {
        // There is one slot, and a later open replaces an earlier one: while opens are accepted,
        // A, B, A leaves B pending.
        if (acceptsUnauthenticatedOpens_) pendingOpen_ = open;
        return;
    }
    continuation_.yield(open);
}

// The lambda copies the current sdkOperation_ before the new handle replaces it, so a step waits
// for the one queued just before it.
TaskHandle<void> PushNotificationController::chain(std::function<Task<void>()> step) {
    sdkOperation_ = concurrencykit::spawn(
        main_,
        [previous = sdkOperation_, step = std::move(step)]() -> Task<void> {
            co_await push_controller::settleStep(previous);
            co_await step();
        },
        concurrencykit::SpawnOptions{"push provider step"});
    return sdkOperation_;
}

std::optional<PushNotificationOpen> PushNotificationController::startSession(const std::string& userId,
                                                                             DeviceOperation registerDevice,
                                                                             DeviceOperation revokeDevice) {
    // Another user's device must not stay registered for the next user's
    // notifications, so the old binding ends with its revocation.
    if (session_ && session_->userId != userId) endSession(true);
    // With no session yet, this open can become pendingOpen_ and be returned below; with the same
    // user's session running it goes to the stream.
    if (provider_.takeInitialNotificationOpen) {
        if (auto initial = provider_.takeInitialNotificationOpen()) handleOpen(*initial);
    }
    if (session_) return std::nullopt;
    // The id grows even for the same user, so signing out and in again makes an older registration
    // stale.
    session_ = Session{++lastSessionId_, userId, std::move(registerDevice), std::move(revokeDevice)};
    acceptsUnauthenticatedOpens_ = false;
    chain([setUserId = provider_.setUserId, userId]() -> Task<void> {
        setUserId(userId);
        co_return;
    });
    return std::exchange(pendingOpen_, std::nullopt);
}

std::optional<TaskHandle<void>> PushNotificationController::endSession(bool revokeDevice) {
    // Taking the open and dropping it keeps it from reaching whoever signs in next; this happens
    // even when no session is active.
    if (provider_.takeInitialNotificationOpen) provider_.takeInitialNotificationOpen();
    pendingOpen_.reset();
    acceptsUnauthenticatedOpens_ = false;
    if (!session_) return std::nullopt;
    Session ended = std::move(*session_);
    session_.reset();
    auto registration = std::exchange(registrationTask_, std::nullopt);
    // Cancelling may come too late to stop the registration, so the handle also goes to teardown,
    // which waits for the outcome and, if revoking, revokes the device it produced.
    if (registration) registration->cancel();
    // The step holds only what it needs, never the controller.
    return chain([registration, revokeDevice, revoke = ended.revokeDevice,
                  setUserId = provider_.setUserId,
                  unregister = provider_.unregisterForPushNotifications, log = log_]() -> Task<void> {
        co_await push_controller::teardown(registration, revokeDevice, revoke, setUserId, unregister, log);
    });
}

void PushNotificationController::registerDeviceIfNeeded() {
    // registrationTask_ stays set after the task ends, even after a failure, so a session gets one
    // attempt; endSession clears it.
    if (registrationTask_ || !session_) return;
    std::weak_ptr<PushNotificationController> weak = weak_from_this();
    registrationTask_ = concurrencykit::spawn(
        main_,
        [weak, sessionId = session_->id, registerDevice = session_->registerDevice,
         registerWithProvider = provider_.registerWithPushProvider, log = log_,
         previous = sdkOperation_]() -> Task<std::optional<std::string>> {
            // startSession has already queued setUserId, so that step is over before the provider
            // is asked to register.
            co_await push_controller::settleStep(previous);
            // Checked after both waits that precede registerDevice, since the session can end or
            // the controller go away during either.
            const auto stillCurrent = [&weak, sessionId] {
                auto controller = weak.lock();
                return controller && controller->session_ && controller->session_->id == sessionId;
            };
            if (!stillCurrent()) co_return std::nullopt;
            std::string device;
            try {
                device = co_await registerWithProvider();
            } catch (const concurrencykit::CancellationError&) {
                co_return std::nullopt;
            } catch (...) {
                push_controller::logError(log, "Push SDK registration failed",
                                          push_controller::providerDescription(std::current_exception()));
                co_return std::nullopt;
            }
            // registerDevice has not run in this task yet, so returning no device leaves teardown
            // with nothing to revoke.
            if (!stillCurrent()) co_return std::nullopt;
            try {
                co_await registerDevice(device);
            } catch (...) {
                push_controller::logError(log, "Push device registration failed",
                                          fernhollowlogger::describeCurrentException());
            }
            // Also after a failed backend registration, so a later revoking end still revokes it.
            co_return device;
        },
        concurrencykit::SpawnOptions{"push device registration"});
}

}  // namespace lumora::pushnotifications
