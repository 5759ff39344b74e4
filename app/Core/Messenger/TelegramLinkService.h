#pragma once

// The signed-in user's messenger links: starts a link at the backend and
// opens its deep link, watches the backend until the bot is active, keeps each
// character's state and sends it to the character's streams, opens a linked
// bot's chat and unlinks it. An actor: every field lives on one serial
// executor, and every step after an await works on the maps as they are
// then. Steps resuming after a stop() or reset() are dropped (a generation
// count), so nothing from before a sign-out refills the state, writes the
// cache or opens a link.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Messenger/TelegramLinkServing.h"

namespace lumora::core {

class AuthorizedAPI;
class LinkOpening;
class RefreshScheduling;
class TelegramLinkCaching;

class TelegramLinkService final : public TelegramLinkServing, public std::enable_shared_from_this<TelegramLinkService> {
    struct Private {};

public:
    using Date = std::chrono::system_clock::time_point;

    struct Dependencies {
        std::shared_ptr<AuthorizedAPI> api;
        std::shared_ptr<LinkOpening> opener;
        std::shared_ptr<RefreshScheduling> scheduler;
        // Null: no persistence.
        std::shared_ptr<TelegramLinkCaching> cache;
        // Null: the system clock.
        std::function<Date()> currentDate;
        // What the actor's queue runs on; null: the global pool.
        std::shared_ptr<concurrencykit::Executor> target;
    };

    static constexpr std::chrono::seconds kMinimumRefreshInterval{30};
    static constexpr std::chrono::seconds kPendingTimeout{600};
    static constexpr std::chrono::seconds kPendingPollInterval{5};

    static std::shared_ptr<TelegramLinkService> make(Dependencies dependencies);
    TelegramLinkService(Private, Dependencies dependencies);

    concurrencykit::Task<void> start() override;
    concurrencykit::Task<void> stop() override;
    concurrencykit::Task<void> refresh() override;
    concurrencykit::Task<void> refreshIfNeeded() override;
    concurrencykit::Task<void> reset() override;
    concurrencykit::Task<concurrencykit::AsyncStream<TelegramConnectionState>> stateUpdates(
        std::string characterId) override;
    concurrencykit::Task<TelegramConnectionState> state(std::string characterId) override;
    concurrencykit::Task<void> connect(std::string characterId) override;
    concurrencykit::Task<void> cancelLink(std::string characterId) override;
    concurrencykit::Task<void> disconnect(std::string characterId) override;
    concurrencykit::Task<void> openChat(std::string botUsername) override;

private:
    struct PendingBot {
        Date startedAt;
        std::optional<std::string> deepLinkURL;
    };
    using StateContinuation = concurrencykit::StreamContinuation<TelegramConnectionState>;

    concurrencykit::Task<void> performRefresh();
    concurrencykit::Task<void> restoreCachedBots();
    concurrencykit::Task<void> openTelegramLink(std::string webLink);
    void stopNow();
    void expirePendingLinks();
    void broadcastState(const std::string& characterId);
    void stepPollInterval();
    TelegramConnectionState currentState(const std::string& characterId) const;
    void removeSubscriber(const std::string& id, const std::string& characterId);
    concurrencykit::Task<void> saveBotsToCache();
    Date now() const { return currentDate_(); }

    const std::shared_ptr<concurrencykit::Executor> executor_;
    const std::shared_ptr<AuthorizedAPI> api_;
    const std::shared_ptr<LinkOpening> opener_;
    const std::shared_ptr<RefreshScheduling> scheduler_;
    const std::shared_ptr<TelegramLinkCaching> cache_;
    const std::function<Date()> currentDate_;

    // The executor's only.
    std::map<std::string, TelegramBot> bots_;
    std::map<std::string, PendingBot> pendingBots_;
    std::set<std::string> pendingDisconnects_;
    // Characters whose link-init call is in flight, each with its attempt: a
    // second connect waits for nothing, and an answer whose attempt was
    // cancelled meanwhile is dropped.
    std::map<std::string, std::uint64_t> linkInitsInFlight_;
    std::uint64_t nextLinkAttempt_ = 0;
    std::map<std::string, std::map<std::string, StateContinuation>> continuations_;
    std::optional<concurrencykit::TaskHandle<void>> consumerTask_;
    std::optional<Date> lastRefreshRequestAt_;
    // Moves on at every stop() and reset(); a step resuming into another generation does nothing.
    std::uint64_t generation_ = 0;
};

}  // namespace lumora::core
