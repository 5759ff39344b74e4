/*
 * Tests the logger end to end: level filtering, delivery order, switching hubs and surviving
 * failures. The fixture's providers write to one shared Recorder, and delivered() flushes the
 * queue before reading it. LoggerSystem is state of the whole process, so each test starts with
 * its own bootstrap, which also puts the level back to warning. Logging calls build their text at
 * once but deliver later, so received entries are compared only after a flush.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/LoggerSystem.h"

using namespace lumora::fernhollowlogger;

namespace {

constexpr LogLevel kAllLevels[] = {LogLevel::off,  LogLevel::critical, LogLevel::error, LogLevel::warning,
                                   LogLevel::info, LogLevel::debug,    LogLevel::trace};

// What the providers of one test received, in the order they received it.
class Recorder {
public:
    // Locked because providers of different hubs may deliver at the same time as each other or as
    // a reading test.
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy, so a test can compare it without holding the lock.
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Records "<name> <level number> <category>: <message>"; waits for `gate` first when given one.
class RecordingProvider final : public LogProvider {
public:
    RecordingProvider(std::string name, std::shared_ptr<Recorder> recorder, std::shared_future<void> gate = {})
        : name_(std::move(name)), recorder_(std::move(recorder)), gate_(std::move(gate)) {}

    void log(LogLevel level, const std::string& category, const std::string& message) override {
        // A default-made shared_future has no state and must not be waited on, hence the check.
        // Once the gate is opened it stays open for later messages.
        if (gate_.valid()) gate_.wait();
        recorder_->add(name_ + " " + std::to_string(static_cast<int>(level)) + " " + category + ": " + message);
    }

private:
    std::string name_;
    std::shared_ptr<Recorder> recorder_;
    std::shared_future<void> gate_;
};

// Stands for a provider that fails on each message; the exception must reach neither the logging
// caller nor the providers after it.
class ThrowingProvider final : public LogProvider {
public:
    void log(LogLevel, const std::string&, const std::string&) override { throw std::runtime_error("disk full"); }
};

class LoggerTest : public ::testing::Test {
protected:
    std::shared_ptr<LogProvider> provider(std::string name, std::shared_future<void> gate = {}) {
        return std::make_shared<RecordingProvider>(std::move(name), recorder, std::move(gate));
    }
    std::vector<std::string> delivered() {
        LoggerSystem::flush();
        return recorder->entries();
    }

    // Shared ownership keeps the recorder alive for as long as a provider holds it. Each test gets
    // a new fixture and so starts with an empty one.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(LoggerTest, TheMaximumLevelDecidesWhatIsBuiltAndDelivered) {
    LoggerSystem::bootstrap({provider("A")});
    Logger log("Login");
    for (LogLevel max : kAllLevels) {
        LoggerSystem::setMaxLogLevel(max);
        ASSERT_EQ(LoggerSystem::maxLogLevel(), max);
        // The recorder is not cleared between rounds, so each round starts from what is already
        // there and appends its own. A maximum of warning adds three entries: critical, error and
        // warning.
        std::vector<std::string> expected = delivered();
        for (LogLevel level : kAllLevels) {
            // `off` is never a message level, and as a maximum it silences even critical.
            bool passes = level != LogLevel::off && static_cast<int>(level) <= static_cast<int>(max);
            bool built = false;
            log.log(level, [&] {
                built = true;
                return "level " + std::to_string(static_cast<int>(level));
            });
            // Checked before any flush: the text is built during the call or not at all, so a
            // dropped message costs no formatting.
            EXPECT_EQ(built, passes) << "max " << static_cast<int>(max) << ", level " << static_cast<int>(level);
            if (passes) {
                int number = static_cast<int>(level);
                expected.push_back("A " + std::to_string(number) + " Login: level " + std::to_string(number));
            }
        }
        EXPECT_EQ(delivered(), expected) << "max " << static_cast<int>(max);
    }
}

TEST_F(LoggerTest, TheSixLevelOperationsLogAtTheirLevels) {
    LoggerSystem::bootstrap({provider("A")});
    // Needed after bootstrap, since at warning the info, debug and trace messages would be
    // dropped.
    LoggerSystem::setMaxLogLevel(LogLevel::trace);
    Logger log("app-lifecycle");
    log.critical([] { return "c"; });
    log.error([] { return "e"; });
    log.warning([] { return "w"; });
    log.info([] { return "i"; });
    log.debug([] { return "d"; });
    log.trace([] { return "t"; });
    // The numbers are the level values, from 1 for critical to 6 for trace.
    EXPECT_EQ(delivered(), (std::vector<std::string>{"A 1 app-lifecycle: c", "A 2 app-lifecycle: e",
                                                     "A 3 app-lifecycle: w", "A 4 app-lifecycle: i",
                                                     "A 5 app-lifecycle: d", "A 6 app-lifecycle: t"}));
}

TEST_F(LoggerTest, BootstrapStartsAtWarningWhateverTheLevelWasBefore) {
    LoggerSystem::bootstrap({provider("old")});
    LoggerSystem::setMaxLogLevel(LogLevel::trace);
    LoggerSystem::bootstrap({provider("new")});
    EXPECT_EQ(LoggerSystem::maxLogLevel(), LogLevel::warning);

    Logger log("Login");
    bool infoBuilt = false;
    log.info([&] {
        infoBuilt = true;
        return "signed in";
    });
    log.warning([] { return "token refresh failed"; });
    EXPECT_FALSE(infoBuilt);
    // A single entry shows both that info was dropped and that the old provider no longer receives
    // messages.
    EXPECT_EQ(delivered(), (std::vector<std::string>{"new 3 Login: token refresh failed"}));
}

TEST_F(LoggerTest, EveryProviderGetsEachMessageInLogOrderAndListOrder) {
    LoggerSystem::bootstrap({provider("A"), provider("B")});
    Logger log("TelegramConnection");
    std::vector<std::string> expected;
    // More than one batch of the serial queue, so a reordering between batches shows.
    for (int i = 0; i < 300; ++i) {
        log.warning([i] { return "message " + std::to_string(i); });
        expected.push_back("A 3 TelegramConnection: message " + std::to_string(i));
        expected.push_back("B 3 TelegramConnection: message " + std::to_string(i));
    }
    // The 300 messages must give 600 entries, with A before B for each message.
    EXPECT_EQ(delivered(), expected);
}

TEST_F(LoggerTest, LoggersFollowTheBootstrapAndQueuedMessagesStayWithTheirHub) {
    std::promise<void> open;
    // The gate holds the old provider inside log until open.set_value(), so the second bootstrap
    // happens with a message still undelivered.
    LoggerSystem::bootstrap({provider("old", open.get_future().share())});
    Logger log("Login");  // made before the second bootstrap
    log.warning([] { return "before"; });
    // "before" is still queued on the old hub: its provider waits at the gate.
    LoggerSystem::bootstrap({provider("new")});
    log.warning([] { return "after"; });
    // Opened before delivered(), whose result must include the message of the old hub.
    open.set_value();

    auto entries = delivered();
    // Nothing fixes the order between two hubs, so the entries are sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"new 3 Login: after", "old 3 Login: before"}));
}

TEST_F(LoggerTest, LoggingGoesOnWhileAnotherThreadBootstraps) {
    constexpr int kThreads = 4;
    constexpr int kMessages = 500;
    constexpr int kHubs = 3;
    LoggerSystem::bootstrap({provider("P0")});

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            Logger log("T" + std::to_string(t));
            // Errors pass at the default level, so no setMaxLogLevel is needed after each
            // bootstrap.
            for (int i = 0; i < kMessages; ++i) log.error([i] { return std::to_string(i); });
        });
    }
    // Runs while the threads are logging, so where a thread's messages split between P0, P1 and P2
    // differs from run to run.
    for (int hub = 1; hub < kHubs; ++hub) LoggerSystem::bootstrap({provider("P" + std::to_string(hub))});
    // All threads must be done before delivered(), otherwise later messages would be missing from
    // the counts.
    for (auto& thread : threads) thread.join();

    // Every message arrives once; each thread's messages arrive at a provider in the order it logged them.
    std::map<std::string, int> nextPerProviderAndThread;
    // Kept per thread across all providers, so a message delivered by two hubs is noticed as well.
    std::map<std::string, std::set<int>> seenPerThread;
    for (const std::string& entry : delivered()) {
        std::istringstream fields(entry);  // "<provider> <level> <thread>: <index>"
        std::string providerName, level, thread;
        int index = -1;
        fields >> providerName >> level >> thread >> index;
        thread.pop_back();  // the colon
        int& next = nextPerProviderAndThread[providerName + "/" + thread];
        // At least, not equal, because a provider may see only part of a thread's messages: if P0
        // got 0 to 199, P1 starts at 200. Going backwards is the failure.
        EXPECT_GE(index, next) << entry;
        next = index + 1;
        EXPECT_TRUE(seenPerThread[thread].insert(index).second) << "delivered twice: " << entry;
    }
    ASSERT_EQ(seenPerThread.size(), static_cast<std::size_t>(kThreads));
    // With duplicates ruled out above, 500 distinct indexes per thread mean that none of the 2000
    // messages was lost.
    for (const auto& [thread, seen] : seenPerThread) EXPECT_EQ(seen.size(), static_cast<std::size_t>(kMessages)) << thread;
}

TEST_F(LoggerTest, FailuresOfAMessageOrAProviderDoNotStopLogging) {
    // A null entry in the list is skipped rather than called.
    LoggerSystem::bootstrap({std::make_shared<ThrowingProvider>(), nullptr, provider("A")});
    Logger log("Login");
    // The exception comes from building the text; it must not leave log.error, and nothing is
    // delivered for this message.
    log.error([]() -> std::string { throw std::runtime_error("formatting failed"); });
    log.error([] { return "after both failures"; });
    // A is listed after the throwing provider and the null entry, so its one message shows that
    // neither stops the round.
    EXPECT_EQ(delivered(), (std::vector<std::string>{"A 2 Login: after both failures"}));
}
