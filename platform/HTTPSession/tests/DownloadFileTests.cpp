#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HTTPSession/DownloadFile.h"

namespace lumora::platform {
namespace {

namespace fs = std::filesystem;

// A folder on the disk the temporary folder is on (direct writes need a file
// system that takes them; tmpfs does not).
class DownloadFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(root);
        void* at = ::mmap(nullptr, kSource, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(at, MAP_FAILED);
        source = static_cast<char*>(at);
        std::mt19937 random(7);
        for (std::size_t i = 0; i < kSource; ++i) source[i] = static_cast<char>(random());
    }
    void TearDown() override {
        if (source) ::munmap(source, kSource);
        fs::remove_all(root);
    }
    // Skips the test where the file system takes no direct writes.
    bool directWritesTaken() {
        struct statx info {};
        std::ofstream(root / "probe");
        return ::statx(AT_FDCWD, (root / "probe").c_str(), 0, STATX_DIOALIGN, &info) == 0 && (info.stx_mask & STATX_DIOALIGN) &&
               info.stx_dio_offset_align > 1 && DownloadFile::kDirectAlign % info.stx_dio_offset_align == 0;
    }
    std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Which of the file's first `pages` pages are in the page cache.
    std::vector<bool> cached(const fs::path& file, std::size_t pages) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* at = ::mmap(nullptr, pages * page, PROT_READ, MAP_SHARED, fd, 0);
        std::vector<unsigned char> resident(pages, 0);
        if (at != MAP_FAILED) {
            ::mincore(at, pages * page, resident.data());
            ::munmap(at, pages * page);
        }
        ::close(fd);
        std::vector<bool> in(pages);
        for (std::size_t i = 0; i < pages; ++i) in[i] = resident[i] & 1;
        return in;
    }

    static constexpr std::size_t kSource = 1 << 20;
    const fs::path root = fs::temp_directory_path() / ("download-file-" + std::to_string(::getpid()));
    char* source = nullptr;  // page-aligned
};

// Only whole blocks (offset, length and memory all aligned) go direct; a
// piece that is not goes through the page cache and leaves the direct way
// open for the blocks after it. Bytes written direct are not in the page cache.
TEST_F(DownloadFileTest, OnlyWholeAlignedBlocksGoDirectAndTheRestAroundThem) {
    if (!directWritesTaken()) GTEST_SKIP() << "the temporary folder's file system takes no direct writes";
    constexpr std::size_t A = DownloadFile::kDirectAlign;
    DownloadFile file;
    ASSERT_EQ(file.open(root / "body", 0), 0);
    file.useWay(DownloadFile::Way::direct);
    const struct {
        const char* what;
        std::size_t from, count;  // within `source`, written one after the other
        bool direct;
    } pieces[] = {
        {"whole blocks", 0, 16 * A, true},
        {"a length that is not whole", 16 * A, 100, false},
        {"an offset that is not whole", 40 * A, A, false},
        {"back to a whole offset", 17 * A + 100, A - 100, false},
        {"memory that is not aligned", 18 * A + 1, A, false},
        {"whole blocks again", 19 * A, 16 * A, true},
    };
    std::string expected;
    for (const auto& piece : pieces) {
        SCOPED_TRACE(piece.what);
        ASSERT_EQ(file.write(source + piece.from, piece.count), 0);
        expected.append(source + piece.from, piece.count);
    }
    EXPECT_EQ(file.size(), expected.size());
    file.close();

    const auto resident = cached(root / "body", expected.size() / A);
    std::size_t at = 0;  // where each piece went in the file
    for (const auto& piece : pieces) {
        for (std::size_t page = at / A; piece.direct && page < (at + piece.count) / A; ++page) {
            EXPECT_FALSE(resident[page]) << piece.what << ": page " << page << " went through the page cache";
        }
        at += piece.count;
    }
    EXPECT_TRUE(contents(root / "body") == expected);
}

// A direct write the file system refuses (here: alignment finer than it
// takes) is written through the page cache instead, and so is the rest.
TEST_F(DownloadFileTest, ADirectWriteTheFileSystemRefusesIsWrittenBuffered) {
    if (!directWritesTaken()) GTEST_SKIP() << "the temporary folder's file system takes no direct writes";
    DownloadFile file;
    ASSERT_EQ(file.open(root / "body", 0), 0);
    file.useWay(DownloadFile::Way::direct, 1);
    std::string expected;
    for (const std::size_t count : {std::size_t{100}, std::size_t{3000}, std::size_t{64 * 1024}}) {
        ASSERT_EQ(file.write(source + expected.size(), count), 0) << count << " bytes at " << expected.size();
        expected.append(source + expected.size(), count);
    }
    EXPECT_EQ(file.size(), expected.size());
    file.close();
    EXPECT_TRUE(contents(root / "body") == expected);
}

// A long body written through the page cache does not stay there: what lies
// far enough behind the newest bytes is on the disk and out of the cache, so
// the body's later pages reuse its earlier ones (soon after the writes: the
// dropping waits for the disk apart from them). The bytes are all in the file.
TEST_F(DownloadFileTest, ALongBufferedBodyLeavesThePageCacheBehindItsNewestStretches) {
    struct statfs where {};
    ASSERT_EQ(::statfs(root.c_str(), &where), 0);
    if (where.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the temporary folder is in memory: its pages have no disk to go to";
    // Its files' pages belong to the file system beneath, which a request to
    // start write-back on the overlay's file does not reach.
    if (where.f_type == OVERLAYFS_SUPER_MAGIC) GTEST_SKIP() << "the temporary folder is on an overlay file system";
    constexpr std::uint64_t stretch = DownloadFile::kWriteBehindBytes;
    constexpr std::uint64_t total = (DownloadFile::kStretchesKept + 3) * stretch;
    DownloadFile file;
    ASSERT_EQ(file.open(root / "body", 0), 0);
    file.useWay(DownloadFile::Way::buffered);
    for (std::uint64_t at = 0; at < total; at += kSource) ASSERT_EQ(file.write(source, kSource), 0) << "at " << at;
    file.close();

    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Everything before the stretches kept behind the newest whole one,
    // once the write-behind thread has waited for the disk.
    const std::uint64_t dropped = total - (DownloadFile::kStretchesKept + 1) * stretch;
    std::size_t stillCached = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
        const auto resident = cached(root / "body", total / page);
        stillCached = 0;
        for (std::size_t i = 0; i < dropped / page; ++i) stillCached += resident[i];
        if (stillCached == 0 || std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(stillCached, 0u) << "of the " << dropped / page << " pages written back behind the body";

    std::ifstream in(root / "body", std::ios::binary);
    std::vector<char> back(kSource);
    for (std::uint64_t at = 0; at < total; at += kSource) {
        ASSERT_TRUE(in.read(back.data(), static_cast<std::streamsize>(back.size()))) << "at " << at;
        ASSERT_EQ(std::memcmp(back.data(), source, kSource), 0) << "at " << at;
    }
    EXPECT_FALSE(in.read(back.data(), 1));
}

// The way measured faster is the one whose blocks mostly went faster: one
// block held up (the first write-back, another process's burst) does not
// turn the choice, whichever way it held up.
TEST(DownloadFileWayTest, TheFasterWayIsTheOneWhoseBlocksMostlyWentFaster) {
    using Way = DownloadFile::Way;
    const auto blocks = [](double rate, std::size_t count, std::optional<double> heldUp = std::nullopt) {
        std::vector<double> rates(count, rate);
        if (heldUp) rates[count / 3] = *heldUp;
        return rates;
    };
    constexpr double MBs = 1e6;
    const struct {
        const char* what;
        std::vector<double> buffered, direct;
        Way faster;
    } cases[] = {
        {"buffered faster throughout", blocks(3000 * MBs, 16), blocks(700 * MBs, 16), Way::buffered},
        {"direct faster throughout", blocks(900 * MBs, 16), blocks(2000 * MBs, 16), Way::direct},
        {"one buffered block held up 100 ms", blocks(3000 * MBs, 16, 10 * MBs), blocks(1300 * MBs, 16), Way::buffered},
        {"one direct block held up 100 ms", blocks(900 * MBs, 16), blocks(2000 * MBs, 16, 10 * MBs), Way::direct},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadFile::fasterWay(c.buffered, c.direct), c.faster) << c.what;
}

// A file opened to write on after some bytes holds exactly those first and
// nothing an earlier, longer try left past them; a new one starts empty.
TEST_F(DownloadFileTest, OpeningKeepsExactlyTheBytesBeforeTheResumption) {
    const std::string earlier(10000, 'e');
    const struct {
        const char* what;
        std::size_t keep;
    } cases[] = {{"a new file", 0}, {"a shorter keep than the file", 4000}, {"the whole file", 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(root / "body", std::ios::binary) << earlier;
        DownloadFile file;
        ASSERT_EQ(file.open(root / "body", c.keep), 0);
        file.chooseWay();
        ASSERT_EQ(file.write("tail", 4), 0);
        EXPECT_EQ(file.size(), c.keep + 4);
        file.close();
        EXPECT_EQ(contents(root / "body"), earlier.substr(0, c.keep) + "tail");
    }
    DownloadFile unopenable;
    EXPECT_EQ(unopenable.open(root / "no-such-folder" / "body", 0), ENOENT);
}

}  // namespace
}  // namespace lumora::platform
