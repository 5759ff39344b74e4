/*
 * Checks how message drafts are loaded, changed in memory and written to drafts.json. The store
 * works on two manual executors, main for its callers and "files" for disk jobs, so a test can
 * stop between asking for a write and the write itself. A store reads the file at its first use,
 * and save() writes if something changed since. Many tests put the text "marker" in the file after
 * loading: if it survives a save, nothing was written.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Messages/MessageDraft.h"
#include "Core/Messages/MessageDraftStore.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MainThreadTest.h"

namespace lumora::core {
namespace {

namespace fs = std::filesystem;
using concurrencykit::ManualExecutor;

class MessageDraftStoreTest : public testing::MainThreadTest {
protected:
    void SetUp() override {
        MainThreadTest::SetUp();
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/drafts-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // Pending jobs run while the main executor is still set and the folder still exists; the
        // base class then clears the executor.
        drainAll();
        MainThreadTest::TearDown();
        ::chmod(directory().c_str(), 0700);
        fs::remove_all(root);
    }

    // Two levels below the temporary root, and neither is created in advance, so the first save
    // has to make the parents too.
    fs::path directory() const { return root / "nested" / "MessageDrafts"; }
    std::shared_ptr<MessageDraftStore> makeStore() {
        // Every call gives a new store over the same folder, which stands for the next start of
        // the application.
        return std::make_shared<MessageDraftStore>(directory(), MessageDraftStore::FileProtection::complete, files);
    }
    // Runs main-thread and file jobs until neither has any left.
    void drainAll() {
        // A main job may queue a file job whose end queues work on main again, so one pass is not
        // enough. The counts are added, not joined with ||, so both executors run in each pass;
        // the loop ends when a pass runs no job.
        while (main->runUntilIdle() + files->runUntilIdle() > 0) {
        }
    }
    void save(MessageDraftStore& store) {
        auto handle = concurrencykit::spawn(main, store.save());
        drainAll();
        ASSERT_TRUE(handle.isDone());
    }
    std::string fileText() const {
        std::ifstream in(directory() / "drafts.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeFile(const std::string& text) {
        fs::create_directories(directory());
        // Replaces the file directly, behind the back of any store that has already loaded it.
        std::ofstream(directory() / "drafts.json") << text;
    }

    fs::path root;
    std::shared_ptr<ManualExecutor> files = std::make_shared<ManualExecutor>("files");
};

TEST_F(MessageDraftStoreTest, FirstSaveCreatesAPrivateFolderAndFileWithOneMember) {
    auto store = makeStore();
    EXPECT_EQ(store->draft("ivy"), "");
    EXPECT_FALSE(fs::exists(directory()));  // reading touches nothing
    store->setDraft("half a thought", "ivy");
    save(*store);
    EXPECT_EQ(nlohmann::json::parse(fileText()), (nlohmann::json{{"ivy", "half a thought"}}));
    struct stat info{};
    ASSERT_EQ(::stat(directory().c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type. Folder and file are for the
    // owner alone, since drafts are private text.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((directory() / "drafts.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory()), fs::directory_iterator()), 1);
    // Read by a second store, so the text comes from the disk and not from the first one's memory.
    EXPECT_EQ(makeStore()->draft("ivy"), "half a thought");
}

TEST_F(MessageDraftStoreTest, OnlyChangesAreWritten) {
    struct Case {
        const char* name;
        std::function<void(MessageDraftStore&)> change;
        bool writes;
        nlohmann::json after;
    };
    const std::vector<Case> cases = {
        {"no change", [](MessageDraftStore&) {}, false, {{"ivy", "a"}, {"rex", "b"}}},
        {"same text", [](MessageDraftStore& s) { s.setDraft("a", "ivy"); }, false, {{"ivy", "a"}, {"rex", "b"}}},
        {"empty text for a character without a draft", [](MessageDraftStore& s) { s.setDraft("", "zed"); }, false,
         {{"ivy", "a"}, {"rex", "b"}}},
        {"empty text removes the member", [](MessageDraftStore& s) { s.setDraft("", "ivy"); }, true, {{"rex", "b"}}},
        {"new text replaces", [](MessageDraftStore& s) { s.setDraft("c", "rex"); }, true, {{"ivy", "a"}, {"rex", "c"}}},
    };
    for (const auto& c : cases) {
        writeFile(R"({"ivy":"a","rex":"b"})");
        auto store = makeStore();
        c.change(*store);
        // Must come after the change: by then setDraft() has made the store read the original
        // drafts. Written earlier, the marker itself would be loaded as a damaged file.
        writeFile("marker");  // shows whether the save wrote
        save(*store);
        if (c.writes) {
            EXPECT_EQ(nlohmann::json::parse(fileText()), c.after) << c.name;
        } else {
            EXPECT_EQ(fileText(), "marker") << c.name;
        }
    }
}

TEST_F(MessageDraftStoreTest, SecondSaveWithoutChangesWritesNothing) {
    auto store = makeStore();
    store->setDraft("one", "ivy");
    save(*store);
    // The first save has settled the change, so the second finds nothing to write and the marker
    // stays.
    writeFile("marker");
    save(*store);
    EXPECT_EQ(fileText(), "marker");
}

TEST_F(MessageDraftStoreTest, AnUndecodableFileIsLoggedWithoutItsContentsAndReplacedAtTheNextSave) {
    // One bad member spoils the whole file: in the fourth text "ivy" is a proper string, yet its
    // draft starts empty. The last text is 100000 nested arrays, which decoding has to survive
    // without running out of stack.
    for (const std::string& damaged : std::vector<std::string>{"not json at all", R"(["a list"])", R"({"ivy": 3})", R"({"ivy": "secret", "x": null})",
                                      std::string(100000, '[')}) {
        fernhollowlogger::testing::ScopedCapturingLog log;
        writeFile(damaged);
        auto store = makeStore();
        EXPECT_EQ(store->draft("ivy"), "") << damaged.substr(0, 30);
        const auto warnings = log->take("MessageDraftStore", fernhollowlogger::LogLevel::warning);
        // The warning is a fixed sentence, so no draft text, such as "secret" above, reaches the
        // log.
        EXPECT_EQ(warnings, std::vector<std::string>{"drafts file cannot be decoded; drafts start empty"});
        store->setDraft("fresh", "rex");
        save(*store);
        // The damaged contents count as lost: the next save replaces them with the new draft
        // alone.
        EXPECT_EQ(nlohmann::json::parse(fileText()), (nlohmann::json{{"rex", "fresh"}}));
    }
}

TEST_F(MessageDraftStoreTest, AnUnreadableFileIsNeverWrittenOver) {
    // Something that exists but cannot be read as a file, whoever runs the test.
    fs::create_directories(directory() / "drafts.json" / "inside");
    auto store = makeStore();
    EXPECT_EQ(store->draft("ivy"), "");
    // An unreadable file may still hold good drafts, unlike an undecodable one. Accepting edits
    // now would lead to a save that destroys them.
    store->setDraft("lost edit", "rex");  // dropped: the store is not loaded
    save(*store);
    EXPECT_TRUE(fs::is_directory(directory() / "drafts.json" / "inside"));
    // Each use tries again: once readable, the file is loaded.
    fs::remove_all(directory() / "drafts.json");
    writeFile(R"({"ivy":"kept"})");
    EXPECT_EQ(store->draft("ivy"), "kept");
    // Still empty after loading, so the dropped edit was not kept aside and merged in later.
    EXPECT_EQ(store->draft("rex"), "");
}

// The process may write files of at most `bytes` while it lives: a write
// past it fails as on a full disk (EFBIG instead of ENOSPC).
class ScopedFileSizeLimit {
public:
    // Going past the limit raises SIGXFSZ, which ends the process by default. It is ignored before
    // the limit is lowered, so that write() returns EFBIG instead.
    explicit ScopedFileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        rlimit limit = before_;
        // Lowers just the soft limit. The hard one stays as it was, because a process without
        // privileges could not raise it again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        // Runs after the limit is back, so the old signal handling never meets the small limit.
        std::signal(SIGXFSZ, signal_);
    }

private:
    rlimit before_{};
    void (*signal_)(int);
};

TEST_F(MessageDraftStoreTest, AWriteThatFailsIsLoggedAndLeavesTheFileAsItWas) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto store = makeStore();
    store->setDraft("short", "ivy");
    save(*store);
    // 8192 characters against a limit of 1024 bytes: the write can begin and then fails part way,
    // which is the case that could leave a torn file.
    const std::string longer(8192, 'w');
    store->setDraft(longer, "ivy");
    {
        // The inner block ends the limit before the checks, so it covers the save and nothing else
        // in the test.
        const ScopedFileSizeLimit limit(1024);
        save(*store);
    }
    EXPECT_EQ(log->take("MessageDraftStore", fernhollowlogger::LogLevel::error),
              std::vector<std::string>{"cannot write " + (directory() / "drafts.json").string() +
                                       " (the drafts stay in memory): cannot write it: " + std::strerror(EFBIG)});
    // The old draft is intact because the new text goes to a temporary file first, while the
    // longer text stays in memory and can be saved later.
    EXPECT_EQ(nlohmann::json::parse(fileText()), (nlohmann::json{{"ivy", "short"}}));
    EXPECT_EQ(store->draft("ivy"), longer);
    // The half-written temporary file is gone.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"drafts.json"});
}

TEST_F(MessageDraftStoreTest, RemoveAllWaitsForTheRunningWriteThenDeletes) {
    auto store = makeStore();
    store->setDraft("one", "ivy");
    auto saving = concurrencykit::spawn(main, store->save());
    // Runs main alone and not drainAll(), which would finish the write before removeAll() is
    // called.
    main->runUntilIdle();  // the write job now waits on the file executor
    ASSERT_EQ(files->pendingJobs(), 1u);
    // Called while the write is queued. Deleting at once would let that write bring the file back,
    // so the deletion has to come after it.
    store->removeAll();
    drainAll();
    EXPECT_TRUE(saving.isDone());
    EXPECT_FALSE(fs::exists(directory() / "drafts.json"));
    EXPECT_EQ(store->draft("ivy"), "");
    // The removal leaves no unsaved change behind; otherwise this save would create the file
    // again.
    save(*store);  // nothing changed since: nothing written
    EXPECT_FALSE(fs::exists(directory() / "drafts.json"));
}

TEST_F(MessageDraftStoreTest, DraftStartsFromTheStoreAndFlushReturnsBeforeTheWrite) {
    writeFile(R"({"ivy":"hello"})");
    auto store = makeStore();
    MessageDraft draft("ivy", store);
    EXPECT_EQ(draft.text(), "hello");
    int notified = 0;
    draft.observers().add([&] { ++notified; });
    // Setting the text it already has is no change, so observers stay quiet.
    draft.setText("hello");
    EXPECT_EQ(notified, 0);
    draft.setText("hello there");
    EXPECT_EQ(notified, 1);
    draft.flush();
    // flush() has only started the save. The file changes when the executors run, so a caller is
    // not held up by the disk.
    EXPECT_EQ(fileText(), R"({"ivy":"hello"})");  // not yet
    drainAll();
    EXPECT_EQ(nlohmann::json::parse(fileText()), (nlohmann::json{{"ivy", "hello there"}}));
}

}  // namespace
}  // namespace lumora::core
