#include "HTTPSession/DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "FernhollowLogger/Logger.h"

namespace lumora::platform {

namespace {

const fernhollowlogger::Logger& fileLogger() {
    static const fernhollowlogger::Logger log("HTTPSession");
    return log;
}

// Bytes each way is timed over before one is chosen.
constexpr std::uint64_t kMeasureBytes = 8 * 1024 * 1024;

// The way measured for each file system (by device) in this run.
struct Ways {
    std::mutex mutex;
    std::map<std::uint64_t, DownloadFile::Way> byDevice;
};
Ways& ways() {
    static auto* known = new Ways;  // downloads may run on into exit
    return *known;
}

}  // namespace

DownloadFile::~DownloadFile() { close(); }

void DownloadFile::close() {
    if (fd_ >= 0) ::close(fd_);
    if (directFd_ >= 0) ::close(directFd_);
    fd_ = -1;
    directFd_ = -1;
    measuring_ = false;
}

int DownloadFile::open(const std::filesystem::path& path, std::uint64_t keep) {
    close();
    path_ = path;
    // A new file, not one cut to nothing: ext4 writes a file truncated to
    // nothing back to the disk as it is closed (its guard for files replaced
    // by truncation), which holds the close for seconds after a large body.
    if (keep == 0) ::unlink(path.c_str());
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return errno;
    // Whatever lies past `keep` (a longer earlier try) is not this body's.
    struct stat existing {};
    if (::fstat(fd_, &existing) != 0 ||
        (static_cast<std::uint64_t>(existing.st_size) != keep && ::ftruncate(fd_, static_cast<off_t>(keep)) != 0)) {
        const int error = errno;
        close();
        return error;
    }
    bytes_ = keep;
    sentToDisk_ = dropped_ = keep;
    return 0;
}

// A body is streamed through the page cache rather than left in it: each
// stretch is handed to the disk as soon as it is whole, and the stretches a
// few behind it, written by then, leave the cache. The pages they free are
// the next stretches' pages, so a long body keeps reusing a few megabytes
// instead of taking a fresh page for every 4 KiB (which, on a virtual
// machine that hands free memory back to its host, costs a fault in the
// host each), and the disk writes while the body still arrives instead of
// after it.
void DownloadFile::writeBehind() {
    const std::uint64_t whole = bytes_ / kWriteBehindBytes * kWriteBehindBytes;
    if (whole <= sentToDisk_) return;
    ::sync_file_range(fd_, static_cast<off_t>(sentToDisk_), static_cast<off_t>(whole - sentToDisk_), SYNC_FILE_RANGE_WRITE);
    sentToDisk_ = whole;
    const std::uint64_t keptFrom = sentToDisk_ - std::min(sentToDisk_, kStretchesKept * kWriteBehindBytes);
    if (keptFrom <= dropped_) return;
    const auto from = static_cast<off_t>(dropped_), length = static_cast<off_t>(keptFrom - dropped_);
    ::sync_file_range(fd_, from, length, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(fd_, from, length, POSIX_FADV_DONTNEED);
    dropped_ = keptFrom;
}

void DownloadFile::openDirect() {
    if (directFd_ < 0) directFd_ = ::open(path_.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
}

void DownloadFile::useWay(Way way, std::size_t align) {
    measuring_ = false;
    align_ = align;
    if (way == Way::direct) {
        openDirect();
    } else if (directFd_ >= 0) {
        ::close(directFd_);
        directFd_ = -1;
    }
}

void DownloadFile::chooseWay() {
    struct statx info {};
    if (fd_ < 0 || ::statx(fd_, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) != 0 || !(info.stx_mask & STATX_DIOALIGN) ||
        info.stx_dio_offset_align == 0 || kDirectAlign % info.stx_dio_offset_align != 0 || info.stx_dio_mem_align == 0 ||
        kDirectAlign % info.stx_dio_mem_align != 0) {
        return;
    }
    device_ = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
    std::optional<Way> known;
    {
        auto& all = ways();
        std::lock_guard lock(all.mutex);
        if (const auto found = all.byDevice.find(device_); found != all.byDevice.end()) known = found->second;
    }
    if (known) {
        useWay(*known);
        return;
    }
    useWay(Way::direct);
    measuring_ = directFd_ >= 0;
    nextDirect_ = false;
    // Buffered writes are timed as they run once the body streams through
    // the cache, not while each of them still takes fresh pages.
    measureFrom_ = bytes_ + (kStretchesKept + 1) * kWriteBehindBytes;
    measuredBytes_[0] = measuredBytes_[1] = 0;
    measuredTime_[0] = measuredTime_[1] = {};
}

void DownloadFile::timed(bool direct, std::size_t count, std::chrono::steady_clock::duration took) {
    measuredBytes_[direct] += count;
    measuredTime_[direct] += took;
    nextDirect_ = !direct;
    if (measuredBytes_[0] < kMeasureBytes || measuredBytes_[1] < kMeasureBytes) return;
    const auto rate = [&](int way) {
        const double seconds = std::chrono::duration<double>(measuredTime_[way]).count();
        return seconds > 0 ? static_cast<double>(measuredBytes_[way]) / seconds : 0.0;
    };
    const double buffered = rate(0), straight = rate(1);
    const Way way = straight > buffered ? Way::direct : Way::buffered;
    {
        auto& all = ways();
        std::lock_guard lock(all.mutex);
        all.byDevice.emplace(device_, way);
    }
    fileLogger().debug([&] {
        char text[160];
        std::snprintf(text, sizeof text, "downloads to this file system are written %s (%.0f MB/s direct, %.0f MB/s buffered)",
                      way == Way::direct ? "direct" : "buffered", straight / 1e6, buffered / 1e6);
        return std::string(text);
    });
    useWay(way);
}

int DownloadFile::write(const char* data, std::size_t count) {
    while (count > 0) {
        const bool whole = directFd_ >= 0 && bytes_ % align_ == 0 && count % align_ == 0 &&
                           reinterpret_cast<std::uintptr_t>(data) % align_ == 0;
        const bool warming = measuring_ && bytes_ < measureFrom_;
        const bool direct = whole && !warming && (!measuring_ || nextDirect_);
        const auto started = std::chrono::steady_clock::now();
        const ssize_t written = ::pwrite(direct ? directFd_ : fd_, data, count, static_cast<off_t>(bytes_));
        const int error = written < 0 ? errno : 0;
        if (error == EINTR) continue;
        if (error == EINVAL && direct) {
            // Refused after all (a file system with rules of its own): buffered from here on.
            useWay(Way::buffered);
            continue;
        }
        if (written <= 0) return written < 0 ? error : ENOSPC;
        const bool timing = measuring_ && !warming && whole && static_cast<std::size_t>(written) == count;
        data += written;
        count -= static_cast<std::size_t>(written);
        bytes_ += static_cast<std::uint64_t>(written);
        // A buffered block's time includes what streaming it costs.
        if (!direct) writeBehind();
        if (timing) timed(direct, static_cast<std::size_t>(written), std::chrono::steady_clock::now() - started);
    }
    return 0;
}

}  // namespace lumora::platform
