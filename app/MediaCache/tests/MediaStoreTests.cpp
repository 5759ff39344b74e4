/*
 * Checks the disk side of the media cache without any network: how addresses become file names,
 * how the store is trimmed, and how a partial file becomes a stored one. The first tests call
 * MediaStore and the naming functions directly, while the fixture's tests go through MediaCache,
 * where a partial is named, written and then committed. Access times decide what is evicted, so
 * the helpers plant them and read them back. Tests that write files do so in a temporary folder of
 * their own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "MediaCache/MediaCache.h"
#include "MediaCache/MediaStore.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::mediacache {
namespace {

namespace fs = std::filesystem;

// A fixed stand-in for the system's type database.
bool fixedAudiovisual(std::string_view extension) {
    // The comparison is exact, so MP3 in capitals is not known here. Expectations below about
    // upper-case extensions rest on this.
    for (const char* known : {"mp3", "mp4", "m4a", "mov", "wav"}) {
        if (extension == known) return true;
    }
    return false;
}

void writeFile(const fs::path& file, std::size_t size, char fill = 'x') {
    std::ofstream(file, std::ios::binary) << std::string(size, fill);
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sets a file's access time to `seconds` after the epoch, leaving its modification time.
void setAccessed(const fs::path& file, time_t seconds) {
    // UTIME_OMIT in the second slot tells utimensat to leave the modification time as it is; the
    // first slot is the access time.
    const struct timespec times[2] = {{seconds, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Callers pass files that exist, as the result of stat is not checked. Reading the status does not
// itself move the access time, so it can be used between lookups.
struct stat statOf(const fs::path& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status;
}

TEST(MediaStoreNaming, NamesAreTheDigestWithAnExtensionOnlyForSafeAudioAndVideo) {
    // SHA-1 of "abc" is a9993e36...; of the empty text there is no name.
    EXPECT_EQ(storedFileName("abc", fixedAudiovisual), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(storedFileName("", fixedAudiovisual), std::nullopt);

    struct Case {
        const char* url;
        const char* extension;  // null: the bare digest
    };
    // The name hashes the address, and the extension is added only when the last path component
    // has one that passes both the character check and the table. A leading dot, as in .mp3,
    // starts a name and not an extension. In x.m%34a the %34 decodes to 4, which gives m4a.
    for (const Case& c : std::array<Case, 11>{{
             {"https://cdn.example/music/theme.mp3", "mp3"},
             {"https://cdn.example/v/intro.mp4?token=1#t=2", "mp4"},
             {"https://cdn.example/portrait.png", nullptr},
             {"https://cdn.example/music/theme", nullptr},
             {"https://cdn.example/music/.mp3", nullptr},
             {"https://cdn.example/a.b.wav", "wav"},
             {"https://cdn.example/x.MP3", nullptr},                // the table is exact; the system's is not
             {"https://cdn.example/x.mp3%2F..%2F..%2Fevil", nullptr},  // decodes to a path, never an extension
             {"https://cdn.example/x.m%34a", "m4a"},                // decoded first, then checked
             {"not a url.mp3", nullptr},
             {"https://cdn.example/x.mp3aaaaaaaaaaaaaa", nullptr},  // 17 characters
         }}) {
        const auto name = storedFileName(c.url, fixedAudiovisual);
        ASSERT_TRUE(name) << c.url;
        // A SHA-1 digest is 40 hex digits. With an extension come a dot and its letters, so mp3
        // gives 41 + 3 = 44 characters.
        EXPECT_EQ(name->size(), c.extension ? 41 + std::string(c.extension).size() : 40) << c.url << " -> " << *name;
        if (c.extension) EXPECT_TRUE(name->ends_with(std::string(".") + c.extension)) << *name;
        // A slash in the name would let an address choose a place outside the store's folder.
        EXPECT_EQ(name->find('/'), std::string::npos) << *name;
    }
}

TEST(MediaStoreNaming, OnlyShortAlphanumericExtensionsAreTaken) {
    struct Case {
        const char* url;
        std::optional<std::string> extension;
    };
    // No table of types is involved here, only the form of the extension. The last dot of the last
    // component counts, so a.tar.gz gives gz and dir.d/file gives nothing. The escapes decode to a
    // slash, a null byte and a non-ASCII letter, and each of them rules the extension out.
    for (const Case& c : std::array<Case, 9>{{
             {"https://h/a.ogg", "ogg"},
             {"https://h/a.abcdefghijklmnop", "abcdefghijklmnop"},  // 16 characters: the longest taken
             {"https://h/a.abcdefghijklmnopq", std::nullopt},       // 17
             {"https://h/a.tar.gz", "gz"},
             {"https://h/a.", std::nullopt},
             {"https://h/dir.d/file", std::nullopt},
             {"https://h/a.m%2F..", std::nullopt},
             {"https://h/a.x%00y", std::nullopt},
             {"https://h/a.%C3%A9", std::nullopt},
         }}) {
        EXPECT_EQ(safePathExtension(c.url), c.extension) << c.url;
    }
}

TEST(MediaStoreEviction, TrimRemovesTheLeastRecentlyUsedUntilUnderTheLimit) {
    testsupport::TemporaryFolder folder("lumora-media");
    // Four files of 16 KiB; a limit that holds two of them whatever the block size.
    const std::uint64_t limit = 2 * 16 * 1024 + 4096;
    auto store = MediaStore::open(folder.path(), limit, fixedAudiovisual);
    ASSERT_TRUE(store);
    fs::create_directories(folder / ".partial");
    // At 64 KiB this partial alone exceeds the limit of 36864 bytes. It must neither be trimmed
    // nor counted, or the size check at the end would fail.
    writeFile(folder / ".partial" / "in-progress", 64 * 1024);
    const std::array<const char*, 4> names{"a", "b", "c", "d"};
    const std::array<time_t, 4> accessed{4000, 1000, 3000, 0};  // d: never read counts as oldest
    for (std::size_t i = 0; i < names.size(); ++i) {
        writeFile(folder / names[i], 16 * 1024);
        // The stamp has to follow the write, and it makes the age of each file independent of the
        // order of creation.
        setAccessed(folder / names[i], accessed[i]);
    }
    // At 16 KiB each the four files take 65536 bytes. Removing d (0) leaves 49152 and removing b
    // (1000) leaves 32768, which is under 36864, so c and a stay.
    store->trim();
    EXPECT_TRUE(fs::exists(folder / "a"));
    EXPECT_TRUE(fs::exists(folder / "c"));
    EXPECT_FALSE(fs::exists(folder / "b"));
    EXPECT_FALSE(fs::exists(folder / "d"));
    EXPECT_TRUE(fs::exists(folder / ".partial" / "in-progress"));
    EXPECT_LE(store->allocatedSize(), limit);

    // Under the limit a trim removes nothing.
    store->trim();
    EXPECT_TRUE(fs::exists(folder / "a") && fs::exists(folder / "c"));
}

TEST(MediaStoreEviction, TouchMovesTheAccessTimeAndKeepsTheModificationTime) {
    testsupport::TemporaryFolder folder("lumora-media");
    writeFile(folder / "f", 10);
    // Both times are planted far in the past and differ from each other, so a change to either one
    // can be told apart.
    const struct timespec times[2] = {{1000, 0}, {2000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "f").c_str(), times, 0), 0);
    ASSERT_TRUE(MediaStore::touch(folder / "f"));
    const struct stat status = statOf(folder / "f");
    // Any clock set to the present is past this value, so the access time was moved to now and not
    // merely changed.
    EXPECT_GT(status.st_atim.tv_sec, 1'700'000'000);
    EXPECT_EQ(status.st_mtim.tv_sec, 2000);
    // A missing file is reported by the return value, not by an exception.
    EXPECT_FALSE(MediaStore::touch(folder / "missing"));
}

class MediaCacheStoreTest : public ::testing::Test {
protected:
    testsupport::TemporaryFolder folder{"lumora-media"};
    // The default limit of 1 MiB is far above what the tests using it write, so no trim interferes
    // with them.
    std::shared_ptr<MediaCache> make(std::uint64_t limit = 1u << 20) {
        return MediaCache::make({.directory = folder.path(), .sizeLimit = limit, .isAudiovisual = fixedAudiovisual});
    }
};

TEST_F(MediaCacheStoreTest, ConstructionEmptiesThePartialFolderAndKeepsTheStore) {
    // The leftovers must be on disk before the cache is made, since construction does the
    // clearing. The nested folder makes sure that the removal is recursive.
    fs::create_directories(folder / ".partial" / "nested");
    writeFile(folder / ".partial" / "LEFT-OVER.mp3", 100);
    writeFile(folder / "kept", 100);
    auto cache = make();
    EXPECT_FALSE(fs::exists(folder / ".partial"));
    EXPECT_TRUE(fs::exists(folder / "kept"));
    ASSERT_TRUE(cache->store());
}

TEST_F(MediaCacheStoreTest, PartialNamesAreUniqueUUIDsInsideThePartialFolder) {
    auto cache = make();
    const fs::path first = cache->makePartialFileURL("https://h/theme.mp3");
    const fs::path second = cache->makePartialFileURL("https://h/theme.mp3");
    // Decoded, the end of this address would climb out of the folder, so the partial gets no
    // extension at all.
    const fs::path hostile = cache->makePartialFileURL("https://h/x.mp3%2F..%2F..%2Fevil");
    EXPECT_NE(first, second);
    // Construction does not leave a partial folder behind; asking for a partial name creates it.
    EXPECT_TRUE(fs::is_directory(folder / ".partial"));
    for (const fs::path& partial : {first, second, hostile}) EXPECT_EQ(partial.parent_path(), folder / ".partial");
    EXPECT_EQ(first.extension(), ".mp3");
    EXPECT_EQ(hostile.extension(), "");
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(hostile.filename().string().size(), 36u);
}

TEST_F(MediaCacheStoreTest, CommitLinksThePartialAndASecondCommitKeepsTheFirstFile) {
    auto cache = make();
    const std::string url = "https://h/theme.mp3";
    EXPECT_FALSE(cache->isCached(url));
    const fs::path first = cache->makePartialFileURL(url);
    writeFile(first, 1000, 'a');
    const fs::path stored = cache->commit(first, url);
    EXPECT_EQ(stored, folder / (*storedFileName(url, fixedAudiovisual)));
    EXPECT_EQ(statOf(stored).st_ino, statOf(first).st_ino);  // a link, never a copy
    // The stored name is a second link to the same data, so removing the partial's name leaves the
    // contents readable.
    fs::remove(first);
    EXPECT_EQ(readFile(stored), std::string(1000, 'a'));

    // The second partial holds different bytes under the same address, so the contents tell which
    // of the two commits was kept.
    const fs::path second = cache->makePartialFileURL(url);
    writeFile(second, 1000, 'b');
    EXPECT_EQ(cache->commit(second, url), stored);
    EXPECT_EQ(readFile(stored), std::string(1000, 'a'));
    EXPECT_TRUE(cache->isCached(url));
    EXPECT_EQ(cache->existingFile(url), stored);
}

TEST_F(MediaCacheStoreTest, LookupsTouchOnlyWhenAskedTo) {
    auto cache = make();
    const std::string url = "https://h/song.m4a";
    const fs::path partial = cache->makePartialFileURL(url);
    writeFile(partial, 10);
    const fs::path stored = cache->commit(partial, url);
    // Backdated only after the commit, because committing touches the stored file itself.
    setAccessed(stored, 1000);
    EXPECT_TRUE(cache->isCached(url));
    EXPECT_EQ(statOf(stored).st_atim.tv_sec, 1000);
    // This lookup counts as a use and refreshes the access time, which guards the file against
    // eviction; isCached above left it at 1000.
    EXPECT_EQ(cache->cachedFileURL(url), stored);
    EXPECT_GT(statOf(stored).st_atim.tv_sec, 1000);
}

TEST_F(MediaCacheStoreTest, CommitTrimsTheStoreOldestFirst) {
    auto cache = make(2 * 16 * 1024 + 4096);
    std::vector<fs::path> stored;
    for (const char* url : {"https://h/1.mp3", "https://h/2.mp3", "https://h/3.mp3"}) {
        const fs::path partial = cache->makePartialFileURL(url);
        writeFile(partial, 16 * 1024);
        stored.push_back(cache->commit(partial, url));
        fs::remove(partial);
        // The stamps become 1001, 1002 and 1003. Each is set after its own commit, so the trim in
        // the third commit sees 1001 and 1002 for the older files. Three files take 48 KiB against
        // a limit of 36 KiB, so one has to go.
        setAccessed(stored.back(), 1000 + static_cast<time_t>(stored.size()));
    }
    // The third commit touched its own file, so the first, oldest, went.
    EXPECT_FALSE(fs::exists(stored[0]));
    EXPECT_TRUE(fs::exists(stored[1]));
    EXPECT_TRUE(fs::exists(stored[2]));
}

TEST_F(MediaCacheStoreTest, TheFileJustFiledIsNeverTheOneTrimmed) {
    // The older files carry a later access time than the clock gives the new
    // one (stamps within one tick are equal, a stepped clock goes back):
    // the file just filed is still the one the caller is handed.
    auto cache = make(2 * 16 * 1024 + 4096);
    std::vector<fs::path> older;
    for (const char* url : {"https://h/1.mp3", "https://h/2.mp3"}) {
        older.push_back(cache->storeBytes(url, std::vector<std::uint8_t>(16 * 1024, 'o')));
        // An hour ahead of the clock makes the older files look more recently used than the new
        // one, so trimming by access time alone would pick the new file.
        setAccessed(older.back(), std::time(nullptr) + 3600);
    }
    const fs::path filed = cache->storeBytes("https://h/3.mp3", std::vector<std::uint8_t>(16 * 1024, 'n'));
    EXPECT_TRUE(fs::exists(filed));
    EXPECT_EQ(readFile(filed), std::string(16 * 1024, 'n'));
    // Adding the two results counts the survivors. Exactly one older file must go, but which one
    // is left open, as their stamps may be equal.
    EXPECT_EQ(fs::exists(older[0]) + fs::exists(older[1]), 1);
}

TEST_F(MediaCacheStoreTest, ConcurrentCommitsOfOneAddressAllGetTheOneStoredFile) {
    auto cache = make(1u << 20);
    const std::string url = "https://h/race.mp3";
    // Sized before the threads start, so each thread writes to its own element and the vector
    // never reallocates under them.
    std::vector<fs::path> results(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, i] {
            const fs::path partial = cache->makePartialFileURL(url);
            // Every thread writes its own letter, a to f, at the same length, so whichever commit
            // wins, the stored file has 4096 bytes.
            writeFile(partial, 4096, static_cast<char>('a' + i));
            results[i] = cache->commit(partial, url);
            fs::remove(partial);
        });
    }
    // The results may be read only after the joins; until then the threads may still be writing
    // them.
    for (std::thread& thread : threads) thread.join();
    for (const fs::path& result : results) EXPECT_EQ(result, results.front());
    EXPECT_EQ(readFile(results.front()).size(), 4096u);
    EXPECT_TRUE(fs::is_empty(folder / ".partial"));
}

TEST_F(MediaCacheStoreTest, AStoreThatCannotOpenFindsNothingAndFailsCommits) {
    writeFile(folder / "file", 1);
    // The parent of this directory is a regular file, so the store's folder cannot be created.
    // Making the cache still succeeds, and the failure shows in the calls that need the store.
    auto cache = MediaCache::make({.directory = folder / "file" / "store", .isAudiovisual = fixedAudiovisual});
    EXPECT_FALSE(cache->store());
    EXPECT_FALSE(cache->isCached("https://h/a.mp3"));
    // Lookups can answer that nothing is there, but a commit has no file to return, so it must
    // throw.
    try {
        cache->commit(folder / "file", "https://h/a.mp3");
        FAIL() << "commit without a store succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST_F(MediaCacheStoreTest, OnlyHttpsIsFetchableAndLoopbackHttpWhenAllowed) {
    auto strict = make();
    auto development = MediaCache::make({.directory = folder.path(), .allowLoopbackHTTP = true});
    struct Case {
        const char* url;
        bool strict;
        bool development;
    };
    // Loopback covers both the address and the name localhost, with or without a port. The last
    // row is https but has no host, so both caches refuse it.
    for (const Case& c : std::array<Case, 7>{{
             {"https://cdn.example/a.mp3", true, true},
             {"http://cdn.example/a.mp3", false, false},
             {"http://127.0.0.1:8080/media/a.mp3", false, true},
             {"http://localhost/a.mp3", false, true},
             {"file:///etc/passwd", false, false},
             {"ftp://cdn.example/a.mp3", false, false},
             {"https:///a.mp3", false, false},
         }}) {
        EXPECT_EQ(strict->isFetchable(c.url), c.strict) << c.url;
        EXPECT_EQ(development->isFetchable(c.url), c.development) << c.url;
    }
}

}  // namespace
}  // namespace lumora::mediacache
