/*
 * Turns edits of a draft into an in-memory map at once and into a JSON file later. Text goes
 * through setText() to setDraft(), which changes the map and raises the changed flag; flush()
 * starts save(), which hands a copy of the map to a job on the file executor. draft() and
 * setDraft() first pass load(), which fills the map from the file and has edits dropped while the
 * file is unreadable. Jobs are chained through lastWrite_, so a delete queued after a write also
 * runs after it. The map and the flag belong to the main thread; file jobs work on their own
 * copies.
 */
#include "Core/Messages/MessageDraftStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <span>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/ApplicationSupport.h"
#include "Core/Messages/MessageDraft.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/UntrustedJSON.h"

namespace lumora::core {

using namespace concurrencykit;
namespace fs = std::filesystem;

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("MessageDraftStore");
    return instance;
}

// Owns the descriptor, so each early return of the function holding it closes the file. A negative
// fd means there is nothing to close.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readAll(const fs::path& file) {
    Descriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[16 * 1024];
    // A read may return less than the buffer holds, so only a count of 0 ends the loop: a
    // 40,000-byte file can come as 16,384, 16,384 and 7,232 bytes, then 0. An error midway drops
    // what was read, so no cut-off text reaches the parser.
    for (;;) {
        const ssize_t count = ::read(in.fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

// A write may take only part of the bytes: if 4 of 10 go through, the next call starts at offset 4
// with 6 left. An interrupted call is repeated from the same offset.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// Readers see the old file or the new one, never a part; with complete
// protection nobody but the owner can read either. What went wrong, if
// anything.
std::optional<std::string> writeAtomically(const fs::path& file, const std::string& bytes,
                                           MessageDraftStore::FileProtection protection) {
    const auto failure = [](const char* what) { return std::string(what) + ": " + std::strerror(errno); };
    // The temporary file sits in the target's own folder because rename() works only within one
    // file system. mkostemp() replaces the six X characters in place, so `temp` then holds the
    // real name that the rename and the unlink need.
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    Descriptor out{::mkostemp(temp.data(), O_CLOEXEC)};
    if (out.fd < 0) return failure("cannot make a temporary file");
    std::optional<std::string> problem;
    // The mode is set before the first byte is written, and the sync comes before the rename, so
    // the final name does not point to data that has yet to reach the disk.
    if (protection == MessageDraftStore::FileProtection::complete && ::fchmod(out.fd, 0600) != 0) {
        problem = failure("cannot protect it");
    } else if (!writeAll(out.fd, bytes)) {
        problem = failure("cannot write it");
    } else if (::fsync(out.fd) != 0) {
        problem = failure("cannot sync it");
    }
    // Taken out of its owner so that the result of close() can be checked here and the destructor
    // does not close the same number again. The first problem found is the one reported.
    const int fd = std::exchange(out.fd, -1);
    if (::close(fd) != 0 && !problem) problem = failure("cannot close it");
    if (!problem && ::rename(temp.c_str(), file.c_str()) != 0) problem = failure("cannot rename it into place");
    if (problem) ::unlink(temp.c_str());
    return problem;
}

void writeDrafts(const fs::path& file, const std::map<std::string, std::string>& drafts,
                 MessageDraftStore::FileProtection protection) {
    // A failure here still shows: without the folder no temporary file can be made, and
    // writeAtomically() reports that.
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    if (protection == MessageDraftStore::FileProtection::complete) ::chmod(file.parent_path().c_str(), 0700);
    std::string bytes;
    // dump() throws on text that is not UTF-8, and leaving then keeps the earlier file as it was.
    // Once the last draft is removed the map encodes as {}, so the file stays but holds no text.
    try {
        bytes = nlohmann::json(drafts).dump();
    } catch (const nlohmann::json::exception&) {
        // The words are the user's: they stay out of the log.
        logger().error([&] { return "cannot encode the drafts for " + file.string() + " (they stay in memory): not UTF-8"; });
        return;
    }
    if (const auto problem = writeAtomically(file, bytes, protection)) {
        logger().error([&] { return "cannot write " + file.string() + " (the drafts stay in memory): " + *problem; });
    }
}

}  // namespace

MessageDraftStore::MessageDraftStore(fs::path directory, FileProtection fileProtection,
                                     std::shared_ptr<Executor> fileWork)
    : file_(std::move(directory) / "drafts.json"), fileProtection_(fileProtection), fileWork_(std::move(fileWork)) {
    concurrencykit::assertMainThread();
}

fs::path MessageDraftStore::defaultDirectory() { return applicationSupportDirectory() / "MessageDrafts"; }

// Tells whether the map may be used. A cache_ without a value means not loaded yet; a failed read
// leaves it so, and the next call tries again. A missing file counts as loaded with no drafts.
bool MessageDraftStore::load() {
    if (cache_) return true;
    std::error_code error;
    if (!fs::exists(file_, error)) {
        if (error) return false;  // cannot even tell: treat as unreadable
        cache_.emplace();
        return true;
    }
    const auto bytes = readAll(file_);
    if (!bytes) return false;
    try {
        const auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
        const nlohmann::json json = platform::parseUntrustedJSON(data);
        if (!json.is_object()) throw std::runtime_error("not an object");
        // Filled apart from cache_, so one value that is not a string discards all the file's
        // drafts instead of leaving some of them loaded.
        Drafts drafts;
        for (const auto& [id, text] : json.items()) drafts.emplace(id, text.get<std::string>());
        cache_ = std::move(drafts);
    } catch (const std::exception&) {
        // The contents are the user's words: they stay out of the log.
        logger().warning([] { return std::string("drafts file cannot be decoded; drafts start empty"); });
        cache_.emplace();
    }
    return true;
}

std::string MessageDraftStore::draft(const std::string& characterId) {
    if (!load()) return {};
    const auto found = cache_->find(characterId);
    return found == cache_->end() ? std::string() : found->second;
}

void MessageDraftStore::setDraft(std::string text, const std::string& characterId) {
    // An edit accepted here would let a later save replace a file whose drafts were never read.
    if (!load()) return;
    const auto found = cache_->find(characterId);
    if (found != cache_->end()) {
        if (found->second == text) return;
        if (text.empty()) {
            cache_->erase(found);
        } else {
            found->second = std::move(text);
        }
    } else {
        if (text.empty()) return;
        cache_->emplace(characterId, std::move(text));
    }
    hasChanges_ = true;
}

// Runs `work` once the job queued last has ended, and keeps the new handle as the predecessor of
// the next. The lambda captures nothing: its arguments live in the coroutine's frame, which
// outlasts the lambda object.
TaskHandle<void> MessageDraftStore::queue(std::function<void()> work) {
    auto job = [](TaskHandle<void> previous, std::shared_ptr<Executor> fileWork,
                  std::function<void()> work) -> Task<void> {
        if (previous.valid()) {
            try {
                co_await previous.value();
            } catch (...) {
                // An earlier job's end does not stop this one.
            }
        }
        // Asked for before the switch, since afterwards the current executor is the file one.
        auto main = currentExecutorShared();
        co_await on(fileWork);
        work();
        if (main) co_await on(main);
    };
    lastWrite_ = spawn(mainExecutor(), job(std::move(lastWrite_), fileWork_, std::move(work)));
    return lastWrite_;
}

Task<void> MessageDraftStore::save() {
    if (!hasChanges_ || !cache_) co_return;
    // Cleared before the wait, so an edit made while the write runs raises it again and the next
    // save() picks that edit up.
    hasChanges_ = false;
    auto write = queue([file = file_, drafts = *cache_, protection = fileProtection_] {
        writeDrafts(file, drafts, protection);
    });
    co_await write.value();
}

void MessageDraftStore::removeAll() {
    // An empty map, not an absent one: load() then counts as done and cannot bring old drafts back
    // from a file whose delete is still queued.
    cache_.emplace();
    hasChanges_ = false;
    queue([file = file_] {
        std::error_code ignored;
        fs::remove(file, ignored);
    });
}

MessageDraft::MessageDraft(std::string characterId, std::shared_ptr<MessageDraftStore> store)
    : characterId_(std::move(characterId)), store_(std::move(store)) {
    if (store_) text_ = store_->draft(characterId_);
}

void MessageDraft::setText(std::string text) {
    const bool changed = text != text_;
    // Set before the notice, so observers that read text() find the new value.
    text_ = std::move(text);
    if (changed) observers_.notify();
    if (store_) store_->setDraft(text_, characterId_);
}

void MessageDraft::flush() {
    if (!store_) return;
    // The store goes in as an argument, so the task keeps it alive even if this draft is destroyed
    // first.
    spawn(mainExecutor(), [](std::shared_ptr<MessageDraftStore> store) -> Task<void> { co_await store->save(); }(store_));
}

}  // namespace lumora::core
