#pragma once

// Unsent composer texts of every character, kept across launches in one JSON
// object (character id to text) in "drafts.json". Edits stay in memory until
// `save()`; file jobs (writes, the delete of `removeAll()`) run strictly in
// the order they were queued, off the main thread. A file that cannot be read
// is never written over; one that cannot be decoded is replaced at the next
// save. Main thread only.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::core {

class MessageDraftStore {
public:
    // Complete protection: the file is readable by its owner only (0600) in a
    // folder only its owner can enter (0700).
    enum class FileProtection { complete, none };

    MessageDraftStore(std::filesystem::path directory, FileProtection fileProtection,
                      std::shared_ptr<concurrencykit::Executor> fileWork = concurrencykit::globalExecutor());

    // The application's folder: $XDG_DATA_HOME/lumora/MessageDrafts.
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& file() const noexcept { return file_; }

    // The stored text, or "" when there is none or the file cannot be read.
    std::string draft(const std::string& characterId);
    // An empty text removes the draft. Dropped while the file cannot be read.
    void setDraft(std::string text, const std::string& characterId);
    // Writes the drafts when they changed; ends when that write has finished.
    concurrencykit::Task<void> save();
    // Forgets every draft and deletes the file (after any queued write).
    void removeAll();

private:
    using Drafts = std::map<std::string, std::string>;

    bool load();
    concurrencykit::TaskHandle<void> queue(std::function<void()> work);

    std::filesystem::path file_;
    FileProtection fileProtection_;
    std::shared_ptr<concurrencykit::Executor> fileWork_;
    std::optional<Drafts> cache_;
    bool hasChanges_ = false;
    concurrencykit::TaskHandle<void> lastWrite_;
};

}  // namespace lumora::core
