/*
 * Checks the manifest of a model bundle and the storage that takes its files from download to
 * installed folder. The manifest tests work on plain values: JSON decoding, validity against a
 * version, progress and state comparison. The storage tests use real files: downloaded() writes
 * one, stage() checks it against its manifest entry, and promote() turns the staging folder into
 * the installed one when its directory digest equals the version. That chain holds because
 * manifestOf() makes the version the combined digest of the entries, so expected hashes follow
 * from the contents.
 */
#include "Core/Models/InferenceModels.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "Core/Models/ModelBundleDigest.h"
#include "Core/tests/InferenceModelsTestSupport.h"

namespace lumora::core {
namespace {

namespace fs = std::filesystem;
using File = InferenceModelsManifest::File;

using testing::digestOf;
using testing::manifestOf;

TEST(InferenceModelsManifestTest, DecodesTheJSONFormAndRefusesOthers) {
    // Unknown keys, here "extra" and "more", are skipped rather than refused, so a manifest may
    // gain fields without breaking this decoder.
    const auto manifest = InferenceModelsManifest::decode(
        R"({"version":"v","extra":1,"files":[{"name":"a.bundle","bytes":3,"sha256":"ab","more":true}]})");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest, (InferenceModelsManifest{"v", {{"a.bundle", 3, "ab"}}}));
    using namespace std::string_view_literals;
    // The sv literal keeps its embedded NUL, so the text holds a valid document followed by more
    // bytes and must be refused as a whole; a plain C string would end at the NUL. The last
    // entry's size is 2^64 - 1, which does not fit the signed 64-bit byte count, and 1.5 is no
    // whole number of bytes.
    const std::string_view bad[] = {
        "", "[]", "{\"version\":\"v\",\"files\":[]}\0{\"version\":\"w\"}"sv, R"({"files":[]})", R"({"version":"v"})", R"({"version":1,"files":[]})",
        R"({"version":"v","files":[{"name":"a.bundle","sha256":"ab"}]})",
        R"({"version":"v","files":[{"name":"a.bundle","bytes":1.5,"sha256":"ab"}]})",
        R"({"version":"v","files":[{"name":"a.bundle","bytes":18446744073709551615,"sha256":"ab"}]})",
    };
    for (const auto text : bad) EXPECT_FALSE(InferenceModelsManifest::decode(text)) << text;
}

TEST(InferenceModelsManifestTest, OnlyTheGenuineManifestOfAVersionIsValid) {
    const auto good = manifestOf({{"b.bundle", "bee"}, {"a.bundle", "ay"}});
    EXPECT_TRUE(good.isValid(good.version));
    EXPECT_FALSE(good.isValid("other"));

    // The entries start as b, a and end as a, b. The version stays valid, so the combined digest
    // must not depend on the order in which files are listed.
    auto reordered = good;
    std::swap(reordered.files[0], reordered.files[1]);
    EXPECT_TRUE(reordered.isValid(good.version));

    // The version is recomputed for zero entries, so the digest agrees and the refusal comes from
    // the empty list itself.
    auto empty = good;
    empty.files.clear();
    empty.version = combinedDigest({});
    EXPECT_FALSE(empty.isValid(empty.version));

    // One changed file hash changes the combined digest, so the entries no longer add up to the
    // version they claim.
    auto notItsDigest = good;
    notItsDigest.files[0].sha256 = digestOf("changed");
    EXPECT_FALSE(notItsDigest.isValid(good.version));

    // Hostile names, repeats and sizes, each with a version that matches its entries.
    const std::vector<std::vector<File>> hostile = {
        {{"../a.bundle", 1, "d"}},
        {{"dir/a.bundle", 1, "d"}},
        {{".hidden.bundle", 1, "d"}},
        {{std::string("a\0b.bundle", 10), 1, "d"}},
        {{"a.txt", 1, "d"}},
        {{".bundle", 1, "d"}},
        {{"a.bundle", 1, "d"}, {"a.bundle", 1, "d"}},
        {{"a.bundle", -1, "d"}},
        {{"a.bundle", std::numeric_limits<std::int64_t>::max(), "d"}, {"b.bundle", 1, "d"}},
    };
    // The version is recomputed for every list, so a refusal cannot be put down to a stale
    // version. In the last list the sizes are the largest int64 and 1, whose plain sum would
    // overflow.
    for (const auto& files : hostile) {
        InferenceModelsManifest manifest{"", files};
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& file : files) entries.emplace_back(file.name, file.sha256);
        manifest.version = combinedDigest(entries);
        EXPECT_FALSE(manifest.isValid(manifest.version)) << files[0].name;
    }
}

TEST(InferenceModelsManifestTest, FractionMovesInWholePercents) {
    // The total is 200 bytes, so one percent is 2 bytes.
    const InferenceModelsManifest manifest{"v", {{"a.bundle", 50, "x"}, {"b.bundle", 150, "y"}}};
    // 75 of 200 is 0.375, cut down to 0.37 and not rounded up.
    EXPECT_DOUBLE_EQ(manifest.fraction({{"b.bundle", 75}}), 0.37);
    EXPECT_DOUBLE_EQ(manifest.fraction({{"a.bundle", 500}}), 0.25);  // capped at the file's size
    // 199 of 200 is 0.995. Rounding would show 1.0 with a byte still to come, so the value stays
    // at 0.99 until the last byte is there.
    EXPECT_EQ(manifest.fraction({{"a.bundle", 50}, {"b.bundle", 149}}), 0.99);
    EXPECT_EQ(manifest.fraction({{"a.bundle", 50}, {"b.bundle", 150}}), 1.0);
    // A total of zero bytes gives 0.0 instead of a division by zero, whatever count is reported.
    EXPECT_EQ((InferenceModelsManifest{"v", {{"a.bundle", 0, "x"}}}.fraction({{"a.bundle", 9}})), 0.0);
    EXPECT_EQ(manifest.file("b.bundle")->bytes, 150);
    // Names are matched by exact case, and an unknown name gives a null pointer that callers have
    // to check.
    EXPECT_EQ(manifest.file("B.bundle"), nullptr);
}

TEST(InferenceModelsManifestTest, StatesCompareTheirOwnPayloadOnly) {
    using State = InferenceModelsState;
    // Equality covers the payload as well as the kind: a step of one percent makes a different
    // state, and so does another reason at the same progress.
    EXPECT_EQ(State::downloading(0.5), State::downloading(0.5));
    EXPECT_NE(State::downloading(0.5), State::downloading(0.51));
    EXPECT_EQ(State::installed(), State::installed());
    EXPECT_NE(State::waiting(State::WaitReason::offline, 0.1), State::waiting(State::WaitReason::stalled, 0.1));
    EXPECT_EQ(State::failed(State::FailReason::httpStatus(404), 0.2), State::failed(State::FailReason::httpStatus(404), 0.2));
    EXPECT_NE(State::failed(State::FailReason::httpStatus(404), 0.2), State::failed(State::FailReason::httpStatus(500), 0.2));
    EXPECT_STREQ(toString(State::WaitReason::stalled), "stalled");
    EXPECT_STREQ(telemetryCode(State::FailReason::Kind::fileSystem), "file_system");
}

// Gives each test its own folder tree, with downloads apart from the storage container. The
// container is not created here, so the storage has to cope with its absence and make it when
// needed.
class InferenceModelsStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("inference-models-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by a run that died could carry the same name;
        // it is cleared before use.
        fs::remove_all(root);
        fs::create_directories(root / "downloads");
        storage.container = root / "InferenceModels";
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path downloaded(const std::string& name, const std::string& text) {
        const fs::path file = root / "downloads" / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. A second call with the same name replaces the
        // contents.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    fs::path root;
    InferenceModelsStorage storage;
};

TEST_F(InferenceModelsStorageTest, StagesVerifiedFilesAndPromotesACompleteBundle) {
    const auto manifest = manifestOf({{"a.bundle", "ay"}, {"b.bundle", "bee"}});
    EXPECT_FALSE(storage.installedBundle(manifest.version));
    EXPECT_TRUE(storage.stagedFileNames(manifest.version).empty());

    // "not ay" differs from the entry in size and hash. stage() reports this by returning false
    // and leaves the download where it was.
    const fs::path wrong = downloaded("a", "not ay");
    EXPECT_FALSE(storage.stage(wrong, manifest.files[0], manifest.version));
    EXPECT_TRUE(fs::exists(wrong));

    EXPECT_TRUE(storage.stage(downloaded("a", "ay"), manifest.files[0], manifest.version));
    EXPECT_TRUE(storage.stage(downloaded("b", "bee"), manifest.files[1], manifest.version));
    EXPECT_EQ(storage.stagedFileNames(manifest.version), (std::set<std::string>{"a.bundle", "b.bundle"}));
    // The staged folder now hashes to the version itself, which is the condition promote() checks.
    EXPECT_EQ(directoryDigest(storage.stagingFolder(manifest.version)), manifest.version);

    // Two leftovers of other versions and one folder with a foreign name: promotion clears the
    // first two, matched by their "bundles_" names, and must leave the third alone.
    fs::create_directories(storage.container / "bundles_old");
    fs::create_directories(storage.container / "bundles_other.download");
    fs::create_directories(storage.container / "unrelated");
    const fs::path installed = storage.promote(manifest.version);
    EXPECT_EQ(installed, storage.bundleFolder(manifest.version));
    EXPECT_EQ(storage.installedBundle(manifest.version), installed);
    EXPECT_FALSE(fs::exists(storage.container / "bundles_old"));
    EXPECT_FALSE(fs::exists(storage.container / "bundles_other.download"));
    EXPECT_TRUE(fs::exists(storage.container / "unrelated"));
    EXPECT_FALSE(fs::exists(storage.stagingFolder(manifest.version)));
}

TEST_F(InferenceModelsStorageTest, AnExtraFileFailsPromotionAndEmptiesTheStaging) {
    const auto manifest = manifestOf({{"a.bundle", "ay"}});
    ASSERT_TRUE(storage.stage(downloaded("a", "ay"), manifest.files[0], manifest.version));
    // The wanted file is staged correctly, so the extra bundle file alone makes the directory
    // digest differ from the version.
    std::ofstream(storage.stagingFolder(manifest.version) / "extra.bundle") << "x";
    // Hidden files and other extensions take no part in the digest.
    std::ofstream(storage.stagingFolder(manifest.version) / ".hidden.bundle") << "x";
    // A try block, not EXPECT_THROW, because the digests carried by the exception are checked too.
    try {
        storage.promote(manifest.version);
        FAIL() << "promoted a foreign file";
    } catch (const InferenceModelsStorage::HashMismatch& mismatch) {
        EXPECT_EQ(mismatch.expected, manifest.version);
        EXPECT_NE(mismatch.actual, manifest.version);
    }
    // The failed staging folder is removed, so the next attempt starts empty instead of meeting
    // the same foreign file again.
    EXPECT_FALSE(fs::exists(storage.stagingFolder(manifest.version)));
    EXPECT_FALSE(storage.installedBundle(manifest.version));
}

TEST_F(InferenceModelsStorageTest, AFolderWithoutBundleFilesIsNotInstalled) {
    fs::create_directories(storage.bundleFolder("v"));
    // The folder exists under the right name but holds no bundle file, so existence alone does not
    // count as installed.
    std::ofstream(storage.bundleFolder("v") / "readme.txt") << "x";
    EXPECT_FALSE(storage.installedBundle("v"));
    EXPECT_THROW(fileDigest(root / "missing"), std::system_error);
    EXPECT_THROW(directoryDigest(root / "missing"), std::system_error);
    // A name that is not a plain bundle file is never a destination.
    EXPECT_THROW(storage.stage(downloaded("x", "x"), {"../x.bundle", 1, digestOf("x")}, "v"), std::invalid_argument);
    // From a staging folder inside the container, "../x.bundle" would land here.
    EXPECT_FALSE(fs::exists(storage.container / "x.bundle"));
}

// A file's digest is that of its bytes whether the page cache holds them or
// they come from the disk, across several chunks and a last one cut short.
TEST_F(InferenceModelsStorageTest, AFileDigestCoversEveryByteWhereverItIsRead) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(11);
    // The sizes are an empty file, a single byte, and 3 MiB plus 17 bytes, 3145745 in all.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3 * 1024 * 1024 + 17}}) {
        std::string text(size, '\0');
        for (char& c : text) c = static_cast<char>(random());
        const fs::path file = downloaded("d", text);
        for (const bool cached : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (cached ? " cached" : " from the disk"));
            // The file was just written, so its pages are still cached for the first pass. Before
            // the second they are flushed and then dropped; the flush comes first because the
            // kernel's hint does not discard pages that are still dirty.
            if (!cached) {
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                ::fdatasync(fd);
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
            EXPECT_EQ(fileDigest(file), digestOf(text));
        }
    }
}

TEST_F(InferenceModelsStorageTest, AnUppercaseDigestNeverMatches) {
    File entry{"a.bundle", 2, digestOf("ay")};
    // Size and contents are right and just the letter case of the hash differs, so the comparison
    // is one of exact text. The cast to unsigned char is needed because toupper is undefined for
    // negative values.
    for (char& c : entry.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(storage.stage(downloaded("a", "ay"), entry, "v"));
}

}  // namespace
}  // namespace lumora::core
