#pragma once

// The screen-side model of one character's messenger link: the state the
// link service last delivered, condensed into what buttons show, and the
// user's taps turned into service calls, each reported to analytics. The
// service is the only source of truth; this never predicts a state. Main
// thread only; the tasks it starts run on the main executor.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "Core/Analytics/TelegramConnectionAnalytics.h"
#include "CoreBase/AnimationCharacter.h"
#include "Core/Messenger/TelegramConnectionState.h"

namespace lumora::core {

class TelegramLinkServing;

enum class TelegramConnectionDisplayState { connect, pending, connected };

TelegramConnectionDisplayState displayStateFor(const TelegramConnectionState& state);

class TelegramConnectionViewModel : public std::enable_shared_from_this<TelegramConnectionViewModel> {
public:
    TelegramConnectionViewModel(AnimationCharacter character, std::shared_ptr<TelegramLinkServing> service,
                                TelegramConnectionAnalytics analytics, std::function<void()> showConnectionScreen = {});

    // Starts as `connected` until the first state is applied.
    TelegramConnectionDisplayState displayState() const noexcept { return displayState_; }
    const TelegramConnectionState& state() const noexcept { return state_; }
    bool showConnectError() const noexcept { return showConnectError_; }
    void setShowConnectError(bool value);
    bool isConnected() const noexcept;
    const std::string& characterName() const noexcept { return character_.title; }
    const AnimationCharacter& character() const noexcept { return character_; }

    // Each observed field tells its own observers of a real change.
    concurrencykit::ChangeObservers& displayStateObservers() noexcept { return displayStateObservers_; }
    concurrencykit::ChangeObservers& stateObservers() noexcept { return stateObservers_; }
    concurrencykit::ChangeObservers& showConnectErrorObservers() noexcept { return showConnectErrorObservers_; }

    // Follows the character's state until the service ends the stream or the
    // calling task is cancelled. Never fails.
    concurrencykit::Task<void> observe();
    concurrencykit::Task<void> reloadState();

    void handleTap();
    void connectIfNeeded();
    void openChat();
    void disconnect();
    // Gives up a pending link: the person's way out of a link that does not
    // complete. Nothing on any other state.
    void cancelLink();

    // The setter of `state` (every path that applies a state uses it).
    void applyState(TelegramConnectionState state);

private:
    void connect();
    // A link this model started ended without its bot: logged, and the alert raised.
    void alertLinkLapsed();
    void runAlertingOnFailure(std::string logPrefix, std::function<concurrencykit::Task<void>()> call,
                              std::function<void()> onSuccess = {});

    AnimationCharacter character_;
    std::shared_ptr<TelegramLinkServing> service_;
    TelegramConnectionAnalytics analytics_;
    std::function<void()> showConnectionScreen_;
    TelegramConnectionDisplayState displayState_ = TelegramConnectionDisplayState::connected;
    bool showConnectError_ = false;
    // A link this model handed to the messenger and not given up: should it
    // end without its bot (the service's time-out), the alert says so.
    bool awaitingLink_ = false;
    std::uint64_t cancels_ = 0;
    TelegramConnectionState state_ = TelegramConnectionState::notConnected();
    concurrencykit::ChangeObservers displayStateObservers_;
    concurrencykit::ChangeObservers stateObservers_;
    concurrencykit::ChangeObservers showConnectErrorObservers_;
};

}  // namespace lumora::core
