/*
 * Keeps each download as a Record in a State shared by the session, its running transfers and its
 * queued journal writes, with one mutex guarding it. A task goes from createTask to resume, which
 * queues it; pumpLocked starts the transfer coroutine once a slot is free, and finish frees the
 * slot, removes the record and queues the delegate's events. The tasks and their validators are
 * saved to a journal on an executor of its own, and restore reads it when a session is made.
 * Delegate calls run on a second serial executor with the mutex released.
 */
#include "BackgroundDownload/HTTPDownloadSession.h"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "BackgroundDownload/DownloadJournal.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "HTTP/URLError.h"

namespace lumora::platform {

namespace ck = lumora::concurrencykit;
namespace fs = std::filesystem;
using http::URLError;

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger log("BackgroundDownload");
    return log;
}

constexpr const char* kPartialSuffix = ".partial";

// The name becomes the start of the journal's and the partial files' names. A slash would move
// those files to another folder, and a NUL would cut the path short when it reaches the system.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A missing or unreadable file counts as 0 bytes, which transfer and restore take as nothing to
// continue from.
std::uint64_t fileSize(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

// What the session knows of one unfinished task. `validator` is the ETag or Last-Modified of the
// reply the partial file came from; while it is empty the file is not continued. `handle` is set
// only when pumpLocked starts the transfer, and cancel uses that to tell a started task from a
// waiting one.
struct Record {
    DownloadTask task;
    std::string validator;
    ck::TaskHandle<void> handle;
    bool cancelRequested = false;
    bool progressPending = false;
    std::int64_t bytesReported = 0;  // the count the delegate last heard
};

}  // namespace

struct HTTPDownloadSession::State : std::enable_shared_from_this<HTTPDownloadSession::State> {
    HTTPDownloadSessionOptions options;
    std::shared_ptr<ck::SerialExecutor> delivery;

    mutable std::mutex mutex;
    std::condition_variable idle;
    std::map<std::uint64_t, Record> records;
    // Resumed tasks without a slot yet, oldest first. `active` counts transfers from their spawn
    // until finish, not until the delegate has heard of them.
    std::deque<std::uint64_t> waiting;
    std::size_t active = 0;
    std::uint64_t nextIdentifier = 1;
    bool closing = false;

    fs::path journalFile() const { return options.directory / (options.identifier + ".json"); }
    fs::path partialFile(std::uint64_t id) const {
        return options.directory / (options.identifier + "-" + std::to_string(id) + kPartialSuffix);
    }

    // The journal's newest text and the writes that bring the file up to it:
    // one at a time, off the caller's path (a flush of the file to the disk
    // waits for the data written before it, seconds after a large body).
    std::shared_ptr<ck::SerialExecutor> journalWriter;
    std::string journalText;
    std::uint64_t journalVersion = 0;
    std::uint64_t journalWritten = 0;
    bool journalQueued = false;

    // Under `mutex`. A journal that cannot be written costs the next run its
    // resumption, not this run its transfers.
    void saveJournalLocked() {
        DownloadJournal journal;
        journal.nextIdentifier = nextIdentifier;
        for (const auto& [id, record] : records) {
            journal.tasks.push_back({id, record.task.taskDescription, record.task.url,
                                     record.task.countOfBytesExpectedToReceive, record.validator});
        }
        journalText = serializeDownloadJournal(journal);
        ++journalVersion;
        // A write already queued or running compares versions before it stops, so it picks up this
        // text without a second job.
        if (journalQueued) return;
        journalQueued = true;
        journalWriter->enqueue([self = shared_from_this()] { self->writeJournal(); });
    }

    void writeJournal() {
        std::unique_lock lock(mutex);
        // Saves made during a write are merged. If version 1 is being written while versions 2 and
        // 3 are saved, the next pass writes 3 and the text of 2 is skipped.
        while (journalWritten != journalVersion) {
            // Copied because saveJournalLocked may replace the text while the mutex is released
            // for the write.
            const std::string text = journalText;
            const std::uint64_t version = journalVersion;
            lock.unlock();
            try {
                writeFileAtomically(journalFile(), text);
            } catch (const std::system_error& error) {
                logger().error([&] { return std::string("download journal not written: ") + error.code().message(); });
            }
            lock.lock();
            // Marked as written even after a failure. Otherwise the loop would retry without end
            // on a full disk, and the destructor, which waits for journalQueued to clear, would
            // hang. The next save tries again.
            journalWritten = version;
        }
        journalQueued = false;
        idle.notify_all();
    }

    void removePartialFiles(const std::set<std::uint64_t>& keep) const {
        std::error_code error;
        const std::string prefix = options.identifier + "-";
        for (const auto& entry : fs::directory_iterator(options.directory, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) != 0 || !name.ends_with(kPartialSuffix)) continue;
            // For the identifier "bench", "bench-12.partial" has 16 characters; less 6 for the
            // prefix and 8 for the suffix, 2 are left: "12". The prefix ends in "-", which the
            // suffix does not contain, so the two cannot overlap and the length cannot wrap below
            // zero.
            const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - std::string_view(kPartialSuffix).size());
            bool kept = false;
            for (std::uint64_t id : keep) kept = kept || number == std::to_string(id);
            if (!kept) fs::remove(entry.path(), error);
        }
    }

    // Runs inside make, before anyone else can reach the State, so it takes no lock. With no
    // journal, or an unreadable one, numbering starts at 1 again, and the old partial files must
    // go so that a new task 1 does not meet the bytes of an earlier one.
    void restore() {
        std::ifstream in(journalFile(), std::ios::binary);
        if (!in) {
            removePartialFiles({});
            return;
        }
        std::stringstream text;
        text << in.rdbuf();
        const auto journal = parseDownloadJournal(text.str());
        std::set<std::uint64_t> kept;
        if (!journal) {
            logger().error([] { return std::string("download journal unreadable: discarded with its partial files"); });
            std::error_code error;
            fs::remove(journalFile(), error);
        } else {
            nextIdentifier = journal->nextIdentifier;
            for (const auto& entry : journal->tasks) {
                Record record;
                record.task.identifier = entry.identifier;
                record.task.taskDescription = entry.taskDescription;
                record.task.url = entry.url;
                record.task.countOfBytesExpectedToReceive = entry.expectedBytes;
                // Without a validator transfer would start from byte 0, so bytes on disk are not
                // reported as received.
                record.task.countOfBytesReceived = entry.validator.empty() ? 0 : static_cast<std::int64_t>(fileSize(partialFile(entry.identifier)));
                record.task.state = DownloadTaskState::suspended;
                record.validator = entry.validator;
                records.emplace(entry.identifier, std::move(record));
                kept.insert(entry.identifier);
            }
        }
        removePartialFiles(kept);
    }

    template <class F>
    void deliver(F job) {
        delivery->enqueue([weak = weak_from_this(), job = std::move(job)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex);
                if (self->closing) return;
            }
            job(*self->options.delegate);
        });
    }

    // Under `mutex`. Called whenever a task is queued or a slot comes free. A limit of 0 is raised
    // to 1, since otherwise no task would ever start.
    void pumpLocked() {
        while (!closing && active < std::max<std::size_t>(1, options.maxConcurrentTransfers) && !waiting.empty()) {
            const std::uint64_t id = waiting.front();
            waiting.pop_front();
            auto found = records.find(id);
            if (found == records.end()) continue;
            ++active;
            found->second.handle = ck::spawn(ck::globalExecutor(), transfer(shared_from_this(), id));
        }
    }

    void progress(std::uint64_t id, std::uint64_t bytes) {
        std::lock_guard lock(mutex);
        auto found = records.find(id);
        if (found == records.end()) return;
        found->second.task.countOfBytesReceived = static_cast<std::int64_t>(bytes);
        // If counts of 100, 200 and 300 arrive before the queued event runs, the delegate hears
        // once, with 300, because the event reads the record when it runs. A slow delegate
        // therefore does not build up a backlog.
        if (found->second.progressPending) return;
        // One event in the queue at a time per task, carrying the latest count.
        found->second.progressPending = true;
        deliver([weak = weak_from_this(), id](DownloadDelegate& delegate) {
            auto self = weak.lock();
            if (!self) return;
            std::unique_lock lock(self->mutex);
            auto record = self->records.find(id);
            if (record == self->records.end()) return;
            // Cleared under the same lock that copies the task, so a count arriving later queues a
            // new event and is not lost.
            record->second.progressPending = false;
            const DownloadTask task = record->second.task;
            record->second.bytesReported = task.countOfBytesReceived;
            lock.unlock();
            delegate.didWriteData(task, task.countOfBytesReceived, task.countOfBytesExpectedToReceive);
        });
    }

    void headArrived(std::uint64_t id, const http::HTTPURLResponse& response) {
        std::lock_guard lock(mutex);
        auto found = records.find(id);
        if (found == records.end()) return;
        found->second.task.response = response;
        // ETag is preferred, then Last-Modified; with neither, the text is empty and the next
        // attempt begins at byte 0. The journal is saved now, when the body has yet to arrive, so
        // that a run cut off midway leaves the validator needed to continue.
        found->second.validator = response.headers.value("ETag").value_or(response.headers.value("Last-Modified").value_or(""));
        if (!closing) saveJournalLocked();
    }

    // Static, with the State passed by value, so that the coroutine's own frame keeps it alive
    // across the suspension. Each lock sits in a block that ends before co_await: the coroutine
    // may resume on another thread, and the progress and head callbacks need the mutex in the
    // meantime.
    static ck::Task<void> transfer(std::shared_ptr<State> self, std::uint64_t id) {
        std::string url;
        {
            std::lock_guard lock(self->mutex);
            url = self->records.at(id).task.url;
        }
        const fs::path partial = self->partialFile(id);
        std::exception_ptr failure;
        FileDownloadResult result;
        bool done = false;
        try {
            // The second attempt is for a reply that does not continue the file: the validator and
            // partial file are dropped, so it asks for the whole from byte 0. If that too reports
            // restartNeeded, the loop ends with `done` false and the task fails.
            for (int attempt = 0; attempt < 2 && !done; ++attempt) {
                http::URLRequest request(url);
                request.timeoutInterval = self->options.idleTimeout;
                std::uint64_t offset = 0;
                {
                    std::lock_guard lock(self->mutex);
                    const std::string& validator = self->records.at(id).validator;
                    if (!validator.empty()) offset = fileSize(partial);
                    if (offset > 0) {
                        // With 1000 bytes on disk, numbered 0 to 999, the request asks for
                        // "bytes=1000-". If-Range makes the server send the whole file if it has
                        // changed, so old and new content are not joined.
                        request.setValue("Range", "bytes=" + std::to_string(offset) + "-");
                        request.setValue("If-Range", validator);
                    }
                }
                FileDownload target;
                target.file = partial;
                target.resumeOffset = offset;
                target.resourceTimeout = self->options.resourceTimeout;
                std::weak_ptr<State> weak = self;
                target.progress = [weak, id](std::uint64_t bytes, std::int64_t) {
                    if (auto state = weak.lock()) state->progress(id, bytes);
                };
                target.onResponse = [weak, id](const http::HTTPURLResponse& response) {
                    if (auto state = weak.lock()) state->headArrived(id, response);
                };
                result = co_await self->options.http->download(std::move(request), std::move(target));
                if (result.restartNeeded) {
                    std::lock_guard lock(self->mutex);
                    self->records.at(id).validator.clear();
                    std::error_code error;
                    fs::remove(partial, error);
                    continue;
                }
                done = true;
            }
            if (!done) failure = std::make_exception_ptr(URLError(URLError::Code::badServerResponse, "the server does not continue the file"));
        } catch (...) {
            failure = std::current_exception();
        }
        self->finish(id, done, std::move(result), failure);
    }

    // Ends each started transfer, whether it succeeded, failed or was cancelled. The slot is given
    // back before the closing check because the destructor waits for `active` to reach 0. The
    // record is still there, since cancel leaves a started task's record for this method to erase.
    void finish(std::uint64_t id, bool done, FileDownloadResult result, std::exception_ptr failure) {
        std::lock_guard lock(mutex);
        --active;
        idle.notify_all();
        if (closing) return;  // kept for the next run
        auto found = records.find(id);
        DownloadTask task = found->second.task;
        const bool cancelled = found->second.cancelRequested;
        // A progress event still queued finds the task gone and delivers
        // nothing: the delegate hears the final count with the finish instead.
        const std::int64_t bytesReported = found->second.progressPending ? -1 : found->second.bytesReported;
        records.erase(found);
        saveJournalLocked();
        pumpLocked();
        task.state = DownloadTaskState::completed;
        const fs::path partial = partialFile(id);
        if (done && !cancelled) {
            task.response = std::move(result.response);
            task.countOfBytesReceived = static_cast<std::int64_t>(result.fileBytes);
            deliver([task, partial, bytesReported](DownloadDelegate& delegate) {
                if (task.countOfBytesReceived != bytesReported) {
                    delegate.didWriteData(task, task.countOfBytesReceived, task.countOfBytesExpectedToReceive);
                }
                // The delegate has to move or read the file during this call, as it is removed
                // right after. If it was moved away, the removal finds nothing and the error is
                // ignored.
                delegate.didFinishDownloading(task, partial);
                std::error_code error;
                fs::remove(partial, error);
                delegate.didComplete(task, nullptr);
            });
            return;
        }
        std::error_code error;
        fs::remove(partial, error);
        // A cancelled task reports this error whatever the transfer ended with, even if the last
        // byte had already arrived.
        if (cancelled) failure = std::make_exception_ptr(URLError(URLError::Code::cancelled));
        deliver([task, failure](DownloadDelegate& delegate) { delegate.didComplete(task, failure); });
    }
};

std::shared_ptr<HTTPDownloadSession> HTTPDownloadSession::make(HTTPDownloadSessionOptions options) {
    if (!options.http || !options.delegate || !options.delegateExecutor) {
        throw std::invalid_argument("a download session needs an HTTP session, a delegate and an executor");
    }
    if (!isPlainFileName(options.identifier)) throw std::invalid_argument("a download session identifier is a plain file name");
    fs::create_directories(options.directory);
    auto state = std::make_shared<State>();
    state->delivery = ck::SerialExecutor::make("download-events", options.delegateExecutor);
    state->journalWriter = ck::SerialExecutor::make("download-journal", ck::globalExecutor());
    // Moved only after the delivery executor has been built from it, and before restore, which
    // needs the folder and identifier.
    state->options = std::move(options);
    state->restore();
    return std::make_shared<HTTPDownloadSession>(std::move(state));
}

HTTPDownloadSession::HTTPDownloadSession(std::shared_ptr<State> state) : state_(std::move(state)) {}

// `closing` is set first, so that transfers ending now give back their slots but keep their
// records, and pumpLocked starts no others. The wait releases the mutex, which finish and
// writeJournal need to make its condition true.
HTTPDownloadSession::~HTTPDownloadSession() {
    std::unique_lock lock(state_->mutex);
    state_->closing = true;
    state_->waiting.clear();
    for (auto& [id, record] : state_->records) record.handle.cancel();
    // Transfers end promptly once cancelled; their files stay for the next run.
    state_->idle.wait(lock, [&] { return state_->active == 0 && !state_->journalQueued; });
}

// Copies in order of identifier. A task leaves this list before its didComplete runs, because its
// record is erased before the event is queued.
std::vector<DownloadTask> HTTPDownloadSession::tasks() const {
    std::lock_guard lock(state_->mutex);
    std::vector<DownloadTask> list;
    for (const auto& [id, record] : state_->records) list.push_back(record.task);
    return list;
}

DownloadTask HTTPDownloadSession::createTask(std::string url, std::string description, std::int64_t expectedBytes) {
    std::lock_guard lock(state_->mutex);
    Record record;
    record.task.identifier = state_->nextIdentifier++;
    record.task.url = std::move(url);
    record.task.taskDescription = std::move(description);
    record.task.countOfBytesExpectedToReceive = expectedBytes;
    const DownloadTask task = record.task;
    state_->records.emplace(task.identifier, std::move(record));
    state_->saveJournalLocked();
    return task;
}

void HTTPDownloadSession::resume(std::uint64_t identifier) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->records.find(identifier);
    // Only a suspended task is queued, so a second resume cannot put the same identifier in
    // `waiting` twice.
    if (found == state_->records.end() || found->second.task.state != DownloadTaskState::suspended) return;
    found->second.task.state = DownloadTaskState::running;
    state_->waiting.push_back(identifier);
    state_->pumpLocked();
}

void HTTPDownloadSession::cancel(std::uint64_t identifier) {
    std::lock_guard lock(state_->mutex);
    auto found = state_->records.find(identifier);
    if (found == state_->records.end() || found->second.task.state == DownloadTaskState::canceling) return;
    Record& record = found->second;
    // A started transfer is only asked to stop; finish later erases the record, deletes the file
    // and reports. Doing that here would pull the record from under the coroutine, which still
    // looks it up.
    if (record.handle.valid()) {
        record.cancelRequested = true;
        record.task.state = DownloadTaskState::canceling;
        record.handle.cancel();
        return;
    }
    // Not started: it ends here.
    DownloadTask task = record.task;
    task.state = DownloadTaskState::completed;
    state_->records.erase(found);
    // The task may have been resumed and be waiting for a slot, so its place in the queue goes
    // too.
    std::erase(state_->waiting, identifier);
    std::error_code error;
    fs::remove(state_->partialFile(identifier), error);
    state_->saveJournalLocked();
    state_->deliver([task](DownloadDelegate& delegate) {
        delegate.didComplete(task, std::make_exception_ptr(URLError(URLError::Code::cancelled)));
    });
}

std::filesystem::path HTTPDownloadSession::journalFile() const { return state_->journalFile(); }

}  // namespace lumora::platform
