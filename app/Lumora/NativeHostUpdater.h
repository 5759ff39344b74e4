#pragma once

// The update check: an hour after its start and then daily (on its clock),
// and whenever the user asks. It fetches the signed feed and compares its
// build with the running one; it never downloads or runs code. A scheduled
// check tells only of a newer build; one the user asked for tells of every
// outcome (up to date, available, failed). A bad feed (over 64 KiB, not
// JSON, wrongly signed, a link that is not https on the feed's host) is a
// failed check with one warning, and no link is offered. Main thread only;
// its tasks hold it weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "Lumora/UpdateFeed.h"

namespace lumora::http {
class Networking;
}

namespace lumora::app {

class NativeHostUpdater : public std::enable_shared_from_this<NativeHostUpdater> {
    struct Private {};

public:
    static constexpr concurrencykit::Clock::Duration firstCheckDelay = std::chrono::hours(1);
    static constexpr concurrencykit::Clock::Duration checkInterval = std::chrono::hours(24);

    enum class Outcome { upToDate, available, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        std::optional<UpdateFeed> feed;  // with `available`
    };
    struct Options {
        // "LMUpdateFeedURL" and "LMUpdateFeedPublicKey" of the build.
        std::string feedURL;
        std::string publicKey;
        // "CFBundleVersion".
        std::string currentBuild;
        std::shared_ptr<http::Networking> networking;
        std::shared_ptr<concurrencykit::Executor> main;
        std::shared_ptr<concurrencykit::Clock> clock;
        // Shows `result`; `userInitiated` false for a scheduled check, which
        // only reaches here with a newer build.
        std::function<void(const Result& result, bool userInitiated)> present;
    };

    // None without a feed or a key: the build has no updater, so no menu
    // command and no check action.
    static std::shared_ptr<NativeHostUpdater> make(Options options);
    NativeHostUpdater(Private, Options options);
    ~NativeHostUpdater();

    // Starts the schedule; once. No check runs before.
    void start();
    bool isStarted() const noexcept { return schedule_.has_value(); }
    // A check the user asked for, now.
    void checkForUpdates();
    // One check, without showing it.
    concurrencykit::Task<Result> check();

private:
    static concurrencykit::Task<void> runSchedule(std::weak_ptr<NativeHostUpdater> weak);
    static concurrencykit::Task<void> runCheck(std::weak_ptr<NativeHostUpdater> weak, bool userInitiated);
    concurrencykit::Task<std::optional<std::string>> fetch(std::string url);

    Options options_;
    std::optional<concurrencykit::TaskHandle<void>> schedule_;
    std::optional<concurrencykit::TaskHandle<void>> manual_;
    fernhollowlogger::Logger log_{"updater"};
};

}  // namespace lumora::app
