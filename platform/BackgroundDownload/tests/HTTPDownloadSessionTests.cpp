/*
 * Runs download sessions against a local model store and checks what the delegate hears, what
 * stays on disk and what a later session restores. The fixture fills the store with one bundle and
 * opens sessions on demand, so a test can drop one and open another over the same folder. Failures
 * are queued at the store before the request that should meet them. Events arrive on an executor,
 * so the tests poll with eventually until the recorder's counts are reached, and then look at what
 * it recorded.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <utility>

#include "BackgroundDownload/HTTPDownloadSession.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "HTTP/URLError.h"
#include "tests/peers/modelstore/ModelStorePeer.h"

namespace lumora::platform {
namespace {

namespace ck = lumora::concurrencykit;
namespace fs = std::filesystem;
using ck::testing::eventually;
using peers::ModelStoreFailure;

// A file that cannot be opened reads as an empty string, so a missing download shows up as a
// contents mismatch.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Records the events as the delegate sees them.
class RecordingDelegate final : public DownloadDelegate {
public:
    struct Finished {
        DownloadTask task;
        std::string contents;
    };
    void didWriteData(const DownloadTask&, std::int64_t written, std::int64_t) override {
        std::function<void()> hold;
        {
            std::lock_guard lock(mutex);
            lastWritten = written;
            // The exchange empties the hook so that it runs once. It is called after the lock is
            // released, because a hook that waits would otherwise block written() and
            // completions() in the polling test.
            hold = std::exchange(holdFirstWrite, nullptr);
        }
        if (hold) hold();
    }
    void didFinishDownloading(const DownloadTask& task, const fs::path& location) override {
        std::lock_guard lock(mutex);
        // The contents are read during the event because the file is gone afterwards; the location
        // is kept so a test can check that.
        finished.push_back({task, readFile(location)});
        finishedLocation = location;
    }
    void didComplete(const DownloadTask& task, std::exception_ptr error) override {
        std::lock_guard lock(mutex);
        completed.push_back({task, error});
    }
    // Taking the lock makes the events recorded up to this count visible to the polling thread,
    // which then reads finished and completed directly.
    std::size_t completions() {
        std::lock_guard lock(mutex);
        return completed.size();
    }
    std::int64_t written() {
        std::lock_guard lock(mutex);
        return lastWritten;
    }

    std::mutex mutex;
    // Runs in the first progress event (the delivery waits for it).
    std::function<void()> holdFirstWrite;
    std::int64_t lastWritten = 0;
    std::vector<Finished> finished;
    fs::path finishedLocation;
    std::vector<std::pair<DownloadTask, std::exception_ptr>> completed;
};

// Gives 0 for a null error but also for an exception of another type, so 0 alone does not prove
// success; AtMostFourTransfersRunAtOnce also counts the finished files.
int urlErrorCode(std::exception_ptr error) {
    if (!error) return 0;
    try {
        std::rethrow_exception(error);
    } catch (const http::URLError& caught) {
        return caught.errorCode();
    } catch (...) {
        return 0;
    }
}

class HTTPDownloadSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and test name give each test its own folder; anything left there
        // under the same name is removed before use.
        root = fs::temp_directory_path() / ("download-session-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "store" / "v1");
        // The fixed seed gives the same bytes on every run, and their irregular pattern makes a
        // body joined at the wrong offset compare unequal.
        std::mt19937 random(7);
        contents.resize(3 * 1024 * 1024);
        for (char& c : contents) c = static_cast<char>(random());
        // The temporary stream closes at the end of this statement, so the whole bundle is on disk
        // before the store starts.
        std::ofstream(root / "store" / "v1" / "a.bundle", std::ios::binary) << contents;
        peer = std::make_unique<peers::ModelStorePeer>(peers::ModelStorePeer::Options{root / "store", {}});
    }
    void TearDown() override {
        // The session is released first, while the store it talks to and the folder it writes in
        // still exist.
        session.reset();
        peer.reset();
        fs::remove_all(root);
    }
    // Identifier and directory are the same on every call, which is how a second session finds the
    // journal of the first. Tests with stalled transfers pass a shorter idle timeout.
    std::shared_ptr<HTTPDownloadSession> open(double idleTimeout = 60) {
        return HTTPDownloadSession::make({.identifier = "com.fernhollow.inference-models",
                                          .directory = root / ".downloads",
                                          .http = http,
                                          .delegate = delegate,
                                          .delegateExecutor = ck::globalExecutor(),
                                          .idleTimeout = idleTimeout});
    }
    std::string url(const std::string& name = "a.bundle") const { return peer->baseURL() + "v1/" + name; }

    fs::path root;
    std::string contents;
    std::unique_ptr<peers::ModelStorePeer> peer;
    std::shared_ptr<HTTPSession> http = HTTPSession::make({.label = "download-test"});
    // The recorder outlives session.reset(), so its counts run on across the sessions of one test.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<HTTPDownloadSession> session;
};

TEST_F(HTTPDownloadSessionTest, DeliversTheFileOnlyWhileTheFinishEventRuns) {
    session = open();
    const auto task = session->createTask(url(), "v1/a.bundle", static_cast<std::int64_t>(contents.size()));
    EXPECT_EQ(task.state, DownloadTaskState::suspended);
    session->resume(task.identifier);
    ASSERT_TRUE(eventually([&] { return delegate->completions() == 1; }));
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_EQ(delegate->finished[0].task.taskDescription, "v1/a.bundle");
    EXPECT_EQ(delegate->finished[0].task.response->statusCode, 200);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 3 MiB of binary data.
    EXPECT_TRUE(delegate->finished[0].contents == contents);
    EXPECT_EQ(delegate->written(), static_cast<std::int64_t>(contents.size()));
    EXPECT_FALSE(delegate->completed[0].second);
    EXPECT_FALSE(fs::exists(delegate->finishedLocation));
    EXPECT_TRUE(session->tasks().empty());
}

// The file ends while a progress event is still queued behind a slow one: that
// event finds the task gone, and the count must reach the delegate all the same.
TEST_F(HTTPDownloadSessionTest, AFinishThatOvertakesAProgressEventStillReportsTheWholeFile) {
    session = open();
    // Holds up the delivery of the first progress event until the session has no tasks left, which
    // forces the transfer to end before later events are handled.
    delegate->holdFirstWrite = [this] { eventually([&] { return session->tasks().empty(); }); };
    const auto task = session->createTask(url(), "v1/a.bundle", static_cast<std::int64_t>(contents.size()));
    session->resume(task.identifier);
    ASSERT_TRUE(eventually([&] { return delegate->completions() == 1; }));
    EXPECT_EQ(delegate->written(), static_cast<std::int64_t>(contents.size()));
}

TEST_F(HTTPDownloadSessionTest, ResumesAfterARestartFromTheJournal) {
    // Past a whole number of blocks: the bytes the store stalls after reach the
    // file while the socket is quiet, and the resumed body starts mid-block.
    constexpr std::uint64_t kSent = 1024 * 1024 + 1000;
    // The store sends 1,049,576 of the 3,145,728 bytes and then goes quiet, leaving 2,096,152 for
    // the second request.
    peer->failNext({ModelStoreFailure::Kind::stall, 0, kSent});
    session = open();
    const auto task = session->createTask(url(), "v1/a.bundle", static_cast<std::int64_t>(contents.size()));
    session->resume(task.identifier);
    // The session is dropped only after the full count was reported, so the offset expected in the
    // second request is exact.
    ASSERT_TRUE(eventually([&] { return delegate->written() == static_cast<std::int64_t>(kSent); }));
    session.reset();  // the process ends mid-transfer
    // Dropping the session must not report an end for the task, since the next session is to carry
    // it on.
    EXPECT_EQ(delegate->completions(), 0u);

    session = open();
    const auto restored = session->tasks();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].taskDescription, "v1/a.bundle");
    EXPECT_EQ(restored[0].state, DownloadTaskState::suspended);
    EXPECT_EQ(restored[0].countOfBytesReceived, static_cast<std::int64_t>(kSent));
    session->resume(restored[0].identifier);
    ASSERT_TRUE(eventually([&] { return delegate->completions() == 1; }));
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_EQ(delegate->finished[0].task.response->statusCode, 206);
    EXPECT_TRUE(delegate->finished[0].contents == contents);
    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Offsets start at 0, so the first missing byte has the number of bytes already held: the
    // header reads "bytes=1049576-".
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(kSent) + "-");
    // If-Range makes the range conditional: the store answers 206 only while the tag still
    // matches, and otherwise sends the whole file with 200.
    EXPECT_EQ(requests[1].ifRange, peers::ModelStorePeer::entityTag(root / "store" / "v1" / "a.bundle"));
}

TEST_F(HTTPDownloadSessionTest, AChangedFileStartsOver) {
    peer->failNext({ModelStoreFailure::Kind::stall, 0, 4096});
    session = open();
    session->resume(session->createTask(url(), "v1/a.bundle", -1).identifier);
    ASSERT_TRUE(eventually([&] { return delegate->written() == 4096; }));
    session.reset();
    // The new file is longer than the 4096 bytes already held, so a session that simply appended
    // would deliver 4096 old bytes followed by 904 new ones.
    contents.assign(5000, 'z');
    std::ofstream(root / "store" / "v1" / "a.bundle", std::ios::binary | std::ios::trunc) << contents;

    session = open();
    // at(0) throws when no task was restored, which fails the test instead of reading past the
    // end.
    session->resume(session->tasks().at(0).identifier);
    ASSERT_TRUE(eventually([&] { return delegate->completions() == 1; }));
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_EQ(delegate->finished[0].task.response->statusCode, 200);
    EXPECT_TRUE(delegate->finished[0].contents == contents);
}

TEST_F(HTTPDownloadSessionTest, FailuresReachTheDelegate) {
    session = open(0.3);
    // A status still delivers the reply for the caller to judge.
    peer->failNext({ModelStoreFailure::Kind::status, 404});
    session->resume(session->createTask(url(), "v1/a.bundle", -1).identifier);
    ASSERT_TRUE(eventually([&] { return delegate->completions() == 1; }));
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_EQ(delegate->finished[0].task.response->statusCode, 404);

    // Qt sends a request again on a new connection when the first closes
    // unanswered, so a drop is repeated.
    const struct {
        ModelStoreFailure failure;
        int count;
        int code;
    } cases[] = {
        {{ModelStoreFailure::Kind::stall, 0, 1000}, 1, -1001},
        {{ModelStoreFailure::Kind::truncate, 0, 1000}, 1, -1005},
        {{ModelStoreFailure::Kind::drop}, 3, -1005},
    };
    for (const auto& [failure, count, code] : cases) {
        // The recorder keeps counting through the loop: the 404 made it 1, so the three cases wait
        // for 2, 3 and 4.
        const std::size_t before = delegate->completions();
        // Failures that an earlier case queued but did not use up must not hit this one.
        peer->clearFailures();
        peer->failNext(failure, count);
        session->resume(session->createTask(url(), "v1/a.bundle", -1).identifier);
        ASSERT_TRUE(eventually([&] { return delegate->completions() == before + 1; }));
        EXPECT_EQ(urlErrorCode(delegate->completed.back().second), code);
    }
    // Still only the 404 reply: a transfer that breaks off must not hand over its partial file.
    EXPECT_EQ(delegate->finished.size(), 1u);
    EXPECT_TRUE(session->tasks().empty());
}

TEST_F(HTTPDownloadSessionTest, AnUnwritableFileIsAStorageError) {
    session = open();
    const auto task = session->createTask(url(), "v1/a.bundle", -1);
    // A directory in the place of the partial file makes opening it for writing fail. The name
    // must match the one the session builds, so this comes after createTask, which gives the
    // identifier, and before resume.
    fs::create_directories(root / ".downloads" / ("com.fernhollow.inference-models-" + std::to_string(task.identifier) + ".partial"));
    session->resume(task.identifier);
    ASSERT_TRUE(eventually([&] { return delegate->completions() == 1; }));
    EXPECT_EQ(urlErrorCode(delegate->completed[0].second), -3000);
    EXPECT_TRUE(isStorageError(delegate->completed[0].second));
}

TEST_F(HTTPDownloadSessionTest, CancellingEndsRunningAndWaitingTasks) {
    peer->failNext({ModelStoreFailure::Kind::stall, 0, 1000});
    session = open();
    const auto running = session->createTask(url(), "v1/a.bundle", -1);
    // This task is never resumed, so cancelling has to report an end even where no transfer
    // exists.
    const auto waiting = session->createTask(url(), "v1/b.bundle", -1);
    session->resume(running.identifier);
    // Waiting for the stall ensures that the first cancel meets a transfer in progress.
    ASSERT_TRUE(eventually([&] { return peer->stalledConnections() == 1; }));
    session->cancel(running.identifier);
    session->cancel(waiting.identifier);
    ASSERT_TRUE(eventually([&] { return delegate->completions() == 2; }));
    for (const auto& [task, error] : delegate->completed) EXPECT_EQ(urlErrorCode(error), -999);
    EXPECT_TRUE(session->tasks().empty());
}

// Four transfers run at once, no more: with four stalled at the store, the
// fifth and sixth start only when the stalled ones have timed out.
TEST_F(HTTPDownloadSessionTest, AtMostFourTransfersRunAtOnce) {
    peer->failNext({ModelStoreFailure::Kind::stall, 0, 1000}, 4);
    session = open(2);
    std::vector<std::uint64_t> identifiers;
    // All six tasks exist before the first is resumed, so they compete for the slots together.
    for (int i = 0; i < 6; ++i) identifiers.push_back(session->createTask(url(), "v1/a.bundle", -1).identifier);
    for (const auto identifier : identifiers) session->resume(identifier);
    ASSERT_TRUE(eventually([&] { return peer->stalledConnections() == 4; }));
    EXPECT_EQ(peer->requests().size(), 4u) << "a fifth transfer ran beside the four";

    ASSERT_TRUE(eventually([&] { return delegate->completions() == 6; }));
    // Held to the end of the test, so delegate->completions() must not be called below: it takes
    // the same non-recursive mutex and would deadlock.
    std::lock_guard lock(delegate->mutex);
    std::vector<int> codes;
    for (const auto& [task, error] : delegate->completed) codes.push_back(urlErrorCode(error));
    // A waiting transfer starts only once a stalled one has given up, so one
    // of those ends first; the stalled four may end a moment apart on a
    // loaded machine, and the waiting two run in between.
    ASSERT_FALSE(codes.empty());
    // Has to be checked before the sort, which puts the -1001 codes in front whatever the order of
    // arrival.
    EXPECT_EQ(codes.front(), -1001) << "a waiting transfer finished before any slot was free";
    std::ranges::sort(codes);
    EXPECT_EQ(codes, (std::vector<int>{-1001, -1001, -1001, -1001, 0, 0}));
    EXPECT_EQ(delegate->finished.size(), 2u);
    // Four stalled requests and two that went through: a timed-out transfer is not sent again.
    EXPECT_EQ(peer->requests().size(), 6u);
}

TEST_F(HTTPDownloadSessionTest, ACorruptJournalIsDiscardedWithItsPartialFiles) {
    fs::create_directories(root / ".downloads");
    // Cut off after the first key, so parsing refuses it. The files must be in place before
    // open(), which reads the journal.
    std::ofstream(root / ".downloads" / "com.fernhollow.inference-models.json") << R"({"nextIdentifier":)";
    std::ofstream(root / ".downloads" / "com.fernhollow.inference-models-1.partial") << "old bytes";
    std::ofstream(root / ".downloads" / "unrelated.txt") << "kept";
    session = open();
    EXPECT_TRUE(session->tasks().empty());
    EXPECT_FALSE(fs::exists(root / ".downloads" / "com.fernhollow.inference-models-1.partial"));
    EXPECT_TRUE(fs::exists(root / ".downloads" / "unrelated.txt"));
    // The next task is kept afresh.
    session->createTask(url(), "v1/a.bundle", 1);
    // Reopening shows that the discarded journal was replaced by a readable one.
    session.reset();
    session = open();
    EXPECT_EQ(session->tasks().size(), 1u);
}

}  // namespace
}  // namespace lumora::platform
