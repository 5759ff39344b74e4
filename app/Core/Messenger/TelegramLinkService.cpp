/*
 * Keeps one user's bot links in step with the backend. A consumer task turns each scheduler tick
 * into performRefresh, which swaps in the fetched bots, settles pending links and tells the
 * streams; connect, cancelLink and disconnect change the same maps in between. Public operations
 * hop onto the serial executor first, and the private helpers that do not hop rely on being there
 * already. Before touching the maps after a backend or cache call, a step compares generation_
 * with the value it took earlier, because stopNow may have emptied them meanwhile.
 */
#include "Core/Messenger/TelegramLinkService.h"

#include <exception>
#include <utility>
#include <vector>

#include "Core/App/LinkOpener.h"
#include "Core/App/RefreshScheduler.h"
#include "Core/Backend/APIClient.h"
#include "Core/Messenger/TelegramLinkCaching.h"
#include "Core/Messenger/TelegramURL.h"
#include "Foundation/UUID.h"

namespace lumora::core {

namespace ck = concurrencykit;
using ck::Task;

namespace {

std::map<std::string, TelegramBot> byCharacter(const std::vector<TelegramBot>& list) {
    std::map<std::string, TelegramBot> map;
    // A later entry for one character replaces an earlier one.
    for (const TelegramBot& bot : list) map.insert_or_assign(bot.characterId, bot);
    return map;
}

// The list comes out in character-id order, whatever order the backend gave, and is a copy the
// caller may hand to an await.
std::vector<TelegramBot> listOf(const std::map<std::string, TelegramBot>& map) {
    std::vector<TelegramBot> list;
    list.reserve(map.size());
    for (const auto& [characterId, bot] : map) list.push_back(bot);
    return list;
}

}  // namespace

// The Private argument keeps construction to this function although make_shared needs a public
// constructor. Shared ownership is required: the operations call shared_from_this to stay alive
// across their awaits.
std::shared_ptr<TelegramLinkService> TelegramLinkService::make(Dependencies dependencies) {
    return std::make_shared<TelegramLinkService>(Private{}, std::move(dependencies));
}

TelegramLinkService::TelegramLinkService(Private, Dependencies dependencies)
    : executor_(ck::SerialExecutor::make("TelegramLinkService",
                                         dependencies.target ? std::move(dependencies.target) : ck::globalExecutor())),
      api_(std::move(dependencies.api)),
      opener_(std::move(dependencies.opener)),
      scheduler_(std::move(dependencies.scheduler)),
      cache_(std::move(dependencies.cache)),
      currentDate_(dependencies.currentDate ? std::move(dependencies.currentDate)
                                            : std::function<Date()>([] { return std::chrono::system_clock::now(); })) {}

// The order of the checks is the rule. A bot stays in bots_ while its unlink call runs, so the
// disconnect is looked up first or the character would still read connected; a bot outranks a
// pending entry that has not been erased yet.
TelegramConnectionState TelegramLinkService::currentState(const std::string& characterId) const {
    if (pendingDisconnects_.contains(characterId)) return TelegramConnectionState::disconnecting();
    if (const auto bot = bots_.find(characterId); bot != bots_.end()) return TelegramConnectionState::connected(bot->second);
    if (pendingBots_.contains(characterId)) return TelegramConnectionState::pending();
    return TelegramConnectionState::notConnected();
}

// The state is computed here and not passed in, so callers change the maps first and broadcast
// afterwards. It is sent even when unchanged, so a stream can see the same state twice.
void TelegramLinkService::broadcastState(const std::string& characterId) {
    const auto subscribers = continuations_.find(characterId);
    if (subscribers == continuations_.end()) return;
    const TelegramConnectionState state = currentState(characterId);
    for (const auto& [id, continuation] : subscribers->second) continuation.yield(state);
}

// Reads pendingBots_ as it is now, so it belongs after a change to that map: one pending link is
// enough for the 5 s interval, and none hands the scheduler an empty one.
void TelegramLinkService::stepPollInterval() {
    if (pendingBots_.empty()) {
        scheduler_->setInterval(std::nullopt);
    } else {
        scheduler_->setInterval(std::chrono::duration_cast<ck::Clock::Duration>(kPendingPollInterval));
    }
}

void TelegramLinkService::expirePendingLinks() {
    const Date cutoff = now() - kPendingTimeout;
    // Ids are collected first because erasing inside the loop over pendingBots_ would invalidate
    // its iterator. The limit is inclusive: a link started at 12:00:00 is expired at 12:10:00
    // exactly.
    std::vector<std::string> expired;
    for (const auto& [characterId, pending] : pendingBots_) {
        if (pending.startedAt <= cutoff) expired.push_back(characterId);
    }
    for (const std::string& characterId : expired) {
        pendingBots_.erase(characterId);
        broadcastState(characterId);
    }
}

// Fills bots_ from the cache so that streams have something to show before the first backend
// answer. A failed load counts as nothing cached and does not stop start().
Task<void> TelegramLinkService::restoreCachedBots() {
    if (!cache_) co_return;
    const std::uint64_t generation = generation_;
    std::vector<TelegramBot> loaded;
    try {
        loaded = co_await cache_->loadBots();
    } catch (const std::exception&) {
        co_return;
    }
    // An empty list leaves bots_ as it is; a changed generation means a stop came during the load,
    // and its bots must not return.
    if (generation != generation_ || loaded.empty()) co_return;
    bots_ = byCharacter(loaded);
    for (const auto& [characterId, bot] : bots_) broadcastState(characterId);
}

Task<void> TelegramLinkService::start() {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    co_await restoreCachedBots();
    // A repeated start() replaces the earlier consumer, so that one tick does not lead to two
    // refreshes.
    if (consumerTask_) consumerTask_->cancel();
    // The lambda captures nothing and takes its values as parameters, which live in the coroutine
    // frame; captures would end with the lambda object. The weak pointer is locked for one refresh
    // at a time, so waiting for ticks does not keep the service alive.
    auto consume = [](std::weak_ptr<TelegramLinkService> weak, ck::AsyncStream<RefreshTick> ticks) -> Task<void> {
        while (co_await ticks.next()) {
            if (auto service = weak.lock()) co_await service->performRefresh();
        }
    };
    consumerTask_ = ck::spawn(ck::globalExecutor(), consume(weak_from_this(), scheduler_->ticks()),
                              {.name = "telegram.ticks"});
    // Starting counts as a refresh request, so a refreshIfNeeded() in the next 30 s does nothing.
    lastRefreshRequestAt_ = now();
    scheduler_->start();
}

// Has no await, so on the serial executor no other step sees a half-emptied state.
// nextLinkAttempt_ keeps counting, so attempt numbers are not reused after a restart.
void TelegramLinkService::stopNow() {
    ++generation_;
    scheduler_->stop();
    if (consumerTask_) consumerTask_->cancel();
    consumerTask_.reset();
    bots_.clear();
    pendingBots_.clear();
    pendingDisconnects_.clear();
    linkInitsInFlight_.clear();
    lastRefreshRequestAt_.reset();
    // The map is emptied before the streams are finished, so whatever finish() sets off cannot
    // change the map being walked here; a later removeSubscriber finds no entry and returns.
    auto open = std::exchange(continuations_, {});
    for (const auto& [characterId, subscribers] : open) {
        for (const auto& [id, continuation] : subscribers) continuation.finish();
    }
}

Task<void> TelegramLinkService::stop() {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    stopNow();
}

Task<void> TelegramLinkService::reset() {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    // Memory and streams go first, so they are gone even when erasing the cache throws.
    stopNow();
    if (!cache_) co_return;
    try {
        co_await cache_->clear();
    } catch (const std::exception&) {
    }
}

Task<void> TelegramLinkService::refresh() {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    lastRefreshRequestAt_ = now();
    // Only asks the scheduler; the backend call happens in performRefresh when the tick arrives.
    scheduler_->refresh();
}

Task<void> TelegramLinkService::refreshIfNeeded() {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    const Date at = now();
    // The comparison is strict: 29 s after the last request nothing happens, at 30 s the refresh
    // goes through. With no recorded time, as after stopNow, it goes through as well.
    if (lastRefreshRequestAt_ && at - *lastRefreshRequestAt_ < kMinimumRefreshInterval) co_return;
    lastRefreshRequestAt_ = at;
    scheduler_->refresh();
}

Task<void> TelegramLinkService::saveBotsToCache() {
    if (!cache_) co_return;
    try {
        co_await cache_->saveBots(listOf(bots_));
    } catch (const std::exception&) {
        // The next changed refresh writes again.
    }
}

// Runs for each tick the consumer receives, and hops to the executor itself because that consumer
// runs on the global one. A failed fetch leaves the bots as they were, though overdue pending
// links have already been expired.
Task<void> TelegramLinkService::performRefresh() {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    const std::uint64_t generation = generation_;
    lastRefreshRequestAt_ = now();
    expirePendingLinks();
    stepPollInterval();
    std::vector<TelegramBot> list;
    try {
        list = co_await api_->telegramManagedBots();
    } catch (const std::exception&) {
        co_return;  // the next tick tries again
    }
    // The answer was asked for before a stop, so it may not fill the emptied maps.
    if (generation != generation_) co_return;
    std::map<std::string, TelegramBot> fresh = byCharacter(list);
    // The new bots are in place before the cache write is awaited, so operations running during
    // the write already see them. The old map is kept to decide whether a write is needed and whom
    // to tell.
    std::map<std::string, TelegramBot> old = std::exchange(bots_, std::move(fresh));
    if (bots_ != old) {
        co_await saveBotsToCache();
        if (generation != generation_) co_return;
    }
    // A listed bot completes its link. This must precede the expiry check and the interval step,
    // which both read what is still pending.
    for (const auto& [characterId, bot] : bots_) pendingBots_.erase(characterId);
    expirePendingLinks();
    // A set gives each character one broadcast: with old bots a and b, new bots b and c and a
    // stream on d, the four are a, b, c and d. Those without a stream end at once in
    // broadcastState.
    std::set<std::string> everyone;
    for (const auto& [characterId, bot] : old) everyone.insert(characterId);
    for (const auto& [characterId, bot] : bots_) everyone.insert(characterId);
    for (const auto& [characterId, subscribers] : continuations_) everyone.insert(characterId);
    for (const std::string& characterId : everyone) broadcastState(characterId);
    stepPollInterval();
}

// Runs in two halves around the backend call. The first marks the character pending and in flight;
// the second acts only if the session and this very attempt are still current, then stores the
// deep link and opens it. A backend failure removes the pending mark and is rethrown to the
// caller.
Task<void> TelegramLinkService::connect(std::string characterId) {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    if (const auto pending = pendingBots_.find(characterId);
        pending != pendingBots_.end() && pending->second.deepLinkURL) {
        // The link is passed by value, since the pending entry may be erased while the opening is
        // awaited.
        co_await openTelegramLink(*pending->second.deepLinkURL);
        co_return;
    }
    if (bots_.contains(characterId)) co_return;
    // One link-init per character at a time: a second tap must not start a second bot.
    if (linkInitsInFlight_.contains(characterId)) co_return;
    const std::uint64_t generation = generation_;
    // Tells apart two calls for one character. If attempt 1 is cancelled and a new connect starts
    // attempt 2, the late answer to 1 finds 2 in the map and is dropped.
    const std::uint64_t attempt = ++nextLinkAttempt_;
    // Pending without a link yet, so streams show the state while the call runs.
    pendingBots_.insert_or_assign(characterId, PendingBot{now(), std::nullopt});
    linkInitsInFlight_.insert_or_assign(characterId, attempt);
    broadcastState(characterId);
    std::optional<TelegramLinkInit> init;
    std::exception_ptr failure;
    try {
        init = co_await api_->initTelegramLink(characterId);
    } catch (...) {
        // Kept for later, so that the checks below come first: the failure of a call that was
        // cancelled or signed out is not reported.
        failure = std::current_exception();
    }
    if (generation != generation_) co_return;
    // Cancelled meanwhile: the person gave this link up, whatever the backend answered.
    if (const auto inFlight = linkInitsInFlight_.find(characterId);
        inFlight == linkInitsInFlight_.end() || inFlight->second != attempt) {
        co_return;
    }
    linkInitsInFlight_.erase(characterId);
    if (failure) {
        pendingBots_.erase(characterId);
        broadcastState(characterId);
        stepPollInterval();
        std::rethrow_exception(failure);
    }
    // The start time is taken anew, so the ten minutes run from the arrival of the link and not
    // from the tap. This also puts the entry back if it expired during the call.
    pendingBots_.insert_or_assign(characterId, PendingBot{now(), init->deepLinkURL});
    broadcastState(characterId);
    stepPollInterval();
    co_await openTelegramLink(init->deepLinkURL);
    if (generation != generation_) co_return;
    scheduler_->refresh();
}

Task<void> TelegramLinkService::cancelLink(std::string characterId) {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    // Erasing the in-flight entry is what makes a waiting connect drop its answer. Both erasures
    // are needed, and the backend is not told.
    const bool initInFlight = linkInitsInFlight_.erase(characterId) > 0;
    if (pendingBots_.erase(characterId) == 0 && !initInFlight) co_return;
    broadcastState(characterId);
    stepPollInterval();
}

Task<void> TelegramLinkService::disconnect(std::string characterId) {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    const auto bot = bots_.find(characterId);
    if (bot == bots_.end()) co_return;
    // Copied because the iterator may be invalid after the await, and compared again below.
    const std::string botId = bot->second.botId;
    const std::uint64_t generation = generation_;
    pendingDisconnects_.insert(characterId);
    broadcastState(characterId);
    stepPollInterval();
    std::exception_ptr failure;
    try {
        co_await api_->unlinkTelegramBot(botId);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a stop even a failure is dropped, since its session is over.
    if (generation != generation_) co_return;
    pendingDisconnects_.erase(characterId);
    if (!failure) {
        // Gone at the backend: shown as gone now, not only after a refresh
        // that may itself fail.
        if (const auto still = bots_.find(characterId); still != bots_.end() && still->second.botId == botId) {
            bots_.erase(still);
            co_await saveBotsToCache();
            if (generation != generation_) co_return;
        }
    }
    // Serves both outcomes: after a failure the bot is still in bots_, so the character reads
    // connected again. The failure is rethrown last, once the streams are told and a refresh is
    // asked for.
    broadcastState(characterId);
    scheduler_->refresh();
    if (failure) std::rethrow_exception(failure);
}

Task<void> TelegramLinkService::openChat(std::string botUsername) {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    // An invalid user name throws out of chatURL before anything is opened.
    co_await openTelegramLink(telegramurl::chatURL(botUsername));
}

// Tries the app's link first and falls back to the web link. A link that appURL refuses goes
// straight to the web; a failure to open the web link reaches the caller.
Task<void> TelegramLinkService::openTelegramLink(std::string webLink) {
    const std::uint64_t generation = generation_;
    std::optional<std::string> appLink;
    try {
        appLink = telegramurl::appURL(webLink);
    } catch (const std::exception&) {
    }
    if (appLink) {
        // The outcome is carried out in a flag because co_await is not allowed inside a catch
        // block, and the fallback has to await.
        bool opened = false;
        try {
            co_await opener_->open(*appLink);
            opened = true;
        } catch (const std::exception&) {
        }
        if (opened) co_return;
        // Signed out meanwhile: the web link belongs to a session that is over.
        if (generation != generation_) co_return;
    }
    co_await opener_->open(webLink);
}

Task<TelegramConnectionState> TelegramLinkService::state(std::string characterId) {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    co_return currentState(characterId);
}

void TelegramLinkService::removeSubscriber(const std::string& id, const std::string& characterId) {
    const auto subscribers = continuations_.find(characterId);
    if (subscribers == continuations_.end()) return;
    subscribers->second.erase(id);
    // Keeps continuations_ to characters that have a stream, so a refresh does not visit ids
    // nobody follows.
    if (subscribers->second.empty()) continuations_.erase(subscribers);
}

Task<ck::AsyncStream<TelegramConnectionState>> TelegramLinkService::stateUpdates(std::string characterId) {
    auto self = shared_from_this();
    co_await ck::on(executor_);
    auto [stream, continuation] = ck::makeStream<TelegramConnectionState>(ck::BufferingPolicy::unbounded());
    const std::string id = platform::makeUUIDString();
    // Registering and sending the first state happen with no await between them, so no change can
    // slip in unseen.
    continuations_[characterId].insert_or_assign(id, continuation);
    continuation.yield(currentState(characterId));
    // The handler may run away from the executor, so it only spawns the removal there. It holds
    // the service weakly, so an open stream does not keep it alive.
    continuation.setOnTermination([weak = weak_from_this(), executor = executor_, id, characterId](ck::StreamTermination) {
        ck::spawn(executor, [weak, id, characterId]() -> Task<void> {
            if (auto service = weak.lock()) service->removeSubscriber(id, characterId);
            co_return;
        });
    });
    co_return std::move(stream);
}

}  // namespace lumora::core
