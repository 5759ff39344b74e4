#include "HTTPSession/DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::platform {

namespace {

const fernhollowlogger::Logger& fileLogger() {
    static const fernhollowlogger::Logger log("HTTPSession");
    return log;
}

// Bytes each way is timed over before one is chosen.
constexpr std::uint64_t kMeasureBytes = 16 * 1024 * 1024;

double median(std::vector<double>& rates) {
    if (rates.empty()) return 0;
    const auto middle = rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2);
    std::nth_element(rates.begin(), middle, rates.end());
    return *middle;
}

// The way measured for each file system (by device) in this run.
struct Ways {
    std::mutex mutex;
    std::map<std::uint64_t, DownloadFile::Way> byDevice;
};
Ways& ways() {
    static auto* known = new Ways;  // downloads may run on into exit
    return *known;
}

// Where buffered bodies are sent to the disk and dropped from the page
// cache, one range after another.
concurrencykit::SerialExecutor& writeBehindThread() {
    static auto* thread = new std::shared_ptr<concurrencykit::SerialExecutor>(  // downloads may run on into exit
        concurrencykit::SerialExecutor::makeWithThread("download-behind"));
    return **thread;
}

}  // namespace

struct DownloadFile::Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

DownloadFile::~DownloadFile() { close(); }

void DownloadFile::close() {
    behind_.reset();  // closes `fd_` once the write-behind thread is done with it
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
    behind_ = std::make_shared<Descriptor>(fd_);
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
// after it. Waiting for a stretch to be written is the write-behind
// thread's: a disk busy with something else holds up the dropping, never
// the body (whose pages then stay in the cache a while, as a plain write's
// would).
void DownloadFile::writeBehind() {
    const std::uint64_t whole = bytes_ / kWriteBehindBytes * kWriteBehindBytes;
    if (whole <= sentToDisk_) return;
    const std::uint64_t send = sentToDisk_;
    sentToDisk_ = whole;
    const std::uint64_t keptFrom = sentToDisk_ - std::min(sentToDisk_, kStretchesKept * kWriteBehindBytes);
    const std::uint64_t drop = std::min(dropped_, keptFrom);
    dropped_ = std::max(dropped_, keptFrom);
    writeBehindThread().enqueue([file = behind_, send, whole, drop, keptFrom] {
        ::sync_file_range(file->fd, static_cast<off_t>(send), static_cast<off_t>(whole - send), SYNC_FILE_RANGE_WRITE);
        if (keptFrom <= drop) return;
        const auto from = static_cast<off_t>(drop), length = static_cast<off_t>(keptFrom - drop);
        ::sync_file_range(file->fd, from, length, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(file->fd, from, length, POSIX_FADV_DONTNEED);
    });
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
    rates_[0].clear();
    rates_[1].clear();
}

// A way is judged by its median block, not by its total: one buffered block
// that waited on the file system's first write-back (or on another
// process's burst) would otherwise outweigh a dozen that did not, and keep
// a whole run's downloads on the slower way.
DownloadFile::Way DownloadFile::fasterWay(std::vector<double> buffered, std::vector<double> direct) {
    return median(direct) > median(buffered) ? Way::direct : Way::buffered;
}

void DownloadFile::timed(bool direct, std::size_t count, std::chrono::steady_clock::duration took) {
    measuredBytes_[direct] += count;
    const double seconds = std::chrono::duration<double>(took).count();
    rates_[direct].push_back(seconds > 0 ? static_cast<double>(count) / seconds : std::numeric_limits<double>::infinity());
    nextDirect_ = !direct;
    if (measuredBytes_[0] < kMeasureBytes || measuredBytes_[1] < kMeasureBytes) return;
    const Way way = fasterWay(rates_[0], rates_[1]);
    const double buffered = median(rates_[0]), straight = median(rates_[1]);
    {
        auto& all = ways();
        std::lock_guard lock(all.mutex);
        all.byDevice.emplace(device_, way);
    }
    fileLogger().debug([&] {
        char text[160];
        std::snprintf(text, sizeof text, "downloads to this file system are written %s (median blocks: %.0f MB/s direct, %.0f MB/s buffered)",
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
        // A buffered block's time includes what streaming it costs here.
        if (!direct) writeBehind();
        if (timing) timed(direct, static_cast<std::size_t>(written), std::chrono::steady_clock::now() - started);
    }
    return 0;
}

}  // namespace lumora::platform
