/*
 * Brings the expected model bundle onto the disk and publishes its progress as states. Triggers go
 * through run to a single reconciliation, which compares the manifest with the installed folder,
 * the staged files and the session's tasks, then starts what is missing. Download events come back
 * through the delegate, stage each verified file and install the bundle once the set is complete.
 * The mutable fields have no lock: the public operations hop to the executor before touching them,
 * and the delegate's events arrive there. A failed state is left only by a retry, and an installed
 * one is final.
 */
#include "Core/Models/RemoteInferenceModelsRepository.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/UntrustedText.h"
#include "HTTP/URLError.h"

namespace lumora::core {

namespace ck = concurrencykit;
namespace fs = std::filesystem;
using State = InferenceModelsState;
using Reason = InferenceModelsState::FailReason;

namespace {

const fernhollowlogger::Logger& logger() { return InferenceModelsTelemetry::logger(); }

// The host of an absolute URL as written there; empty when it has none.
std::string hostOf(const std::string& url) {
    // A rest of "u@h:80/p" shrinks to "u@h:80", then "h:80", then "h". The path goes first, so an
    // "@" inside it is not taken for the end of the user part, and the user part stays out of
    // telemetry.
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    std::string rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    // A bracketed IPv6 host keeps its brackets and inner colons. Without a closing bracket find
    // returns npos, npos + 1 wraps to 0, and the result is empty.
    if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

bool isCancellation(std::exception_ptr error) {
    try {
        // An exception_ptr can be inspected only by rethrowing it. A null one falls through to
        // false.
        if (error) std::rethrow_exception(error);
    } catch (const http::URLError& url) {
        return url.code() == http::URLError::Code::cancelled;
    } catch (...) {
        // Not a URL error: not a cancellation (the caller keeps the error).
    }
    return false;
}

// A storage failure when the disk is full or a file cannot be written, else a file-system one.
Reason fileFailure(std::exception_ptr error) {
    return platform::isStorageError(error) ? Reason::storage(fernhollowlogger::describeException(error)) : Reason::fileSystem(fernhollowlogger::describeException(error));
}

}  // namespace

const char* toString(RemoteInferenceModelsRepository::Trigger trigger) noexcept {
    switch (trigger) {
    case RemoteInferenceModelsRepository::Trigger::launch: return "launch";
    case RemoteInferenceModelsRepository::Trigger::foreground: return "foreground";
    case RemoteInferenceModelsRepository::Trigger::call: return "call";
    case RemoteInferenceModelsRepository::Trigger::retry: return "retry";
    }
    return "launch";
}

RemoteInferenceModelsRepository::Failure::Failure(Kind kind)
    : std::runtime_error("no valid model bundle manifest for the expected version"), kind_(kind) {}

// Receives the download service's events on the repository's executor and
// hands them on synchronously. Holds the repository weakly: events after its
// end are dropped.
class RemoteInferenceModelsRepository::Delegate final : public platform::DownloadDelegate {
public:
    explicit Delegate(std::weak_ptr<RemoteInferenceModelsRepository> repository) : repository_(std::move(repository)) {}

    void didWriteData(const platform::DownloadTask& task, std::int64_t totalBytesWritten, std::int64_t) override {
        if (auto self = repository_.lock()) self->didWrite(task, totalBytesWritten);
    }
    void didFinishDownloading(const platform::DownloadTask& task, const fs::path& location) override {
        if (auto self = repository_.lock()) self->didFinishDownloading(task, location);
    }
    void didComplete(const platform::DownloadTask& task, std::exception_ptr error) override {
        if (auto self = repository_.lock()) self->didComplete(task, std::move(error));
    }

private:
    // A strong reference could keep the repository alive through the session it owns.
    std::weak_ptr<RemoteInferenceModelsRepository> repository_;
};

// Only reads and decodes. Whether the manifest suits the expected version is checked by the
// constructor, so a returned manifest may still be refused there.
std::optional<InferenceModelsManifest> RemoteInferenceModelsRepository::readManifest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        logger().error([&] { return "Inference models manifest unreadable: " + file.string(); });
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto manifest = InferenceModelsManifest::decode(text.str());
    if (!manifest) logger().error([&] { return "Inference models manifest undecodable: " + file.string(); });
    return manifest;
}

fs::path RemoteInferenceModelsRepository::downloadsFolder(const InferenceModelsStorage& storage) {
    // The name lacks the "bundles_" prefix, so promote's removal of other bundles does not touch
    // transfers kept here.
    return storage.container / ".downloads";
}

std::shared_ptr<RemoteInferenceModelsRepository> RemoteInferenceModelsRepository::make(Options options) {
    return std::make_shared<RemoteInferenceModelsRepository>(Token{}, std::move(options));
}

// Keeps the manifest only if it is valid for the expected version; without one, waits throw and
// reconciliation fails. Telemetry still carries the version of a refused manifest. The base URL
// gets a closing slash unless it is empty or has one, because startDownload appends the version
// directly.
RemoteInferenceModelsRepository::RemoteInferenceModelsRepository(Token, Options options)
    : executor_(options.executor ? std::move(options.executor)
                                 : std::shared_ptr<ck::Executor>(ck::SerialExecutor::make(kIdentifier, ck::globalExecutor()))),
      manifest_(options.version && options.manifest && options.manifest->isValid(*options.version) ? options.manifest
                                                                                                  : std::nullopt),
      baseURL_(options.baseURL.empty() || options.baseURL.back() == '/' ? options.baseURL : options.baseURL + "/"),
      storage_(std::move(options.storage)),
      makeSession_(std::move(options.makeSession)),
      clock_(options.clock ? std::move(options.clock) : ck::Clock::system()),
      telemetry_{options.manifest ? options.manifest->version : std::string(), hostOf(options.baseURL),
                 options.analytics ? std::move(options.analytics)
                                   : std::make_shared<InferenceModelsAnalyticsProvider>(),
                 clock_},
      watch_(ck::Watch<State>::make(State::downloading(0))),
      installedFolder_(ck::Watch<std::optional<fs::path>>::make(std::nullopt)) {
    if (options.manifest && !manifest_) {
        logger().error([&] { return "Inference models manifest is not valid for the expected version"; });
    }
    if (manifest_) {
        if (auto folder = storage_.installedBundle(manifest_->version)) {
            installedFolder_->setValue(*folder);
            watch_->setValue(State::installed());
        } else {
            const auto staged = storage_.stagedFileNames(manifest_->version);
            for (const auto& entry : manifest_->files) {
                // A staged file counts with its full size, so the first state shows earlier work:
                // with files of 600 and 400 bytes and the first one staged, the fraction starts at
                // 0.6.
                if (staged.contains(entry.name)) receivedBytes_[entry.name] = entry.bytes;
            }
            watch_->setValue(State::downloading(bundleFraction()));
        }
    }
    // The watchdog reads the same watch that setState writes, so its ticks see each state
    // published here. No loop runs until the first wait begins.
    watchdog_ = InferenceModelsWatchdog::make({.states = watch_,
                                               .telemetry = telemetry_,
                                               .makePathMonitor = std::move(options.makePathMonitor),
                                               .clock = clock_,
                                               .executor = std::move(options.watchdogExecutor)});
}

RemoteInferenceModelsRepository::~RemoteInferenceModelsRepository() = default;

double RemoteInferenceModelsRepository::bundleFraction() const {
    return manifest_ ? manifest_->fraction(receivedBytes_) : 0;
}

void RemoteInferenceModelsRepository::setState(State state) {
    // Progress moves in whole percents, so many byte events yield an equal state. Dropping it here
    // spares followers a needless wake-up.
    if (watch_->value() == state) return;
    watch_->setValue(std::move(state));
}

// Public operations ---------------------------------------------------------

ck::AsyncStream<State> RemoteInferenceModelsRepository::stateUpdates() {
    auto [stream, continuation] = ck::makeStream<State>(ck::BufferingPolicy::bufferingNewest(1));
    // The lambda captures nothing and takes the watch and continuation as parameters, which the
    // coroutine frame copies. Captures would die with the temporary lambda while the task still
    // runs. Holding the watch instead of the repository also means an open stream does not extend
    // the repository's life.
    auto follower = ck::spawn(
        ck::globalExecutor(),
        [](std::shared_ptr<ck::Watch<State>> watch, ck::StreamContinuation<State> out) -> ck::Task<void> {
            auto updates = watch->updates();
            for (;;) {
                std::optional<State> state = co_await updates.next();
                if (!state) co_return;
                if (out.yield(std::move(*state)).kind == ck::YieldResult<State>::Kind::terminated) co_return;
            }
        }(watch_, continuation),
        {.name = "inference-models-states"});
    // Without this the follower would stay suspended after its reader has gone, until the next
    // state came.
    continuation.setOnTermination([follower](ck::StreamTermination) { follower.cancel(); });
    return std::move(stream);
}

// The strong reference is taken at the call itself and then lives in waitOn's frame, so the
// repository lasts as long as the wait.
ck::Task<void> RemoteInferenceModelsRepository::waitUntilInstalled() { return waitOn(shared_from_this()); }

ck::Task<void> RemoteInferenceModelsRepository::waitOn(Self self) {
    co_await ck::on(self->executor_);
    // This and the installed check come before begin, so these early exits need no matching end.
    if (!self->manifest_) throw Failure(Failure::Kind::versionUnavailable);
    if (self->watch_->value().kind == State::Kind::installed) co_return;
    std::weak_ptr<RemoteInferenceModelsRepository> weak = self;
    // The repository owns the watchdog, so a strong capture would form a cycle. The callback
    // starts on the watchdog's executor and must hop to the repository's before it touches the
    // state.
    self->watchdog_->begin([weak](State::WaitReason reason) -> ck::Task<void> {
        auto repository = weak.lock();
        if (!repository) co_return;
        co_await ck::on(repository->executor_);
        repository->markWaiting(reason);
    });
    // Spawned rather than awaited, since the wait ends on a state and not with this one
    // reconciliation.
    ck::spawn(self->executor_, run(self, Trigger::call), {.name = "inference-models-call"});
    auto updates = self->watch_->updates();
    for (;;) {
        // A failed state does not end the wait, because a later retry can still install the
        // bundle. Both ways out of the loop call end once, which keeps the watchdog's count
        // paired.
        std::optional<State> state = co_await updates.next();
        if (!state) break;
        if (state->kind == State::Kind::installed) {
            self->watchdog_->end();
            co_return;
        }
    }
    self->watchdog_->end();
    throw ck::CancellationError();
}

ck::Task<void> RemoteInferenceModelsRepository::retry() {
    auto self = shared_from_this();
    co_await ck::on(self->executor_);
    // Read before run, because reconciling replaces the failed or waiting state. A retry while
    // downloading sends no event.
    const State state = self->watch_->value();
    if (state.kind == State::Kind::failed) {
        self->telemetry_.track(InferenceModelsAnalytics::InferenceModelsRetry{self->telemetry_.version, "fail"});
    } else if (state.kind == State::Kind::waiting) {
        self->telemetry_.track(InferenceModelsAnalytics::InferenceModelsRetry{self->telemetry_.version, "wait"});
    }
    // Gives the new attempt a full stall time; otherwise the next tick could report a stall from
    // the old one.
    self->watchdog_->noteProgress();
    co_await run(self, Trigger::retry);
}

ck::Task<void> RemoteInferenceModelsRepository::activate() {
    auto self = shared_from_this();
    co_await ck::on(self->executor_);
    const bool again = std::exchange(self->hasActivated_, true);
    // Set before run, since reconcile defers missing downloads while this is false.
    self->isActive_ = true;
    co_await run(self, again ? Trigger::foreground : Trigger::launch);
}

ck::Task<void> RemoteInferenceModelsRepository::deactivate() {
    auto self = shared_from_this();
    co_await ck::on(self->executor_);
    // Only holds back new downloads; transfers already in flight are not cancelled here.
    self->isActive_ = false;
}

ck::Task<void> RemoteInferenceModelsRepository::stop() {
    auto self = shared_from_this();
    co_await ck::on(self->executor_);
    // From here on reconcile returns at once, so a later trigger neither opens a session nor
    // starts a download.
    self->isStopped_ = true;
    self->isActive_ = false;
}

// Reconciliation ------------------------------------------------------------

ck::Task<void> RemoteInferenceModelsRepository::run(Self self, Trigger trigger) {
    co_await ck::on(self->executor_);
    // One reconciliation runs at a time. A trigger that finds it running is left for another
    // round: if foreground, retry and call arrive in turn, retry is what remains.
    if (!self->reconciliation_.valid()) {
        self->reconciliation_ = ck::spawn(self->executor_, reconcileLoop(self, trigger), {.name = "inference-models"});
    } else if (self->pendingTrigger_ != Trigger::retry) {
        // The later trigger wins, but a pending retry is never replaced.
        self->pendingTrigger_ = trigger;
    }
    // Copied, because the loop clears the member before it finishes while callers still wait on
    // the handle.
    const auto running = self->reconciliation_;
    try {
        // Callers whose trigger was left pending also return only after the loop has worked it
        // off.
        co_await running.value();
    } catch (const ck::CancellationError&) {
    }
}

ck::Task<void> RemoteInferenceModelsRepository::reconcileLoop(Self self, Trigger trigger) {
    co_await ck::on(self->executor_);
    for (;;) {
        self->reconcile(trigger);
        if (!self->pendingTrigger_) break;
        trigger = *std::exchange(self->pendingTrigger_, std::nullopt);
    }
    // Nothing suspends between the pending check and this line, so on the serial executor a
    // trigger is either seen by the loop or finds no valid handle and starts a new one.
    self->reconciliation_ = {};
}

platform::DownloadSession& RemoteInferenceModelsRepository::ensureSession() {
    // Created on first need, so an installed bundle opens no session. It could not be done in the
    // constructor, where weak_from_this is still empty. After a failure session_ stays null and
    // the next reconciliation tries again.
    if (!session_) {
        auto delegate = std::make_shared<Delegate>(weak_from_this());
        session_ = makeSession_ ? makeSession_(delegate, executor_, downloadsFolder(storage_)) : nullptr;
        if (!session_) throw std::runtime_error("no download service");
    }
    return *session_;
}

void RemoteInferenceModelsRepository::reconcile(Trigger trigger) {
    // The network sessions may be gone already.
    if (isStopped_) return;
    const State state = watch_->value();
    if (state.kind == State::Kind::failed) {
        if (trigger != Trigger::retry) return;
        // Leaving the failed state first matters: fail ignores a reason equal to the current one,
        // so the same failure after a retry would otherwise go unreported.
        setState(State::downloading(bundleFraction()));
    } else if (state.kind == State::Kind::installed) {
        return;
    }
    if (!manifest_) {
        fail(Reason::versionUnavailable(), std::nullopt);
        return;
    }
    const std::string& version = manifest_->version;
    // The disk is asked again, since the folder may have appeared after construction. No
    // completion event is sent, as no download ended here.
    if (auto folder = storage_.installedBundle(version)) {
        // The folder is set before the state, so whoever reacts to installed already finds it.
        installedFolder_->setValue(*folder);
        logger().info([&] { return "Inference models available at " + folder->filename().string(); });
        setState(State::installed());
        return;
    }

    std::vector<platform::DownloadTask> tasks;
    try {
        tasks = ensureSession().tasks();
    } catch (...) {
        fail(fileFailure(std::current_exception()), std::nullopt);
        return;
    }
    // The session calls above ran other code, so the state is read once more before downloads are
    // planned.
    if (watch_->value().kind == State::Kind::installed) return;

    const std::set<std::string> staged = storage_.stagedFileNames(version);
    std::set<std::string> inFlight;
    const std::string prefix = version + "/";
    for (const auto& task : tasks) {
        // A completed task is neither resumed nor cancelled. Its file counts by the staging folder
        // alone, so if it is not there it is fetched again.
        if (task.state == platform::DownloadTaskState::completed) continue;
        // The description links a task to its file as "<version>/<name>". With version v2,
        // "v2/a.bundle" finds the entry a.bundle, while "v1/a.bundle" finds none and is cancelled.
        const auto* entry = task.taskDescription.starts_with(prefix)
                                ? manifest_->file(std::string_view(task.taskDescription).substr(prefix.size()))
                                : nullptr;
        // One task per unstaged file is kept. A second task for the same file, or one for a staged
        // file, is cancelled.
        if (entry && !staged.contains(entry->name) && !inFlight.contains(entry->name)) {
            inFlight.insert(entry->name);
            receivedBytes_[entry->name] = task.countOfBytesReceived;
            session_->resume(task.identifier);
        } else {
            session_->cancel(task.identifier);
        }
    }

    std::vector<const InferenceModelsManifest::File*> missing;
    // Each file is now staged, in flight or missing. With a staged, b in flight and c neither,
    // only c is downloaded.
    for (const auto& entry : manifest_->files) {
        if (staged.contains(entry.name)) {
            receivedBytes_[entry.name] = entry.bytes;
        } else if (!inFlight.contains(entry.name)) {
            missing.push_back(&entry);
        }
    }

    if (!missing.empty()) {
        // While inactive, resumed transfers go on but none is added. The next activate reconciles
        // again and starts them.
        if (!isActive_) {
            logger().info([&] {
                return "Inference models: " + std::to_string(missing.size()) + " downloads deferred until the app is active";
            });
            publishProgress();
            return;
        }
        std::int64_t total = 0;
        for (const auto* entry : missing) {
            startDownload(*entry);
            total += entry->bytes;
        }
        watchdog_->noteProgress();
        // The first start is kept while the bytes add up, so the completion event spans every
        // batch, including those begun by a retry.
        if (!downloadStart_) downloadStart_ = clock_->now();
        downloadBytes_ += total;
        logger().info([&] {
            return "Inference models: " + std::to_string(missing.size()) + " files (" + std::to_string(total) +
                   " bytes) to download, trigger=" + toString(trigger);
        });
        telemetry_.track(InferenceModelsAnalytics::InferenceModelsDownloadStart{
            telemetry_.version, static_cast<std::int64_t>(missing.size()), total, toString(trigger)});
    } else if (inFlight.empty()) {
        // Every file is already staged, as when an earlier run ended between the last file and the
        // promotion, so only that step is left.
        finishInstall();
        return;
    }

    const State now = watch_->value();
    // If no download was started, a waiting state keeps its reason and gets a fresh fraction, so
    // coming to the foreground does not hide a stall. New downloads or a retry switch to
    // downloading.
    if (now.kind == State::Kind::waiting && missing.empty() && trigger != Trigger::retry) {
        setState(State::waiting(now.waitReason, bundleFraction()));
    } else {
        setState(State::downloading(bundleFraction()));
    }
}

// Needs a manifest and an open session; reconcile ensures both before it calls this.
void RemoteInferenceModelsRepository::startDownload(const InferenceModelsManifest::File& entry) {
    const std::string& version = manifest_->version;
    // Names and the version are checked plain file names, so they need no escaping.
    const auto task = session_->createTask(baseURL_ + version + "/" + entry.name, version + "/" + entry.name, entry.bytes);
    // Drops the count of an earlier attempt, so the fraction does not include bytes that must be
    // fetched again.
    receivedBytes_[entry.name] = 0;
    session_->resume(task.identifier);
}

void RemoteInferenceModelsRepository::publishProgress() {
    const State state = watch_->value();
    // Bytes end a waiting state but not a failed one: if another file failed, the remaining
    // transfers still update their counts while the failure stays visible.
    if (state.kind == State::Kind::failed || state.kind == State::Kind::installed) return;
    setState(State::downloading(bundleFraction()));
}

void RemoteInferenceModelsRepository::fail(Reason reason, std::optional<std::string> file) {
    const State state = watch_->value();
    // The file is not compared. Two files answered with 404 in a row give equal reasons and one
    // report, whereas hash mismatches carry the file name and are told apart.
    if (state.kind == State::Kind::failed && state.failReason == reason) return;
    setState(State::failed(reason, bundleFraction()));
    telemetry_.failed(reason, file);
}

void RemoteInferenceModelsRepository::finishInstall() {
    try {
        // Callers come here only once every manifest file is staged; promote then checks the set
        // as a whole.
        const fs::path folder = storage_.promote(manifest_->version);
        didInstall(folder, true);
    } catch (const InferenceModelsStorage::HashMismatch& mismatch) {
        logger().error([&] {
            return "Inference models digest mismatch: expected " + fernhollowlogger::untrusted(mismatch.expected) + ", got " + fernhollowlogger::untrusted(mismatch.actual);
        });
        // The staging folder is gone after a mismatch, so the counts must go too; the failed state
        // then shows 0 and a retry downloads every file.
        receivedBytes_.clear();
        fail(Reason::packMismatch(), std::nullopt);
    } catch (...) {
        // Other errors keep the counts, so the fraction still shows the files received.
        fail(fileFailure(std::current_exception()), std::nullopt);
    }
}

void RemoteInferenceModelsRepository::didInstall(const fs::path& folder, bool downloaded) {
    // Set ahead of the installed state, as in reconcile. When all files were staged before this
    // run there is no start instant, and completion is sent without a duration and with 0 bytes.
    installedFolder_->setValue(folder);
    logger().info([&] { return "Inference models available at " + folder.filename().string(); });
    // No background relaunch delivers events on this system.
    if (downloaded) telemetry_.completed(downloadStart_, downloadBytes_, false);
    setState(State::installed());
}

void RemoteInferenceModelsRepository::markWaiting(State::WaitReason reason) {
    const State state = watch_->value();
    // The reason was found on another executor, so the state may have moved on meanwhile. Only a
    // download still running may become waiting; a late reason must not replace a failure or an
    // installed bundle.
    if (state.kind != State::Kind::downloading) return;
    const double fraction = bundleFraction();
    setState(State::waiting(reason, fraction));
    logger().info([&] { return std::string("Inference models waiting: ") + toString(reason); });
    telemetry_.track(InferenceModelsAnalytics::InferenceModelsWait{telemetry_.version, toString(reason), fraction});
}

// Download events -------------------------------------------------------------

std::optional<std::string> RemoteInferenceModelsRepository::fileName(const platform::DownloadTask& task) const {
    if (!manifest_) return std::nullopt;
    const std::string prefix = manifest_->version + "/";
    if (!task.taskDescription.starts_with(prefix)) return std::nullopt;
    // The name is not checked against the manifest here; didFinishDownloading looks it up before
    // it uses the file.
    return task.taskDescription.substr(prefix.size());
}

void RemoteInferenceModelsRepository::didWrite(const platform::DownloadTask& task, std::int64_t totalBytesWritten) {
    const auto name = fileName(task);
    if (!name) return;
    // The value is the task's running total, so it replaces the old count instead of being added.
    receivedBytes_[*name] = totalBytesWritten;
    watchdog_->noteProgress();
    publishProgress();
}

void RemoteInferenceModelsRepository::didFinishDownloading(const platform::DownloadTask& task, const fs::path& location) {
    const auto name = fileName(task);
    if (!name) return;
    const auto* entry = manifest_->file(*name);
    if (!entry) return;
    const int status = task.response ? task.response->statusCode : 0;
    // 206 is the answer to a resumed range request. A task without a response has status 0 and
    // fails as an HTTP error.
    if (status != 200 && status != 206) {
        receivedBytes_[*name] = 0;
        fail(Reason::httpStatus(status), *name);
        return;
    }
    bool verified = false;
    try {
        // A thrown error means the file could not be handled, while false means its content is
        // wrong; the two lead to different fail reasons.
        verified = storage_.stage(location, *entry, manifest_->version);
    } catch (...) {
        fail(fileFailure(std::current_exception()), *name);
        return;
    }
    if (!verified) {
        // The rejected bytes no longer count as progress. No new download starts here; the file is
        // fetched again after a retry.
        receivedBytes_[*name] = 0;
        fail(Reason::fileHashMismatch(*name), *name);
        return;
    }
    logger().info([&] { return "Inference model " + fernhollowlogger::untrusted(*name) + " verified"; });
    receivedBytes_[*name] = entry->bytes;
    watchdog_->noteProgress();
    // Completeness is judged by the staging folder and not by the byte counts, which can reach the
    // full size before a file is verified. The first file not staged ends the check.
    const auto staged = storage_.stagedFileNames(manifest_->version);
    for (const auto& file : manifest_->files) {
        if (!staged.contains(file.name)) {
            publishProgress();
            return;
        }
    }
    finishInstall();
}

void RemoteInferenceModelsRepository::didComplete(const platform::DownloadTask& task, std::exception_ptr error) {
    // Success needs nothing here, since didFinishDownloading has already handled the file.
    if (!error) return;
    const auto name = fileName(task);
    if (!name) return;
    // Reconcile itself cancels surplus tasks, so a cancellation is logged and does not become a
    // failure.
    if (isCancellation(error)) {
        logger().info([&] { return "Inference model " + fernhollowlogger::untrusted(*name) + " download cancelled"; });
        return;
    }
    // A network error is only logged and the state stays. If no progress follows, the watchdog
    // turns it into waiting while someone waits. A storage error fails at once.
    if (!platform::isStorageError(error)) {
        logger().error([&] { return "Inference model " + fernhollowlogger::untrusted(*name) + " download failed: " + fernhollowlogger::describeException(error); });
        return;
    }
    fail(Reason::storage(fernhollowlogger::describeException(error)), *name);
}

}  // namespace lumora::core
