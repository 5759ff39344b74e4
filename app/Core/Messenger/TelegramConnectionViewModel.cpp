/*
 * Applies the states the link service delivers and turns taps into service calls. States arrive
 * through observe() or reloadState() and end in applyState(), which updates the state and the
 * condensed display state and notifies the observers of each. connect() and openChat() run through
 * runAlertingOnFailure(), which raises the alert flag, while disconnect() leaves its outcome to
 * the state stream. A link's fate is tracked beside the state: awaitingLink_ marks a link whose
 * end without a bot must be told, and cancels_ lets a connect call notice that the link was given
 * up while it ran.
 */
#include "Core/Messenger/TelegramConnectionViewModel.h"

#include <exception>
#include <optional>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Messenger/TelegramLinkServing.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"

namespace lumora::core {

namespace ck = concurrencykit;
using ck::Task;

namespace {

const fernhollowlogger::Logger& connectionLog() {
    static const fernhollowlogger::Logger logger("TelegramConnection");
    return logger;
}

}  // namespace

// Disconnecting has no display of its own and shares `pending` with a link in progress.
TelegramConnectionDisplayState displayStateFor(const TelegramConnectionState& state) {
    if (std::holds_alternative<TelegramConnectionState::NotConnected>(state.value)) {
        return TelegramConnectionDisplayState::connect;
    }
    if (std::holds_alternative<TelegramConnectionState::Connected>(state.value)) {
        return TelegramConnectionDisplayState::connected;
    }
    return TelegramConnectionDisplayState::pending;
}

TelegramConnectionViewModel::TelegramConnectionViewModel(AnimationCharacter character,
                                                         std::shared_ptr<TelegramLinkServing> service,
                                                         TelegramConnectionAnalytics analytics,
                                                         std::function<void()> showConnectionScreen)
    : character_(std::move(character)),
      service_(std::move(service)),
      analytics_(std::move(analytics)),
      showConnectionScreen_(std::move(showConnectionScreen)) {}

bool TelegramConnectionViewModel::isConnected() const noexcept {
    return std::holds_alternative<TelegramConnectionState::Connected>(state_.value);
}

// While the flag is still raised, another failure notifies nobody; it has to be set back to false
// before observers can hear of the next one.
void TelegramConnectionViewModel::setShowConnectError(bool value) {
    if (showConnectError_ == value) return;
    showConnectError_ = value;
    showConnectErrorObservers_.notify();
}

// State and display are compared separately because either can change alone. A new model holds
// NotConnected but displays `connected`, so a first NotConnected leaves the state equal and only
// the display observers hear. From Pending to Disconnecting it is the reverse: the display stays
// `pending` and only the state observers hear.
void TelegramConnectionViewModel::applyState(TelegramConnectionState state) {
    // Worked out before awaitingLink_ is cleared below, which would hide the lapse. The alert
    // itself comes last, so its observers find the new state and display in place.
    const bool linkLapsed = awaitingLink_ && std::holds_alternative<TelegramConnectionState::NotConnected>(state.value);
    // Any state but pending ends the wait for the link.
    if (!std::holds_alternative<TelegramConnectionState::Pending>(state.value)) awaitingLink_ = false;
    const bool changed = !(state == state_);
    state_ = std::move(state);
    if (changed) stateObservers_.notify();
    const TelegramConnectionDisplayState display = displayStateFor(state_);
    if (display != displayState_) {
        displayState_ = display;
        displayStateObservers_.notify();
    }
    if (linkLapsed) alertLinkLapsed();
}

void TelegramConnectionViewModel::alertLinkLapsed() {
    connectionLog().warning([] { return "Telegram link ended without its bot becoming active"; });
    setShowConnectError(true);
}

// Applies the current state first, then each update in the order it arrives. `self` keeps the
// model alive as long as the stream is followed, so dropping the other references does not end it.
Task<void> TelegramConnectionViewModel::observe() {
    auto self = shared_from_this();
    const auto main = ck::mainExecutor();
    co_await ck::on(main);
    const std::string id = character_.id;
    co_await service_->refreshIfNeeded();
    applyState(co_await service_->state(id));
    auto updates = co_await service_->stateUpdates(id);
    while (auto next = co_await updates.next()) applyState(std::move(*next));
}

Task<void> TelegramConnectionViewModel::reloadState() {
    auto self = shared_from_this();
    co_await ck::on(ck::mainExecutor());
    applyState(co_await service_->state(character_.id));
}

// A tap while Pending starts the link again, and one while Disconnecting does nothing. On
// NotConnected a tap only opens the connection screen, or does nothing if no callback was given.
void TelegramConnectionViewModel::handleTap() {
    if (std::holds_alternative<TelegramConnectionState::NotConnected>(state_.value)) {
        if (showConnectionScreen_) showConnectionScreen_();
    } else if (std::holds_alternative<TelegramConnectionState::Pending>(state_.value)) {
        connect();
    } else if (std::holds_alternative<TelegramConnectionState::Connected>(state_.value)) {
        openChat();
    }
}

// Starts the link directly, without the connection screen. Connected and Disconnecting are left
// alone.
void TelegramConnectionViewModel::connectIfNeeded() {
    if (std::holds_alternative<TelegramConnectionState::NotConnected>(state_.value) ||
        std::holds_alternative<TelegramConnectionState::Pending>(state_.value)) {
        connect();
    }
}

// Runs `call` in a task on the main executor that holds this view model; a
// failure is logged after `logPrefix` and raises the alert flag.
void TelegramConnectionViewModel::runAlertingOnFailure(std::string logPrefix, std::function<Task<void>()> call,
                                                       std::function<void()> onSuccess) {
    ck::spawn(ck::mainExecutor(), [self = shared_from_this(), logPrefix = std::move(logPrefix), call = std::move(call),
                                   onSuccess = std::move(onSuccess)]() -> Task<void> {
        std::optional<std::string> failure;
        try {
            co_await call();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Placed after the try block, so an exception from onSuccess is not logged as a failure of
        // the call.
        if (!failure) {
            if (onSuccess) onSuccess();
            co_return;
        }
        connectionLog().error([text = logPrefix + fernhollowlogger::untrusted(*failure)] { return text; });
        self->setShowConnectError(true);
    });
}

// Analytics counts each start before its outcome is known, a repeat from Pending included.
void TelegramConnectionViewModel::connect() {
    analytics_.trackLinkStart();
    runAlertingOnFailure(
        "Telegram connect failed: ", [service = service_, id = character_.id] { return service->connect(id); },
        [weak = weak_from_this(), cancels = cancels_] {
            // The deep link is with the messenger now, unless the person gave
            // the link up meanwhile. A link that already ended without its bot
            // (its end can reach this model before the connect's own return
            // does) is told now.
            auto self = weak.lock();
            // `cancels` is the count from when connect() began. If it was 0 and cancelLink() ran
            // during the call, cancels_ is now 1, the two differ, and the late success neither
            // starts a wait nor raises the alert.
            if (!self || self->cancels_ != cancels) return;
            if (std::holds_alternative<TelegramConnectionState::Pending>(self->state_.value)) {
                self->awaitingLink_ = true;
            } else if (std::holds_alternative<TelegramConnectionState::NotConnected>(self->state_.value)) {
                self->alertLinkLapsed();
            }
        });
}

// Clearing awaitingLink_ keeps a NotConnected that follows the cancel from being taken for a
// lapsed link; the raised count does the same for a connect call still running. state_ is left as
// it is until the service delivers another.
void TelegramConnectionViewModel::cancelLink() {
    if (!std::holds_alternative<TelegramConnectionState::Pending>(state_.value)) return;
    awaitingLink_ = false;
    ++cancels_;
    ck::spawn(ck::mainExecutor(), [self = shared_from_this()]() -> Task<void> {
        co_await self->service_->cancelLink(self->character_.id);
    });
}

// The user name is copied into the call, since state_ may be replaced while the chat is being
// opened. Nothing is counted in analytics unless a bot is connected.
void TelegramConnectionViewModel::openChat() {
    const auto* connected = std::get_if<TelegramConnectionState::Connected>(&state_.value);
    if (!connected) return;
    analytics_.trackChatStart();
    runAlertingOnFailure("Opening Telegram chat failed: ",
                         [service = service_, username = connected->bot.botUsername] { return service->openChat(username); });
}

// The unlink is counted when it is asked for, whatever the call brings. state_ is not changed
// here, so the model stays Connected until a new state is applied.
void TelegramConnectionViewModel::disconnect() {
    if (!isConnected()) return;
    analytics_.trackUnlink();
    ck::spawn(ck::mainExecutor(), [self = shared_from_this()]() -> Task<void> {
        try {
            co_await self->service_->disconnect(self->character_.id);
        } catch (const std::exception&) {
            // The state stream shows the outcome.
        }
    });
}

}  // namespace lumora::core
