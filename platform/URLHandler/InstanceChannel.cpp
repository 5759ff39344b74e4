/*
 * Lets one process per folder listen on a Unix socket, and lets others send it a line and read a
 * one-line answer. The listening side starts in listen, which prepares folder, lock, socket and
 * wake-up descriptor in that order and then starts a thread running serve. That thread alone works
 * on the connections and the refusal log until the destructor has joined it. A line travels from
 * acceptAll through read to answer, which replies or refuses. The sending side, handOver,
 * requestReopen and isAnswering, goes through exchange and keeps no state.
 */
#include "URLHandler/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "URLHandler/OpenedURLs.h"

namespace lumora::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace instancechannel {
namespace {

constexpr std::string_view livenessQuestion = "ping";
constexpr std::string_view livenessAnswer = "pong";
// Connections served at once. A newcomer beyond them takes the place of the
// one accepted longest ago, so peers that only hold connections open never
// keep a hand-over waiting behind them.
constexpr std::size_t maxConnections = 16;
// Bounds what exchange collects while it waits for a newline. The longest answer sent here is
// "refused" with its newline, 8 bytes.
constexpr std::size_t maxAnswerBytes = 64;

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("url-handler");
    return logger;
}

// Reads errno at the moment of the call, so nothing that could overwrite errno may come between
// the failing call and this one.
std::string systemError() { return std::strerror(errno); }

// Owns one descriptor and closes it once; -1 stands for none, also after a move. As reset makes no
// system call on -1, wrapping the result of a failed open or socket leaves errno intact for the
// log line that follows.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        // Without this check a self-assignment would close the descriptor and be left with -1.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// None when the path and its terminating zero do not fit sun_path. That array has 108 bytes on
// Linux, so 107 characters pass and 108 do not; a shortened path would name a different socket.
std::optional<sockaddr_un> socketAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::string modeText(mode_t mode) {
    // The mask leaves at most four octal digits, so eight bytes are enough: a folder's st_mode of
    // 040755 becomes "0755".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The folder exists (made here when missing) and is a real directory of ours,
// for us alone. One line when it is not.
InstanceChannel::Outcome ensurePrivateFolder(const fs::path& folder) {
    // EEXIST is no failure: the folder may stem from an earlier start, and the checks below apply
    // to it just as to a new one.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        log().error([&] { return "The instance channel's folder " + folder.string() + " could not be made: " + systemError(); });
        return InstanceChannel::Outcome::failed;
    }
    struct stat info{};
    // lstat looks at the entry itself. stat would follow a link, and the test for a symbolic link
    // could never match.
    if (::lstat(folder.c_str(), &info) != 0) {
        log().error([&] { return "The instance channel's folder " + folder.string() + " cannot be read: " + systemError(); });
        return InstanceChannel::Outcome::failed;
    }
    std::string problem;
    if (S_ISLNK(info.st_mode)) {
        problem = "is a symbolic link";
    } else if (!S_ISDIR(info.st_mode)) {
        problem = "is not a folder";
    } else if (info.st_uid != ::getuid()) {
        // Only reached for a real directory; the first problem found is the one logged.
        problem = "belongs to uid " + std::to_string(info.st_uid);
    } else if ((info.st_mode & 07777) != 0700) {
        problem = "has mode " + modeText(info.st_mode) + ", not 0700";
    }
    if (!problem.empty()) {
        log().error([&] { return "The instance channel's folder " + folder.string() + " " + problem + "; refusing it"; });
        return InstanceChannel::Outcome::unsafeFolder;
    }
    // Here "listening" only says that the folder passed. The caller, listen, goes on with this
    // value and hands any other outcome to its own caller.
    return InstanceChannel::Outcome::listening;
}

// Rounded up, so that 0.4 ms left gives 1 and poll does not return early and spin with zero
// timeouts. A deadline already past gives 0, because poll takes a negative timeout as waiting
// forever. The deadlines used here lie at most 10 s ahead, well below the cap.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// True only when the event asked for is reported; a timeout, an error or a lone hang-up gives
// false. After a signal the wait is worked out anew from the deadline, so interruptions do not
// lengthen it.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    while (true) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (entry.revents & events);
    }
}

// Gives an empty descriptor alike for a path too long, for no socket and for nobody listening;
// exchange treats them all as no answer.
FileDescriptor connectTo(const fs::path& path) {
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address) return FileDescriptor();
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return FileDescriptor();
    return fd;
}

// Sends `message` as one line and gives back the answer's line, all within
// one deadline; none when the instance is gone, refuses to read or is too slow.
std::optional<std::string> exchange(const fs::path& path, std::string_view message) {
    const Clock::time_point deadline = Clock::now() + InstanceChannel::connectionDeadline;
    const FileDescriptor fd = connectTo(path);
    if (!fd) return std::nullopt;
    std::string out = std::string(message) + "\n";
    std::string_view rest = out;
    while (!rest.empty()) {
        if (!waitFor(fd.get(), POLLOUT, deadline)) return std::nullopt;
        // The socket is a blocking one, so MSG_DONTWAIT leaves the waiting to waitFor, where the
        // deadline counts. MSG_NOSIGNAL turns a peer that has closed into an error here instead of
        // a SIGPIPE, which by default ends the process.
        const ssize_t sent = ::send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        // A send may take only part of the line. `rest` views `out`, which must therefore stay
        // unchanged during the loop.
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    std::string answer;
    char buffer[maxAnswerBytes];
    while (answer.find('\n') == std::string::npos) {
        if (answer.size() > maxAnswerBytes || !waitFor(fd.get(), POLLIN, deadline)) return std::nullopt;
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero bytes mean that the peer closed before finishing a line, as happens when acceptAll
        // turns a connection away.
        if (got <= 0) return std::nullopt;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    // Drops the newline and anything behind it, since the callers compare the whole answer: "ok\n"
    // becomes "ok".
    answer.resize(answer.find('\n'));
    return answer;
}

std::optional<InstanceChannel::PeerCredentials> credentialsOf(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials)) {
        return std::nullopt;
    }
    return InstanceChannel::PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

// The refusals' warnings: the first few of an interval one line each, the
// rest held and logged as one line with their count when the interval is
// over, so that a peer that keeps connections coming cannot flood the log.
// While they keep coming, each later interval gives that one line alone.
class RefusalLog {
public:
    // `what` follows "Refused an instance-channel ".
    void note(std::string what) {
        // Refusals held from an interval that is over are logged first. That flush opens a new
        // interval with no single lines left, so the present refusal is then held too.
        flush(false);
        const Clock::time_point now = Clock::now();
        // Nothing is held at this point once the interval has passed, so a quiet interval brings
        // the single lines back.
        if (now >= intervalEnd_) {
            intervalEnd_ = now + InstanceChannel::refusalLogInterval;
            logged_ = 0;
        }
        if (logged_ < InstanceChannel::refusalLinesPerInterval) {
            ++logged_;
            log().warning([&] { return "Refused an instance-channel " + what; });
            return;
        }
        ++held_;
        latest_ = std::move(what);
    }
    // When the held refusals are to be logged; none while none are held.
    std::optional<Clock::time_point> due() const {
        // serve includes this time in its poll timeout, so the held line appears even when no
        // further refusal comes.
        if (held_ == 0) return std::nullopt;
        return intervalEnd_;
    }
    // Logs the held refusals once their interval is over, or at once when
    // the channel closes.
    void flush(bool closing) {
        const Clock::time_point now = Clock::now();
        // With 20 refusals in the first 3 s, 16 get a line each and 4 are held; once the 10 s are
        // over, one line reports "4 more".
        if (held_ == 0 || (!closing && now < intervalEnd_)) return;
        log().warning([&] {
            return "Refused " + std::to_string(held_) + " more instance-channel connections or messages within " +
                   std::to_string(InstanceChannel::refusalLogInterval.count()) + " s, the latest " + latest_;
        });
        held_ = 0;
        intervalEnd_ = now + InstanceChannel::refusalLogInterval;
        // Counts the new interval's single lines as used up, which makes note hold whatever comes
        // during it.
        logged_ = InstanceChannel::refusalLinesPerInterval;
    }

private:
    Clock::time_point intervalEnd_{};
    std::size_t logged_ = 0;
    std::size_t held_ = 0;
    std::string latest_;
};

// One accepted peer: what it sent so far and when its time is up.
struct Connection {
    FileDescriptor fd;
    Clock::time_point deadline;
    std::string received;
};

}  // namespace
}  // namespace instancechannel

// State shared by the channel's owner and the serve thread without a mutex. That works because
// listen fills it before the thread starts, the destructor changes it only after the join, and
// `path` is only read in between.
struct InstanceChannel::Impl {
    fs::path path;
    // Members are destroyed in reverse order, so declaring the lock ahead of the other descriptors
    // releases it after they are closed.
    instancechannel::FileDescriptor lock;
    instancechannel::FileDescriptor listener;
    instancechannel::FileDescriptor wake;
    // Device and inode identify the socket file made here; the path alone may later name somebody
    // else's.
    dev_t socketDevice = 0;
    ino_t socketInode = 0;
    std::shared_ptr<OpenedURLRelay> relay;
    std::function<void()> onReopen;
    std::vector<instancechannel::Connection> connections;
    instancechannel::RefusalLog refusals;
    std::thread thread;

    void serve() {
        std::vector<pollfd> entries;
        while (true) {
            // Rebuilt in each round with a fixed layout: 0 is the wake-up, 1 the listener, and
            // connection i sits at i + 2.
            entries.clear();
            entries.push_back({wake.get(), POLLIN, 0});
            entries.push_back({listener.get(), POLLIN, 0});
            Clock::time_point soonest = refusals.due().value_or(Clock::time_point::max());
            for (const instancechannel::Connection& connection : connections) {
                entries.push_back({connection.fd.get(), POLLIN, 0});
                soonest = std::min(soonest, connection.deadline);
            }
            // Without connections or held refusals nothing depends on the clock, and -1 waits
            // until a descriptor is ready.
            const int timeout = soonest == Clock::time_point::max() ? -1 : instancechannel::millisecondsUntil(soonest);
            if (::poll(entries.data(), entries.size(), timeout) < 0) {
                if (errno == EINTR) continue;
                instancechannel::log().error(
                    [] { return "The instance channel stopped listening: " + instancechannel::systemError(); });
                refusals.flush(true);
                return;
            }
            // Looked at before the connections, so closing does not wait for them: messages still
            // unread get no answer.
            if (entries[0].revents) {
                refusals.flush(true);
                return;
            }
            refusals.flush(false);
            // Back to front, so that removing a finished connection keeps the earlier indices.
            for (std::size_t index = connections.size(); index-- > 0;) {
                const short events = entries[index + 2].revents;
                if (events && read(connections[index])) connections.erase(connections.begin() + static_cast<long>(index));
            }
            // Deadlines are checked after reading, so a line that has arrived in full is answered
            // even when this round runs late.
            const Clock::time_point now = Clock::now();
            std::erase_if(connections, [&](instancechannel::Connection& connection) {
                if (connection.deadline > now) return false;
                refuse(connection, "too slow");
                return true;
            });
            // Comes last because a new connection has no entry in this round's array, and making
            // room for one shifts the indices.
            if (entries[1].revents & POLLIN) acceptAll();
        }
    }

    void acceptAll() {
        while (true) {
            // The listener does not block, so accept4 fails once the queue is empty and ends the
            // loop.
            instancechannel::FileDescriptor peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!peer) return;
            if (const auto refusal = peerRefusal(instancechannel::credentialsOf(peer.get()), ::getuid())) {
                // The peer is closed without an answer when `peer` goes out of scope, and it never
                // takes up one of the places.
                refusals.note("connection " + *refusal);
                continue;
            }
            if (connections.size() >= instancechannel::maxConnections) {
                // Accepted first, so its deadline is the soonest: it has had the longest time.
                refuse(connections.front(), "made way for a newer connection");
                connections.erase(connections.begin());
            }
            connections.push_back({std::move(peer), Clock::now() + connectionDeadline, {}});
        }
    }

    // Reads what arrived; true when the connection is done with.
    bool read(instancechannel::Connection& connection) {
        char buffer[4096];
        const ssize_t got = ::recv(connection.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        if (got <= 0) {
            // Closed before the first byte: a probe of the socket, not a message.
            if (!connection.received.empty()) refuse(connection, "cut short");
            return true;
        }
        connection.received.append(buffer, static_cast<std::size_t>(got));
        // The limit counts the line without its newline: 8192 bytes still wait for one, 8193 are
        // refused. When the newline arrives in the same chunk that crosses the limit,
        // refusalReason catches the length instead.
        const std::size_t end = connection.received.find('\n');
        if (end == std::string::npos) {
            if (connection.received.size() <= maxMessageBytes) return false;
            refuse(connection, "longer than 8 KiB");
            return true;
        }
        // One message per connection: bytes behind the first newline are dropped, and serve
        // removes the connection after the true below.
        connection.received.resize(end);
        answer(connection);
        return true;
    }

    void answer(instancechannel::Connection& connection) {
        const std::string& line = connection.received;
        // Must come before refusalReason, which would refuse "ping" as of no known kind and have
        // it logged.
        if (line == instancechannel::livenessQuestion) {
            reply(connection, instancechannel::livenessAnswer);
            return;
        }
        if (const auto refusal = refusalReason(line)) {
            refuse(connection, *refusal);
            return;
        }
        if (line == reopenMessage) {
            if (!onReopen) {
                refuse(connection, "not served here");
                return;
            }
            // Passed on before the answer: "ok" means the request is on its way.
            onReopen();
            reply(connection, "ok");
            return;
        }
        // Answered first, so the peer does not wait for the relay. "ok" says that the URL was
        // acceptable, not that a subscriber received it.
        reply(connection, "ok");
        relay->open(line.substr(openPrefix.size()));
    }

    // The text may be incomplete here: "open lum" is logged as "open", "reo" as "unknown".
    // Removing the connection is left to the caller.
    void refuse(instancechannel::Connection& connection, std::string_view reason) {
        const std::string_view kind = kindOf(connection.received);
        refusals.note("message (" + std::string(reason) + "): " + fernhollowlogger::untrusted(std::string(kind)));
        reply(connection, "refused");
    }

    // The answer fits any socket buffer: one try, never a wait.
    static void reply(const instancechannel::Connection& connection, std::string_view word) {
        const std::string line = std::string(word) + "\n";
        (void)!::send(connection.fd.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
};

// For uid 1000 with neither variable set, the result is /tmp/lumora-1000/instance. Relative values
// are passed over, as they would depend on each process's working directory.
fs::path InstanceChannel::defaultPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && fs::path(runtime).is_absolute()) return fs::path(runtime) / "lumora" / "instance";
    const char* temporary = std::getenv("TMPDIR");
    const fs::path base = temporary && *temporary && fs::path(temporary).is_absolute() ? fs::path(temporary) : fs::path("/tmp");
    return base / ("lumora-" + std::to_string(::getuid())) / "instance";
}

// Compares the uid alone and makes no exception for root: a peer with uid 0 is refused when
// `ownUser` is 1000.
std::optional<std::string> InstanceChannel::peerRefusal(const std::optional<PeerCredentials>& peer, uid_t ownUser) {
    if (!peer) return "of an unknown user";
    if (peer->uid != ownUser) return "from another user (uid " + std::to_string(peer->uid) + ")";
    return std::nullopt;
}

InstanceChannel::Listening InstanceChannel::listen(const fs::path& path, std::shared_ptr<OpenedURLRelay> relay,
                                                   std::function<void()> onReopen) {
    // To be called straight after the failing system call, because the line it logs ends with the
    // text for errno.
    const auto failed = [&](const std::string& what) {
        instancechannel::log().error([&] {
            return "The instance channel at " + path.string() + " " + what + ": " + instancechannel::systemError();
        });
        return Listening{Outcome::failed, nullptr};
    };
    if (const Outcome folder = instancechannel::ensurePrivateFolder(path.parent_path()); folder != Outcome::listening) {
        return {folder, nullptr};
    }
    const std::optional<sockaddr_un> address = instancechannel::socketAddress(path);
    // Logged without `failed`, since no system call went wrong and errno would say nothing about
    // the length.
    if (!address) {
        instancechannel::log().error(
            [&] { return "The instance channel's path " + path.string() + " is too long for a socket"; });
        return {Outcome::failed, nullptr};
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->relay = std::move(relay);
    impl->onReopen = std::move(onReopen);
    const fs::path lockPath = path.parent_path() / "instance.lock";
    // O_NOFOLLOW makes the open fail when the lock file is a symbolic link. O_CLOEXEC keeps
    // programs started from here from inheriting the descriptor, and with it the lock.
    impl->lock = instancechannel::FileDescriptor(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!impl->lock) return failed("has no lock file");
    // The kernel drops this lock when its last descriptor closes, also when the process is killed,
    // so the file itself may stay behind. LOCK_NB reports a running instance at once instead of
    // waiting for it to end.
    if (::flock(impl->lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return {Outcome::alreadyRunning, nullptr};
        return failed("cannot be locked");
    }
    // Holding the lock, whatever socket is there was left by an instance that is gone.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failed("cannot replace the socket left there");
    impl->listener = instancechannel::FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!impl->listener) return failed("has no socket");
    // bind creates the socket file and fails if the path exists, which is why the old one is
    // unlinked first.
    if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        return failed("cannot be bound");
    }
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return failed("vanished");
    impl->socketDevice = info.st_dev;
    impl->socketInode = info.st_ino;
    if (::listen(impl->listener.get(), 16) != 0) return failed("cannot listen");
    impl->wake = instancechannel::FileDescriptor(::eventfd(0, EFD_CLOEXEC));
    if (!impl->wake) return failed("has no wake-up");
    // The Impl stays at its address while the unique_ptr moves into the channel, so the thread's
    // pointer remains valid until the destructor has joined.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->serve(); });
    return {Outcome::listening, std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(impl)))};
}

bool InstanceChannel::handOver(const fs::path& path, std::string_view url) {
    // The same check as the listener's, made before connecting. The prefix takes 5 of the 8192
    // bytes, which leaves 8187 for the URL.
    if (urlRefusal(url)) return false;
    return instancechannel::exchange(path, std::string(openPrefix) + std::string(url)) == "ok";
}

bool InstanceChannel::requestReopen(const fs::path& path) { return instancechannel::exchange(path, reopenMessage) == "ok"; }

bool InstanceChannel::isAnswering(const fs::path& path) {
    return instancechannel::exchange(path, instancechannel::livenessQuestion) == instancechannel::livenessAnswer;
}

InstanceChannel::InstanceChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceChannel::~InstanceChannel() {
    // An eventfd takes writes of exactly 8 bytes; a count above zero makes it readable and so ends
    // the poll in serve.
    const std::uint64_t one = 1;
    (void)!::write(impl_->wake.get(), &one, sizeof(one));
    // From here on no other thread uses the Impl, so it can be taken apart without locking.
    impl_->thread.join();
    impl_->connections.clear();
    impl_->listener.reset();
    struct stat info{};
    if (::lstat(impl_->path.c_str(), &info) == 0 && info.st_dev == impl_->socketDevice && info.st_ino == impl_->socketInode) {
        ::unlink(impl_->path.c_str());
    }
    // The lock goes last: until the socket is gone no newcomer may take over.
}

const fs::path& InstanceChannel::path() const noexcept { return impl_->path; }

}  // namespace lumora::platform
