/*
 * Fetches an update feed and its signature, has them verified, and compares the feed's build with
 * the running one. A delayed, repeating schedule and a manual request share runCheck(), which
 * tells them apart when deciding what to present. A failed fetch or verification is logged and
 * gives a default result, while cancellation passes through as an exception. The schedule holds
 * the updater weakly between checks and strongly during one.
 */
#include "Lumora/NativeHostUpdater.h"

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/UntrustedText.h"
#include "HTTP/Networking.h"
#include "HTTP/URLRequest.h"

namespace lumora::app {

namespace ck = concurrencykit;

std::shared_ptr<NativeHostUpdater> NativeHostUpdater::make(Options options) {
    if (options.feedURL.empty() || options.publicKey.empty()) return nullptr;
    return std::make_shared<NativeHostUpdater>(Private{}, std::move(options));
}

NativeHostUpdater::NativeHostUpdater(Private, Options options) : options_(std::move(options)) {
    concurrencykit::assertMainThread();
}

NativeHostUpdater::~NativeHostUpdater() {
    if (schedule_) schedule_->cancel();
    if (manual_) manual_->cancel();
}

void NativeHostUpdater::start() {
    if (schedule_) return;
    schedule_ = ck::spawn(options_.main, runSchedule(weak_from_this()),
                          {.name = "update schedule", .clock = options_.clock});
}

void NativeHostUpdater::checkForUpdates() {
    // A request made while a manual check is running is absorbed by it; a finished handle is
    // replaced.
    if (manual_ && !manual_->isDone()) return;
    manual_ = ck::spawn(options_.main, runCheck(weak_from_this(), true), {.name = "update check", .clock = options_.clock});
}

ck::Task<void> NativeHostUpdater::runSchedule(std::weak_ptr<NativeHostUpdater> weak) {
    co_await ck::sleepFor(firstCheckDelay);
    while (true) {
        // The sleep starts when a check ends, so checks lie an interval plus their own duration
        // apart. An updater released during the sleep ends the loop here.
        if (weak.expired()) co_return;
        co_await runCheck(weak, false);
        co_await ck::sleepFor(checkInterval);
    }
}

ck::Task<void> NativeHostUpdater::runCheck(std::weak_ptr<NativeHostUpdater> weak, bool userInitiated) {
    auto self = weak.lock();
    if (!self) co_return;
    const Result result = co_await self->check();
    // A scheduled check speaks up only for an available update; a manual one presents its result
    // whatever the outcome, so the user gets an answer.
    if (result.outcome != Outcome::available && !userInitiated) co_return;
    if (self->options_.present) self->options_.present(result, userInitiated);
}

ck::Task<std::optional<std::string>> NativeHostUpdater::fetch(std::string url) {
    auto networking = options_.networking ? options_.networking : http::sharedNetworking();
    http::URLRequest request(url);
    request.timeoutInterval = 30;
    try {
        const auto [response, body] = co_await networking->perform(std::move(request));
        if (response.statusCode != 200) co_return std::nullopt;
        // Read no further than a feed may be.
        if (body.size() > updatefeed::maxFeedBytes) co_return std::string(updatefeed::maxFeedBytes + 1, '\0');
        co_return std::string(body.begin(), body.end());
    } catch (const ck::CancellationError&) {
        // Rethrown so that a cancelled task ends, instead of the handler below counting it as a
        // failed fetch.
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

ck::Task<NativeHostUpdater::Result> NativeHostUpdater::check() {
    // Keeps the updater, and with it the options that fetch() reads, alive across the awaits.
    auto self = shared_from_this();
    const std::optional<std::string> body = co_await fetch(options_.feedURL);
    const std::optional<std::string> signature =
        body ? co_await fetch(options_.feedURL + std::string(updatefeed::signatureSuffix)) : std::nullopt;
    if (!body || !signature) {
        log_.warning([] { return std::string("The update check failed: the feed could not be fetched"); });
        co_return Result{};
    }
    auto decoded = updatefeed::verifiedFeed(*body, *signature, options_.publicKey, options_.feedURL);
    if (const auto* error = std::get_if<UpdateFeedError>(&decoded)) {
        log_.warning([&] { return "The update check failed: " + fernhollowlogger::untrusted(error->reason); });
        co_return Result{};
    }
    UpdateFeed feed = std::get<UpdateFeed>(std::move(decoded));
    // An unreadable current build counts as 0, so a feed with a higher build is then offered. With
    // build 120 running, a feed of 120 or lower is up to date and 121 is available.
    const std::int64_t current = updatefeed::buildNumber(options_.currentBuild).value_or(0);
    if (feed.build <= current) co_return Result{Outcome::upToDate, std::nullopt};
    co_return Result{Outcome::available, std::move(feed)};
}

}  // namespace lumora::app
