#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace lumora::platform {

// The file a download's body goes into, written from the front on one thread
// at a time. Whole aligned blocks go to the disk one of two ways: streamed
// through the page cache (each stretch sent to the disk as it fills and
// dropped from the cache a few stretches later, so that a long body reuses
// the same few megabytes of cache; both by a thread of their own, so that
// the writes never wait for the disk), or straight from the caller's memory
// (O_DIRECT). Which is faster depends on the machine and its disk, so the
// first download to a file system times both ways on its own first blocks,
// the streamed way once it streams, and the faster one is kept for that file
// system from then on.
class DownloadFile {
public:
    enum class Way { buffered, direct };

    // File offsets, lengths and addresses of direct writes are multiples of this.
    static constexpr std::size_t kDirectAlign = 4096;
    // Buffered bytes are sent to the disk in stretches this long as they
    // come, and dropped from the page cache once written and this many
    // stretches behind the newest (see `writeBehind`); what is still to drop
    // when the file is closed is dropped shortly after.
    static constexpr std::uint64_t kWriteBehindBytes = 8 * 1024 * 1024;
    static constexpr std::uint64_t kStretchesKept = 8;

    DownloadFile() = default;
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Opens `path` to write on after its first `keep` bytes: a new file when
    // `keep` is 0, otherwise the file cut (or grown) to exactly `keep` bytes,
    // whatever it held past them. 0, or the errno of the failure.
    int open(const std::filesystem::path& path, std::uint64_t keep);

    // Lets whole aligned blocks go the way measured for this file system
    // (timed on this file's first blocks when none is yet). Where the file
    // system has no direct writes, every write stays buffered.
    void chooseWay();
    // Sends whole blocks of `align` `way`, without asking the file system.
    void useWay(Way way, std::size_t align = kDirectAlign);

    // Appends `count` bytes. 0, or the errno of the failure (ENOSPC for a
    // write that took nothing). A direct write the file system refuses
    // (EINVAL) is written buffered, and so is everything after it.
    int write(const char* data, std::size_t count);

    // The way whose median block went faster, from the rates (bytes a
    // second) of the blocks each way wrote while measured.
    static Way fasterWay(std::vector<double> buffered, std::vector<double> direct);

    std::uint64_t size() const { return bytes_; }
    bool isOpen() const { return fd_ >= 0; }
    void close();

private:
    void openDirect();
    void writeBehind();
    void timed(bool direct, std::size_t count, std::chrono::steady_clock::duration took);

    struct Descriptor;

    std::filesystem::path path_;
    int fd_ = -1;
    std::shared_ptr<Descriptor> behind_;  // `fd_`, as the write-behind thread holds it until it is done
    int directFd_ = -1;  // a second descriptor of the file, for direct writes
    std::size_t align_ = kDirectAlign;
    std::uint64_t bytes_ = 0;
    std::uint64_t sentToDisk_ = 0;  // write-back started for the bytes before this
    std::uint64_t dropped_ = 0;     // the bytes before this are out of the page cache

    // While the way is being measured: from `measureFrom_` on, whole blocks
    // alternate between the two, and each block's rate is kept.
    bool measuring_ = false;
    bool nextDirect_ = false;
    std::uint64_t measureFrom_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t measuredBytes_[2] = {0, 0};
    std::vector<double> rates_[2];
};

}  // namespace lumora::platform
