/*
 * Scripted collaborators that let a test steer a link from outside and count what the code under
 * test asked for. Tests set flags and lists, run the service, then read counters and records.
 * Gates hold a call half-way, so an intermediate state can be checked. Service code and test code
 * may run on different threads, so shared lists sit behind a mutex, and flags and counters are
 * atomic.
 */
#pragma once

// Stand-ins for the messenger link's collaborators (the backend's three
// messenger calls, the desktop opener, the refresh scheduler and the cache),
// shared by the link's model and view tests.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Multicast.h"
#include "Core/App/LinkOpener.h"
#include "Core/App/RefreshScheduler.h"
#include "Core/Backend/APIClient.h"
#include "Core/Messenger/TelegramLinkCaching.h"

namespace lumora::core::telegramtesting {

namespace ck = concurrencykit;
using ck::Task;

inline const TelegramBot ivy{"bot-1", "ivy_helper_bot", "char-ivy"};
inline const TelegramBot mabel{"bot-2", "mabel_tales_bot", "char-mabel"};
inline const std::string deepLink = "https://t.me/newbot/ivy_helper_bot?start=link-abc";

// A call held until the test lets it go, so a state can be seen while it is in flight.
class Gate {
public:
    // Checks the flag twice: open() may run between the first check and the registration, and a
    // continuation queued after that would miss its wake-up. The first lock ends before the
    // suspension, since a coroutine may resume on another thread and a mutex must be unlocked by
    // the thread that locked it.
    Task<void> pass() {
        {
            std::lock_guard lock(mutex_);
            if (open_) co_return;
        }
        co_await ck::withContinuation<void>([this](ck::Continuation<void> continuation) {
            std::unique_lock lock(mutex_);
            if (open_) {
                // Unlocked before resuming, because the resumed code may come back to this gate
                // and the mutex is not recursive.
                lock.unlock();
                continuation.resume();
                return;
            }
            waiting_.push_back(continuation);
            ++arrived_;
        });
    }
    // Takes the waiting list out under the lock and resumes outside it. The gate stays open
    // afterwards, so later callers pass straight through until close().
    void open() {
        std::deque<ck::Continuation<void>> waiting;
        {
            std::lock_guard lock(mutex_);
            open_ = true;
            waiting.swap(waiting_);
        }
        for (const auto& continuation : waiting) continuation.resume();
    }
    // Counts only callers that were held; one that finds the gate open is not counted, and the
    // number never goes down.
    int arrived() const {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    mutable std::mutex mutex_;
    bool open_ = true;
    int arrived_ = 0;
    std::deque<ck::Continuation<void>> waiting_;

public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
};

// The backend's three messenger calls, scripted; every other call is no part of the link.
class ScriptedAPI final : public AuthorizedAPI {
public:
    // These overrides are plain functions, not coroutines, so the exception leaves at the call
    // itself, before there is a task to await.
    Task<std::vector<AnimationCharacter>> characterList(std::string, std::string) override { throw unused(); }
    Task<void> deleteAccount() override { throw unused(); }
    Task<CurrentUser> getCurrentUser() override { throw unused(); }
    Task<MessagePage> getMessages(std::string, std::optional<std::string>, std::optional<std::int64_t>) override {
        throw unused();
    }
    Task<lumoraapi::DiaryListResponse> getDiary(std::string, std::optional<std::int64_t>, std::optional<std::string>) override {
        throw unused();
    }
    Task<lumoraapi::DiarySummaryResponse> getDiarySummary(std::string) override { throw unused(); }
    Task<lumoraapi::DiaryReadResponse> markDiaryRead(std::string, std::vector<std::string>) override { throw unused(); }
    Task<void> resetMemory(std::string) override { throw unused(); }
    Task<void> registerPushDevice(std::string) override { throw unused(); }
    Task<void> revokePushDevice(std::string) override { throw unused(); }
    Task<void> signOut() override { throw unused(); }
    Task<std::string> mintAgentToken(lumoraapi::AgentTarget) override { throw unused(); }

    // Counted before the gate, so a test sees the call while it is held; the failure flag is read
    // after it, so it can still be changed meanwhile.
    Task<TelegramLinkInit> initTelegramLink(std::string characterId) override {
        ++inits;
        co_await initGate.pass();
        if (initFails) throw std::runtime_error("link init refused");
        co_return TelegramLinkInit{initLink, "ivy_helper_bot", "Ivy", "link-abc:" + characterId};
    }
    Task<std::vector<TelegramBot>> telegramManagedBots() override {
        // Failed calls count as well: tests compare this with the number of ticks to know when
        // refreshes are through.
        ++statusCalls;
        std::lock_guard lock(mutex);
        if (statusFails) throw std::runtime_error("status refused");
        co_return bots;
    }
    // The call is recorded before the gate and the bot removed after it, so a held or failed
    // unlink leaves the list as it was.
    Task<void> unlinkTelegramBot(std::string botId) override {
        {
            std::lock_guard lock(mutex);
            unlinked.push_back(botId);
        }
        co_await unlinkGate.pass();
        if (unlinkFails) throw std::runtime_error("unlink refused");
        std::lock_guard lock(mutex);
        std::erase_if(bots, [&](const TelegramBot& bot) { return bot.botId == botId; });
    }

    std::size_t unlinkCalls() {
        std::lock_guard lock(mutex);
        return unlinked.size();
    }
    void setBots(std::vector<TelegramBot> list) {
        std::lock_guard lock(mutex);
        bots = std::move(list);
    }

    std::mutex mutex;
    std::vector<TelegramBot> bots;
    std::vector<std::string> unlinked;
    // Not guarded by the mutex: change it only while no init runs.
    std::string initLink = deepLink;
    std::atomic<bool> initFails{false};
    std::atomic<bool> statusFails{false};
    std::atomic<bool> unlinkFails{false};
    std::atomic<int> inits{0};
    std::atomic<int> statusCalls{0};
    Gate initGate;
    Gate unlinkGate;

private:
    static std::logic_error unused() { return std::logic_error("not a messenger call"); }
};

// Records what it opens; refuses the schemes it is told to, as a desktop without their handler does.
class RecordingOpener final : public LinkOpening {
public:
    Task<void> open(std::string url) override {
        std::lock_guard lock(mutex);
        opened.push_back(url);
        for (const std::string& scheme : refused) {
            if (url.starts_with(scheme + ":")) throw LinkOpenError();
        }
        co_return;
    }
    std::vector<std::string> links() {
        std::lock_guard lock(mutex);
        return opened;
    }
    std::mutex mutex;
    std::vector<std::string> opened;
    std::vector<std::string> refused;
};

// Ticks as the real scheduler does (at start and on refresh), and records the interval steps.
class RecordingScheduler final : public RefreshScheduling {
public:
    ck::AsyncStream<RefreshTick> ticks() override {
        std::lock_guard lock(mutex);
        return multicast->subscribe();
    }
    void start() override {
        ++starts;
        // tick() takes the mutex itself, so it is called with the lock not held.
        tick();
    }
    void stop() override {
        ++stops;
        std::lock_guard lock(mutex);
        // Finishing ends the streams handed out so far; the new multicast serves those who
        // subscribe after the stop.
        multicast->finish();
        multicast = ck::Multicast<RefreshTick>::make();
    }
    void refresh() override {
        ++refreshes;
        tick();
    }
    void setInterval(std::optional<ck::Clock::Duration> interval) override {
        // Only recorded: no timer runs, so a test decides when a tick comes.
        std::lock_guard lock(mutex);
        intervals.push_back(interval);
    }
    // The last interval step (none: periodic ticks off); -1 ns before any step.
    std::optional<ck::Clock::Duration> lastInterval() {
        std::lock_guard lock(mutex);
        if (intervals.empty()) return ck::Clock::Duration(-1);
        return intervals.back();
    }
    void tick() {
        std::lock_guard lock(mutex);
        // Counted before it is sent, so no refresh can show up ahead of its tick.
        ++ticked;
        multicast->yield(RefreshTick{});
    }

    std::mutex mutex;
    std::shared_ptr<ck::Multicast<RefreshTick>> multicast = ck::Multicast<RefreshTick>::make();
    std::vector<std::optional<ck::Clock::Duration>> intervals;
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> refreshes{0};
    std::atomic<int> ticked{0};
};

// A save replaces the whole list, and the counters let a test see that nothing was written when
// nothing changed.
class MemoryCache final : public TelegramLinkCaching {
public:
    Task<std::vector<TelegramBot>> loadBots() override {
        std::lock_guard lock(mutex);
        co_return stored;
    }
    Task<void> saveBots(std::vector<TelegramBot> bots) override {
        std::lock_guard lock(mutex);
        ++saves;
        stored = std::move(bots);
        co_return;
    }
    Task<void> clear() override {
        std::lock_guard lock(mutex);
        ++clears;
        stored.clear();
        co_return;
    }
    std::vector<TelegramBot> bots() {
        std::lock_guard lock(mutex);
        return stored;
    }
    std::mutex mutex;
    std::vector<TelegramBot> stored;
    std::atomic<int> saves{0};
    std::atomic<int> clears{0};
};

}  // namespace lumora::core::telegramtesting
