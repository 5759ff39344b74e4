/*
 * Takes the model repository through download, verification, installation, failure, retry and
 * stalling without a network. An in-memory session plays the download service, and the tests feed
 * it bytes, statuses and errors. All work runs on a manual executor, so nothing moves until the
 * fixture settles it, and time passes only when the test clock is advanced. Outcomes are read from
 * the published state, the session's calls, the analytics lines, the log and the reports.
 */
#include "Core/Models/RemoteInferenceModelsRepository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "Analytics/testing/RecordedReports.h"
#include "BackgroundDownload/InMemoryDownloadSession.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Models/ModelBundleDigest.h"
#include "Core/tests/InferenceModelsTestSupport.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "HTTP/URLError.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = InferenceModelsState;
using Reason = InferenceModelsState::FailReason;
using Repository = RemoteInferenceModelsRepository;
using Event = InferenceModelsAnalytics;
using std::chrono::seconds;

using testing::digestOf;
using testing::manifestOf;

// Each case as one line, the bundle version written "V".
class RecordedAnalytics final : public InferenceModelsAnalyticsProtocol {
public:
    explicit RecordedAnalytics(std::string version) : version_(std::move(version)) {}

    void track(const InferenceModelsAnalytics& event) override {
        // std::visit needs an overload for each alternative, so a new kind of event does not
        // compile until it has a line here. Absent optional values are written "-", which keeps
        // the number of fields fixed.
        struct Text {
            std::string operator()(const Event::InferenceModelsDownloadStart& e) const {
                return "start " + e.version + " " + std::to_string(e.missingFiles) + " " +
                       std::to_string(e.missingBytes) + " " + e.trigger;
            }
            std::string operator()(const Event::InferenceModelsDownloadComplete& e) const {
                return "complete " + e.version + " " + (e.durationMs ? std::to_string(*e.durationMs) : "-") + " " +
                       std::to_string(e.bytes) + (e.completedInBackground ? " background" : "");
            }
            std::string operator()(const Event::InferenceModelsDownloadFail& e) const {
                return "fail " + e.version + " " + e.file.value_or("-") + " " + e.reason + " " +
                       (e.httpStatus ? std::to_string(*e.httpStatus) : "-") + " " + e.host;
            }
            std::string operator()(const Event::InferenceModelsWait& e) const {
                return "wait " + e.version + " " + e.reason + " " + std::to_string(e.fraction);
            }
            std::string operator()(const Event::InferenceModelsRetry& e) const {
                return "retry " + e.version + " " + e.from;
            }
        };
        std::string line = std::visit(Text{}, event.event);
        // Finding an empty text succeeds at position 0 and would put a "V" in front of the line,
        // hence the check for an empty version. Only the first occurrence is replaced, which is
        // enough as the version is written once per line.
        if (const auto at = line.find(version_); !version_.empty() && at != std::string::npos) {
            line.replace(at, version_.size(), "V");
        }
        std::lock_guard lock(mutex_);
        events_.push_back(line);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        // Hands over the lines and leaves the list empty, so each check sees only the events since
        // the last one.
        return std::exchange(events_, {});
    }

private:
    const std::string version_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

std::string whatOf(const std::exception& error) { return error.what(); }

class RepositoryTest : public ::testing::Test {
public:
    void SetUp() override {
        // Process ID and test name keep tests that run at the same time in folders of their own.
        // Anything left there by an earlier run is removed before use.
        root = fs::temp_directory_path() / ("inference-repo-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        storage.container = root / "InferenceModels";
    }
    void TearDown() override {
        // The order matters: the repository goes first, then the work still queued runs out, and
        // only then is the folder deleted. Otherwise a late job could find its files gone or write
        // new ones.
        repository.reset();
        settle();
        fs::remove_all(root);
    }

    // Absent arguments stand for the fixture's own manifest and version. They are separate so that
    // a test can ask for a version its manifest does not have.
    void make(std::optional<InferenceModelsManifest> given = std::nullopt, std::optional<std::string> version = {}) {
        if (!given) given = manifest;
        if (!version) version = manifest.version;
        repository = Repository::make({.version = version,
                                       .manifest = given,
                                       .baseURL = "https://models.example.test/packs",
                                       .storage = storage,
                                       .makeSession =
                                           [this](std::shared_ptr<platform::DownloadDelegate> delegate,
                                                  std::shared_ptr<ck::Executor> executor, const fs::path& folder) {
                                               // Runs when the repository asks for its session, not
                                               // when the repository is made. Until then the
                                               // session pointer is null, which one test uses to
                                               // show that no download service was created.
                                               downloadsFolder = folder;
                                               session = platform::InMemoryDownloadSession::make(
                                                   std::move(delegate), std::move(executor), root / "scratch");
                                               // Leftover tasks are placed in the session before it
                                               // is handed over, as a system download service would
                                               // still hold them after a relaunch.
                                               for (const auto& [description, bytes] : restored) {
                                                   session->restore(description, bytes);
                                               }
                                               return session;
                                           },
                                       .analytics = analytics,
                                       .makePathMonitor = [this] { return path; },
                                       .clock = clock,
                                       .executor = executor,
                                       .watchdogExecutor = executor});
    }
    void settle() {
        // A job may queue another, so this repeats until a run finds nothing to do.
        while (executor->runUntilIdle() > 0) {
        }
    }
    template <class T>
    ck::TaskHandle<T> start(ck::Task<T> task) {
        // Settling means the task has gone as far as it can when this returns, not that it is
        // done: a wait for the installation stays suspended until the files arrive. Tests that
        // need several tasks queued together spawn them directly instead.
        auto handle = ck::spawn(executor, std::move(task), {.clock = clock});
        settle();
        return handle;
    }
    // A download is identified by version and file name, which lets the repository tell its own
    // tasks from those of another version. The same text ends the download URL.
    std::string task(const std::string& name) const { return manifest.version + "/" + name; }
    void finish(const std::string& name, int status = 200) {
        // Sends the right bytes for the file, so the digest matches; a status outside the accepted
        // ones makes it a failure all the same.
        session->finish(task(name), status, contents.at(name));
        settle();
    }
    State state() const { return repository->states()->value(); }
    std::vector<std::string> modelLines() {
        std::vector<std::string> lines;
        for (const auto& line : log->lines()) {
            // 17 is the length of the prefix "InferenceModels: ", which is cut off so that the
            // expected lines hold only the message.
            if (line.starts_with("InferenceModels: ")) lines.push_back(line.substr(17));
        }
        return lines;
    }
    void stage(const std::string& name) {
        // The source lies outside the container and is passed to the storage like a finished
        // download, so the file counts as staged by an earlier run.
        const fs::path file = root / (name + ".tmp");
        fs::create_directories(root);
        std::ofstream(file, std::ios::binary) << contents.at(name);
        ASSERT_TRUE(storage.stage(file, *manifest.file(name), manifest.version));
    }

    // The sizes make progress easy to follow: of 400 bytes in all, a.bundle is 0.75 and b.bundle
    // 0.25. The manifest is built from these contents and the analytics from the manifest's
    // version, so the three must stay in this order.
    std::map<std::string, std::string> contents{{"a.bundle", std::string(300, 'a')}, {"b.bundle", std::string(100, 'b')}};
    InferenceModelsManifest manifest = manifestOf({{"a.bundle", contents["a.bundle"]}, {"b.bundle", contents["b.bundle"]}});
    std::shared_ptr<fernhollowlogger::testing::CapturingLog> log = fernhollowlogger::testing::CapturingLog::install();
    analytics::testing::ScopedRecordedReports reports;
    fs::path root;
    InferenceModelsStorage storage;
    std::shared_ptr<ck::ManualExecutor> executor = std::make_shared<ck::ManualExecutor>("inference-models");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::shared_ptr<RecordedAnalytics> analytics = std::make_shared<RecordedAnalytics>(manifest.version);
    std::shared_ptr<platform::InMemoryNetworkPathMonitor> path = std::make_shared<platform::InMemoryNetworkPathMonitor>();
    std::vector<std::pair<std::string, std::int64_t>> restored;
    std::shared_ptr<platform::InMemoryDownloadSession> session;
    fs::path downloadsFolder;
    std::shared_ptr<Repository> repository;
};

TEST_F(RepositoryTest, ActivationDownloadsVerifiesAndInstallsTheBundle) {
    make();
    EXPECT_EQ(state(), State::downloading(0));
    start(repository->activate());
    EXPECT_EQ(downloadsFolder, storage.container / ".downloads");
    EXPECT_THAT(session->takeCalls(), ElementsAre("create " + task("a.bundle"), "resume " + task("a.bundle"),
                                                  "create " + task("b.bundle"), "resume " + task("b.bundle")));
    EXPECT_EQ(session->tasks()[0].url, "https://models.example.test/packs/" + task("a.bundle"));
    EXPECT_EQ(session->tasks()[0].countOfBytesExpectedToReceive, 300);
    EXPECT_THAT(analytics->take(), ElementsAre("start V 2 400 launch"));

    // 200 of 400 bytes give 0.5. The rest of a.bundle brings 300, or 0.75.
    session->write(task("a.bundle"), 200);
    settle();
    EXPECT_EQ(state(), State::downloading(0.5));
    clock->advance(seconds(3));
    finish("a.bundle");
    EXPECT_EQ(state(), State::downloading(0.75));
    // A verified file is not yet an installed bundle; the folder is published only when all files
    // are in place.
    EXPECT_FALSE(repository->installedFolder()->value());
    // Status 206, the answer to a resumed transfer, is accepted like 200.
    finish("b.bundle", 206);
    EXPECT_EQ(state(), State::installed());
    EXPECT_EQ(repository->installedFolder()->value(), storage.bundleFolder(manifest.version));
    // 3000 ms is the 3 s advanced since the start event, and 400 the bytes of both files.
    EXPECT_THAT(analytics->take(),
                ElementsAre("complete V 3000 400"));
    EXPECT_THAT(modelLines(), ElementsAre("Inference models: 2 files (400 bytes) to download, trigger=launch",
                                          "Inference model a.bundle verified", "Inference model b.bundle verified",
                                          "Inference models available at bundles_" + manifest.version));

    // Installed: a later activation does nothing.
    start(repository->activate());
    EXPECT_THAT(session->takeCalls(), IsEmpty());
}

TEST_F(RepositoryTest, TasksFromAnEarlierRunAreResumedOrCancelled) {
    stage("b.bundle");
    // In order: no description, another version, the wanted file, a second task for the same file,
    // a file the manifest does not list, and a file already staged. Only the third is of use and
    // is resumed; the others are cancelled.
    restored = {{"", 5},
                {"0123/a.bundle", 10},
                {task("a.bundle"), 150},
                {task("a.bundle"), 20},
                {task("c.bundle"), 1},
                {task("b.bundle"), 100}};
    make();
    EXPECT_EQ(state(), State::downloading(0.25)) << "the staged file counts at construction";
    start(repository->activate());
    EXPECT_THAT(session->takeCalls(), ElementsAre("cancel ", "cancel 0123/a.bundle", "resume " + task("a.bundle"),
                                                  "cancel " + task("a.bundle"), "cancel " + task("c.bundle"),
                                                  "cancel " + task("b.bundle")));
    // 100 staged bytes and 150 restored ones are 250 of 400, or 0.625, published with two decimals
    // as 0.62.
    EXPECT_EQ(state(), State::downloading(0.62));
    EXPECT_THAT(analytics->take(), IsEmpty()) << "nothing was missing";
    EXPECT_THAT(modelLines(), ElementsAre("Inference model a.bundle download cancelled",
                                          "Inference model c.bundle download cancelled",
                                          "Inference model b.bundle download cancelled"))
        << "cancellations of other versions and of no description are not ours to log";
    // The staged b.bundle needs no transfer, so this one file completes the bundle.
    finish("a.bundle");
    EXPECT_EQ(state(), State::installed());
}

TEST_F(RepositoryTest, FinishedFilesAndTransferErrorsFailAsTheirCause) {
    struct Case {
        const char* name;
        // The outcomes receive the fixture as an argument, as the table's lambdas capture nothing.
        std::function<void(RepositoryTest&)> outcome;
        std::optional<State> state;  // none: still downloading, unchanged
        std::string line;
    };
    const std::vector<Case> cases = {
        {"not found", [](RepositoryTest& t) { t.finish("a.bundle", 404); }, State::failed(Reason::httpStatus(404), 0),
         "Inference models failed: http file=a.bundle"},
        {"not modified", [](RepositoryTest& t) { t.finish("a.bundle", 304); },
         State::failed(Reason::httpStatus(304), 0), "Inference models failed: http file=a.bundle"},
        {"wrong body",
         [](RepositoryTest& t) {
             // The body has the expected length of 300 bytes, so only the digest can give it away.
             t.session->finish(t.task("a.bundle"), 200, std::string(300, 'x'));
             t.settle();
         },
         State::failed(Reason::fileHashMismatch("a.bundle"), 0), "Inference models failed: hash file=a.bundle"},
        {"disk full, nested",
         [](RepositoryTest& t) {
             // Builds a URL error with the full disk nested inside. The repository has to look
             // through the nesting to call it a storage failure, while the text it keeps is that
             // of the outer error.
             try {
                 try {
                     throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
                 } catch (...) {
                     std::throw_with_nested(http::URLError(http::URLError::Code::unknown, "write"));
                 }
             } catch (...) {
                 t.session->fail(t.task("a.bundle"), std::current_exception());
             }
             t.settle();
         },
         State::failed(Reason::storage(whatOf(http::URLError(http::URLError::Code::unknown, "write"))), 0),
         "Inference models failed: storage file=a.bundle"},
        {"network error",
         [](RepositoryTest& t) {
             // A timeout is logged but is no failure: the state stays at downloading, unlike after
             // an HTTP status or a bad digest.
             t.session->fail(t.task("a.bundle"),
                             std::make_exception_ptr(http::URLError(http::URLError::Code::timedOut, "timed out")));
             t.settle();
         },
         std::nullopt,
         "Inference model a.bundle download failed: " +
             whatOf(http::URLError(http::URLError::Code::timedOut, "timed out"))},
        {"another version's event",
         [](RepositoryTest& t) {
             // The 404 belongs to a version that is not ours, so neither the state nor the log may
             // change.
             t.session->restore("0123/a.bundle", 0);
             t.session->finish("0123/a.bundle", 404, "");
             t.settle();
         },
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets an empty folder and a new repository by running the fixture's own steps.
        // The members set up by initializers, such as log, reports and analytics, live on and
        // collect over all rows.
        TearDown();
        SetUp();
        make();
        start(repository->activate());
        log->entries();
        // The log holds lines of earlier rows, so a silent row is checked by the number of lines
        // staying the same, and the others by the last line alone.
        const auto before = log->lines().size();
        c.outcome(*this);
        EXPECT_EQ(state(), c.state.value_or(State::downloading(0)));
        const auto lines = modelLines();
        if (c.line.empty()) {
            EXPECT_EQ(log->lines().size(), before);
        } else {
            EXPECT_EQ(lines.back(), c.line);
        }
    }
    // The report of the last failure of the table's kind.
    EXPECT_THAT(reports.lines(),
                ::testing::Contains("InferenceModelsDownload 404 {file=a.bundle, host=models.example.test, "
                                    "http_status=404, reason=http}"));
}

TEST_F(RepositoryTest, AFailureStaysUntilARetryWhichNoLaterTriggerReplaces) {
    make();
    start(repository->activate());
    finish("a.bundle", 500);
    ASSERT_EQ(state(), State::failed(Reason::httpStatus(500), 0));
    finish("b.bundle", 500);  // the same reason again: not reported twice
    EXPECT_EQ(reports.lines().size(), 1u);
    session->takeCalls();
    analytics->take();

    // Three triggers before the first reconciliation runs: call, then retry, then foreground.
    auto call = ck::spawn(executor, repository->waitUntilInstalled(), {.clock = clock});
    auto retry = ck::spawn(executor, repository->retry(), {.clock = clock});
    auto foreground = ck::spawn(executor, repository->activate(), {.clock = clock});
    settle();
    EXPECT_TRUE(retry.isDone());
    EXPECT_TRUE(foreground.isDone());
    // One set of downloads for three triggers: the requests are merged, not carried out one by
    // one.
    EXPECT_THAT(session->takeCalls(), ElementsAre("create " + task("a.bundle"), "resume " + task("a.bundle"),
                                                  "create " + task("b.bundle"), "resume " + task("b.bundle")));
    // The start event says "retry" although the foreground trigger came later. "fail" is the state
    // the retry left.
    EXPECT_THAT(analytics->take(), ElementsAre("retry V fail", "start V 2 400 retry"));
    EXPECT_FALSE(call.isDone()) << "the wait goes on through the failure";
    finish("a.bundle");
    finish("b.bundle");
    EXPECT_TRUE(call.isDone());
    EXPECT_NO_THROW(call.result());
}

TEST_F(RepositoryTest, MissingFilesWaitForAnActiveApplication) {
    stage("a.bundle");
    make();
    auto waiting = start(repository->waitUntilInstalled());
    // Waiting alone has the session made, to look for earlier tasks, but creates no download while
    // the application is not active.
    EXPECT_THAT(session->calls(), IsEmpty());
    EXPECT_THAT(modelLines(), ElementsAre("Inference models: 1 downloads deferred until the app is active"));
    EXPECT_EQ(state(), State::downloading(0.75));
    start(repository->activate());
    // Deactivation must not disturb a transfer under way; the calls below contain no cancel.
    start(repository->deactivate());
    EXPECT_THAT(session->takeCalls(), ElementsAre("create " + task("b.bundle"), "resume " + task("b.bundle")));
    finish("b.bundle");
    EXPECT_TRUE(waiting.isDone());
}

TEST_F(RepositoryTest, AfterStopNoTriggerStartsADownload) {
    make();
    // Stopped before it ever needed a session, the repository must not make one for a later
    // trigger.
    start(repository->stop());
    start(repository->activate());
    start(repository->retry());
    EXPECT_FALSE(session) << "a download service was made after the stop";

    // With transfers running: a failed one's retry starts nothing either.
    make();
    start(repository->activate());
    session->takeCalls();
    start(repository->stop());
    // The failure arrives after the stop, as a transfer already running may still report. Neither
    // the retry nor the activation that follows may replace it.
    session->finish(task("a.bundle"), 500, "");
    settle();
    start(repository->retry());
    start(repository->activate());
    EXPECT_THAT(session->takeCalls(), IsEmpty());
}

TEST_F(RepositoryTest, AnInstalledOrFullyStagedBundleNeedsNoDownload) {
    stage("a.bundle");
    stage("b.bundle");
    make();
    start(repository->activate());
    EXPECT_THAT(session->calls(), IsEmpty());
    EXPECT_EQ(state(), State::installed());
    // Nothing was transferred, so the bytes are 0, and without a start there is no duration to
    // give.
    EXPECT_THAT(analytics->take(), ElementsAre("complete V - 0"));

    // Found at construction: published at once, nothing sent.
    repository.reset();
    make();
    EXPECT_EQ(state(), State::installed());
    EXPECT_EQ(repository->installedFolder()->value(), storage.bundleFolder(manifest.version));
    EXPECT_TRUE(start(repository->waitUntilInstalled()).isDone());
    EXPECT_THAT(analytics->take(), IsEmpty());
}

TEST_F(RepositoryTest, ABundleThatDoesNotMatchItsVersionStartsOverOnRetry) {
    make();
    start(repository->activate());
    finish("a.bundle");
    // Both listed files pass their own checks, but the extra one is part of what is hashed for the
    // bundle, so the combined digest no longer equals the version.
    std::ofstream(storage.stagingFolder(manifest.version) / "stray.bundle") << "x";
    finish("b.bundle");
    EXPECT_EQ(state(), State::failed(Reason::packMismatch(), 0)) << "progress is cleared";
    EXPECT_THAT(modelLines(), ::testing::Contains(::testing::StartsWith("Inference models digest mismatch: expected ")));
    session->takeCalls();
    start(repository->retry());
    // Both files are requested again, a.bundle included: after a mismatch nothing staged is kept,
    // as no single file can be blamed.
    EXPECT_THAT(session->takeCalls(), ElementsAre("create " + task("a.bundle"), "resume " + task("a.bundle"),
                                                  "create " + task("b.bundle"), "resume " + task("b.bundle")));
}

TEST_F(RepositoryTest, WithoutAValidManifestNothingIsWaitedFor) {
    auto forged = manifest;
    // The version is derived from the files' digests, so changing one digest makes the manifest
    // contradict its own version. The second pair has a sound manifest, but another version is
    // asked for.
    forged.files[0].sha256 = digestOf("something else");
    for (auto [given, version] : std::vector<std::pair<std::optional<InferenceModelsManifest>, std::string>>{
             {forged, manifest.version}, {manifest, "other"}}) {
        TearDown();
        SetUp();
        make(given, version);
        auto waiting = start(repository->waitUntilInstalled());
        ASSERT_TRUE(waiting.isDone());
        // The wait must end with an error at once; with no files to fetch, it could otherwise
        // never finish.
        EXPECT_THROW(waiting.result(), Repository::Failure);
        EXPECT_EQ(clock->pendingTimers(), 0u) << "no watchdog";
        start(repository->activate());
        EXPECT_EQ(state(), State::failed(Reason::versionUnavailable(), 0));
        EXPECT_THAT(analytics->take(), ElementsAre("fail V - version - models.example.test"))
            << "the given manifest's version, valid or not";
    }
}

TEST_F(RepositoryTest, ACancelledWaitThrowsCancellation) {
    make();
    auto waiting = start(repository->waitUntilInstalled());
    waiting.cancel();
    settle();
    ASSERT_TRUE(waiting.isDone());
    // Cancelling is told apart from a failed installation by the type of the error.
    EXPECT_THROW(waiting.result(), ck::CancellationError);
    EXPECT_EQ(clock->pendingTimers(), 0u) << "the watchdog stopped with its last waiter";
}

TEST_F(RepositoryTest, TheWatchdogTellsOfflineFromStalledAndWarnsOnceAWaitingPeriod) {
    make();
    start(repository->activate());
    auto waiting = start(repository->waitUntilInstalled());
    path->setSatisfied(false);
    // Five ticks are 25 s, so a tick is 5 s. The sixth, at 30 s, turns downloading into waiting.
    for (int tick = 0; tick < 5; ++tick) {
        clock->advance(InferenceModelsWatchdog::kTickInterval);
        settle();
    }
    EXPECT_EQ(state(), State::downloading(0)) << "25 s without progress";
    clock->advance(InferenceModelsWatchdog::kTickInterval);
    settle();
    EXPECT_EQ(state(), State::waiting(State::WaitReason::offline, 0));
    // Discards the events so far, so that the last check sees only the stall.
    analytics->take();

    // 60 ticks are 300 s, well over twice the 2 minutes after which a warning is due, yet one
    // report is expected for the whole period.
    for (int tick = 0; tick < 60; ++tick) {
        clock->advance(InferenceModelsWatchdog::kTickInterval);
        settle();
    }
    EXPECT_THAT(reports.lines(), ElementsAre("Inference models waiting (offline) for over 2 minutes at 0%"));

    // Progress ends the waiting; a stall on a working network is told as such.
    path->setSatisfied(true);
    // 299 of 400 bytes are 0.7475. The expected 0.74 shows that progress is cut to two decimals,
    // not rounded to the nearest, which would give 0.75.
    session->write(task("a.bundle"), 299);
    settle();
    EXPECT_EQ(state(), State::downloading(0.74));
    // Another 30 s without a byte, now on a working network.
    for (int tick = 0; tick < 6; ++tick) {
        clock->advance(InferenceModelsWatchdog::kTickInterval);
        settle();
    }
    EXPECT_EQ(state(), State::waiting(State::WaitReason::stalled, 0.74));
    // std::to_string writes a floating-point number with six decimals, hence 0.740000.
    EXPECT_THAT(analytics->take(), ElementsAre("wait V stalled 0.740000"));
    // The wait would go on for as long as the bundle is missing, so it is ended here, before the
    // fixture is taken down.
    waiting.cancel();
    settle();
}

TEST_F(RepositoryTest, StateUpdatesGiveTheCurrentStateThenTheLatest) {
    make();
    auto updates = repository->stateUpdates();
    auto first = ck::runBlocking(updates.next());
    EXPECT_EQ(first, State::downloading(0));
    start(repository->activate());
    // Both writes are queued before anything runs, so the reader may see 0.25 on the way or only
    // the later 0.5.
    session->write(task("a.bundle"), 100);
    session->write(task("a.bundle"), 200);
    settle();
    State latest;
    // Skips whatever lies between, as the stream promises the latest state and not each one.
    do {
        latest = ck::runBlocking(updates.next()).value();
    } while (latest != State::downloading(0.5));
    EXPECT_EQ(latest, State::downloading(0.5));
}

TEST(InferenceModelsManifestFileTest, UnreadableOrUndecodableIsAbsent) {
    const fs::path file = fs::temp_directory_path() / ("manifest-" + std::to_string(::getpid()) + ".json");
    // No such file exists yet.
    EXPECT_FALSE(Repository::readManifest(file));
    // Valid JSON, but the version is a number and the files are missing. The temporary stream
    // closes at the end of the statement, so the text is on disk before it is read.
    std::ofstream(file) << "{\"version\": 3}";
    EXPECT_FALSE(Repository::readManifest(file));
    // Reading checks only the form. A digest of "00" could never match a file, but the manifest
    // still loads; whether it fits its version is decided later, by the repository.
    std::ofstream(file) << R"({"version": "v", "files": [{"name": "a.bundle", "bytes": 1, "sha256": "00"}]})";
    EXPECT_EQ(Repository::readManifest(file)->version, "v");
    fs::remove(file);
}

}  // namespace
}  // namespace lumora::core
