#include "URLHandler/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "FernhollowLogger/Logger.h"
#include "Foundation/URLComponents.h"
#include "Foundation/Utf8.h"
#include "URLHandler/OpenedURLs.h"

namespace lumora::platform {
namespace {

namespace fs = std::filesystem;
constexpr int ioTimeoutMs = 2000;

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("url-handler");
    return logger;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

std::optional<sockaddr_un> socketAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The folder exists (made here when missing), is a real directory of ours, and only ours.
bool ensurePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        log().error([&] { return "The instance channel's folder could not be made: " + std::string(std::strerror(errno)); });
        return false;
    }
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0777) != 0700) {
        log().error([&] { return "The instance channel's folder " + folder.string() + " is not private; no channel"; });
        return false;
    }
    return true;
}

bool waitFor(int fd, short events) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, ioTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & events);
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        if (!waitFor(fd, POLLOUT)) return false;
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// One line, without its "\n"; none when the peer sends more than `limit`
// bytes before it, stops early, or is too slow.
std::optional<std::string> receiveLine(int fd, std::size_t limit) {
    std::string line;
    char buffer[1024];
    while (true) {
        if (!waitFor(fd, POLLIN)) return std::nullopt;
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return std::nullopt;
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        const std::size_t end = chunk.find('\n');
        line.append(chunk.substr(0, end));
        if (line.size() > limit) return std::nullopt;
        if (end != std::string_view::npos) return line;
    }
}

FileDescriptor connectTo(const fs::path& path) {
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address) return FileDescriptor();
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return FileDescriptor();
    return fd;
}

}  // namespace

struct InstanceChannel::Impl {
    fs::path path;
    FileDescriptor listener;
    FileDescriptor wake;
    std::shared_ptr<OpenedURLRelay> relay;
    std::thread thread;

    void serve() {
        while (true) {
            pollfd entries[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (entries[1].revents) return;
            if (entries[0].revents & POLLIN) answer(FileDescriptor(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)));
        }
    }

    void answer(FileDescriptor peer) {
        if (!peer) return;
        ucred credentials{};
        socklen_t size = sizeof(credentials);
        if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != ::getuid()) {
            log().warning([&] { return "Refused a URL from another user (uid " + std::to_string(credentials.uid) + ")"; });
            return;
        }
        const std::optional<std::string> line = receiveLine(peer.get(), maxMessageBytes);
        const std::optional<std::string> refusal =
            line ? refusalReason(*line) : std::optional<std::string>("longer than 8 KiB, cut short or too slow");
        if (refusal) {
            const std::string where = line && isValidUTF8(*line) ? urlForLog(*line) : "<unreadable>";
            log().warning([&] { return "Refused a handed-over URL (" + *refusal + "): " + where; });
            sendAll(peer.get(), "refused\n");
            return;
        }
        sendAll(peer.get(), "ok\n");
        relay->open(*line);
    }
};

std::optional<fs::path> InstanceChannel::defaultPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const fs::path folder(runtime);
    if (!folder.is_absolute()) return std::nullopt;
    return folder / "lumora" / "instance";
}

std::optional<std::string> InstanceChannel::refusalReason(std::string_view message) {
    if (message.size() > maxMessageBytes) return "longer than 8 KiB";
    if (!isValidUTF8(message)) return "not UTF-8";
    const std::optional<URLComponents> components = URLComponents::parse(message);
    if (!components || !components->scheme()) return "not a URL";
    return std::nullopt;
}

std::unique_ptr<InstanceChannel> InstanceChannel::listen(const fs::path& path, std::shared_ptr<OpenedURLRelay> relay) {
    if (!ensurePrivateFolder(path.parent_path())) return nullptr;
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->relay = std::move(relay);
    impl->listener = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!impl->listener) return nullptr;
    if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        if (errno != EADDRINUSE) return nullptr;
        // Someone listens: that instance takes the URLs. A stale socket of a gone one is replaced.
        if (connectTo(path)) return nullptr;
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return nullptr;
        ::unlink(path.c_str());
        if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
            return nullptr;
        }
    }
    if (::listen(impl->listener.get(), 8) != 0) return nullptr;
    impl->wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC));
    if (!impl->wake) return nullptr;
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->serve(); });
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(impl)));
}

bool InstanceChannel::handOver(const fs::path& path, std::string_view url) {
    if (refusalReason(url)) return false;
    const FileDescriptor fd = connectTo(path);
    if (!fd) return false;
    if (!sendAll(fd.get(), std::string(url) + "\n")) return false;
    const std::optional<std::string> answer = receiveLine(fd.get(), 64);
    return answer == "ok";
}

InstanceChannel::InstanceChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceChannel::~InstanceChannel() {
    const std::uint64_t one = 1;
    (void)!::write(impl_->wake.get(), &one, sizeof(one));
    impl_->thread.join();
    ::unlink(impl_->path.c_str());
}

const fs::path& InstanceChannel::path() const noexcept { return impl_->path; }

}  // namespace lumora::platform
