// The repository over our download service against the local model store:
// real transfers, journals and files on disk.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "BackgroundDownload/HTTPDownloadSession.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/tests/Eventually.h"
#include "Core/Models/RemoteInferenceModelsRepository.h"
#include "Core/tests/InferenceModelsTestSupport.h"
#include "tests/peers/modelstore/ModelStorePeer.h"

namespace lumora::core {
namespace {

namespace ck = concurrencykit;
namespace fs = std::filesystem;
using ck::testing::eventually;
using peers::ModelStoreFailure;
using State = InferenceModelsState;

// Returns the whole file, or an empty string if it cannot be opened. The extra parentheses keep
// the line from being parsed as a function declaration.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Serves two random files from a local peer and opens repositories over one storage folder. A test
// can drop its repository and open another to act out a restart, since the storage and the peer
// outlive it.
class InferenceModelsDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep parallel runs apart.
        root = fs::temp_directory_path() / ("inference-download-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        // The fixed seed gives the same bytes on every run.
        std::mt19937 random(11);
        for (auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{{"a.bundle", 3 << 20},
                                                                                     {"b.bundle", 2 << 20}}) {
            std::string text(size, '\0');
            for (char& c : text) c = static_cast<char>(random());
            contents.emplace_back(name, std::move(text));
        }
        // Built from the finished contents, and needed before the next line because its version
        // names the folder the peer serves from.
        manifest = testing::manifestOf(contents);
        fs::create_directories(root / "store" / manifest.version);
        for (const auto& [name, text] : contents) {
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the peer starts.
            std::ofstream(root / "store" / manifest.version / name, std::ios::binary) << text;
        }
        peer = std::make_unique<peers::ModelStorePeer>(peers::ModelStorePeer::Options{root / "store", {}});
        storage.container = root / "InferenceModels";
    }
    void TearDown() override {
        // The repository goes first, while the peer and the files it may still be using exist; the
        // folder goes last.
        repository.reset();
        peer.reset();
        fs::remove_all(root);
    }

    // Opens a repository over the shared storage with a real HTTP session. Needs the peer and
    // manifest from SetUp. Opening again after a reset uses the same identifier and storage, which
    // is what lets an earlier transfer be found.
    std::shared_ptr<RemoteInferenceModelsRepository> open() {
        return RemoteInferenceModelsRepository::make(
            {.version = manifest.version,
             .manifest = manifest,
             .baseURL = peer->baseURL(),
             .storage = storage,
             .makeSession = [http = http](std::shared_ptr<platform::DownloadDelegate> delegate,
                                          std::shared_ptr<ck::Executor> executor, const fs::path& folder) {
                 return platform::HTTPDownloadSession::make({.identifier = RemoteInferenceModelsRepository::kIdentifier,
                                                             .directory = folder,
                                                             .http = http,
                                                             .delegate = std::move(delegate),
                                                             .delegateExecutor = std::move(executor)});
             }});
    }
    State state() const { return repository->states()->value(); }
    // True only if a folder is installed and each served file is in it byte for byte. A missing
    // file reads as empty and so does not match.
    bool installedAsStored() const {
        const auto folder = repository->installedFolder()->value();
        if (!folder) return false;
        for (const auto& [name, text] : contents) {
            if (readFile(*folder / name) != text) return false;
        }
        return true;
    }

    fs::path root;
    std::vector<std::pair<std::string, std::string>> contents;
    InferenceModelsManifest manifest;
    std::unique_ptr<peers::ModelStorePeer> peer;
    InferenceModelsStorage storage;
    std::shared_ptr<platform::HTTPSession> http = platform::HTTPSession::make({.label = "inference-models"});
    std::shared_ptr<RemoteInferenceModelsRepository> repository;
};

TEST_F(InferenceModelsDownloadTest, DownloadsVerifiesAndInstallsFromTheStore) {
    repository = open();
    // Activation runs on the global executor while the test polls the state, so the checks that
    // follow must wait for the outcome.
    ck::spawn(ck::globalExecutor(), repository->activate());
    ASSERT_TRUE(eventually([&] { return state() == State::installed(); })) << "state " << static_cast<int>(state().kind);
    EXPECT_TRUE(installedAsStored());
    EXPECT_EQ(*repository->installedFolder()->value(), storage.bundleFolder(manifest.version));
    // Installing leaves no staged copy behind.
    EXPECT_FALSE(fs::exists(storage.stagingFolder(manifest.version)));
    // One request for each of the two files, so nothing was fetched twice.
    EXPECT_EQ(peer->requests().size(), 2u);
}

TEST_F(InferenceModelsDownloadTest, AStatusFailsTheBundleUntilARetry) {
    // Must be set before activation, or the requests could be answered before the failure is in
    // place.
    peer->failNext({ModelStoreFailure::Kind::status, 404, 0});
    repository = open();
    ck::spawn(ck::globalExecutor(), repository->activate());
    ASSERT_TRUE(eventually([&] { return state().kind == State::Kind::failed; }));
    EXPECT_EQ(state().failReason, State::FailReason::httpStatus(404));
    // The 404 was set for one request only, so the retry is served normally.
    ck::spawn(ck::globalExecutor(), repository->retry());
    ASSERT_TRUE(eventually([&] { return state() == State::installed(); }));
    EXPECT_TRUE(installedAsStored());
}

TEST_F(InferenceModelsDownloadTest, AnInterruptedTransferResumesAfterARestart) {
    // 1 << 20 is 1,048,576 bytes, less than either file, so the stall always falls in the middle
    // of a transfer.
    constexpr std::uint64_t kSent = 1 << 20;
    peer->failNext({ModelStoreFailure::Kind::stall, 0, kSent});
    repository = open();
    ck::spawn(ck::globalExecutor(), repository->activate());
    // Waits for both conditions, because the two transfers run independently and either can get
    // there first.
    ASSERT_TRUE(eventually([&] {
        // Whichever request came first stalls; the other file is verified.
        return peer->stalledConnections() == 1 && storage.stagedFileNames(manifest.version).size() == 1;
    }));
    // Some of the stalled file has reached the disk (a loaded machine may take a
    // moment to write what the peer sent), so there is something to resume from.
    const auto verified = storage.stagedFileNames(manifest.version);
    ASSERT_EQ(verified.size(), 1u);
    double verifiedBytes = 0, allBytes = 0;
    for (const auto& [name, text] : contents) {
        allBytes += double(text.size());
        if (name == *verified.begin()) verifiedBytes = double(text.size());
    }
    // The part of the total that the verified file alone accounts for: 2/5 = 0.4 if b.bundle
    // finished, 3/5 = 0.6 if a.bundle did. A fraction above it must include bytes of the stalled
    // file. The margin of 1e-6 is about 5 bytes of the 5 MiB and absorbs rounding.
    const double share = verifiedBytes / allBytes;
    ASSERT_TRUE(eventually([&] { return state().fraction > share + 1e-6; })) << "nothing of the stalled file was written";
    repository.reset();  // the process ends mid-transfer; the journal stays
    // Removes the stall so that the second run can finish.
    peer->clearFailures();

    repository = open();
    // Checked before activation, so the progress can come only from what is on disk.
    EXPECT_GT(state().fraction, 0) << "the verified file counts at once";
    ck::spawn(ck::globalExecutor(), repository->activate());
    ASSERT_TRUE(eventually([&] { return state() == State::installed(); }));
    EXPECT_TRUE(installedAsStored());
    bool resumed = false;
    // The peer's list covers both runs. Requests without a byte range are skipped, and one fitting
    // offset is enough.
    for (const auto& request : peer->requests()) {
        // From what reached the disk before the end, at most what was sent.
        if (!request.range || !request.range->starts_with("bytes=")) continue;
        // Skips the 6 characters of "bytes=", and stoull stops at the dash: "bytes=524288-" gives
        // 524288. An offset of 0 would be a restart, and one above kSent would claim bytes that
        // were never sent.
        const auto offset = std::stoull(request.range->substr(6));
        resumed = resumed || (offset > 0 && offset <= kSent);
    }
    EXPECT_TRUE(resumed) << "continued with a range, not from the start";
}

}  // namespace
}  // namespace lumora::core
