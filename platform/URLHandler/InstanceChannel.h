#pragma once

// The owner-only local socket through which a second `lumora` reaches the
// running instance: `lumora <url>` (started by the desktop's URL-scheme
// handler) hands its URL over and exits. It lives in a private folder, "lumora"
// in the user's runtime folder, or "lumora-<uid>" in the temporary folder when
// there is none; the folder is made with mode 0700 and refused (never shared,
// never replaced by another) when it is not a directory of ours with mode 0700
// or is a symbolic link.
//
// One instance per folder: the listener holds an exclusive lock on
// "instance.lock" beside the socket for its whole life, so a socket file left
// by a killed instance is known to be stale and is replaced, and two starts at
// once cannot both listen. The lock file stays; the socket goes with the
// listener.
//
// A message is one line of at most 8 KiB, of one of two kinds: "open <url>"
// hands a URL over, "reopen" asks the running instance to bring its windows
// forward. Each is answered "ok" or "refused"; a refusal is logged once, with
// its reason and the message's kind only, never its text (refusals that come
// thick and fast share one line an interval, with their count). "ping", the
// liveness check, is answered "pong"; a connection closed before its first
// byte is no message. Neither of those two is logged. Only peers of the same
// user are served (SO_PEERCRED). Each connection has one deadline, 2 s from
// its accept, and connections are served side by side, so a slow peer delays
// no other.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::platform {

class OpenedURLRelay;

class InstanceChannel {
public:
    static constexpr std::size_t maxMessageBytes = 8 * 1024;
    static constexpr std::chrono::milliseconds connectionDeadline{2000};
    // Of the refusals within an interval, the first ones are logged one line
    // each, the rest as one line with their count at the interval's end.
    static constexpr std::chrono::seconds refusalLogInterval{10};
    static constexpr std::size_t refusalLinesPerInterval = 16;
    static constexpr std::string_view openPrefix = "open ";
    static constexpr std::string_view reopenMessage = "reopen";

    // $XDG_RUNTIME_DIR/lumora/instance; when the variable is unset or not an
    // absolute path, <temporary folder>/lumora-<uid>/instance, the temporary
    // folder being $TMPDIR when that is absolute, else /tmp.
    static std::filesystem::path defaultPath();

    enum class Outcome {
        listening,
        alreadyRunning,  // another instance holds the folder's lock
        unsafeFolder,    // the folder is not private; logged
        failed,          // a system call failed; logged
    };
    struct Listening {
        Outcome outcome;
        std::unique_ptr<InstanceChannel> channel;  // only when listening
    };

    // Takes the folder's lock and listens at `path` on a thread of its own,
    // publishing each accepted URL to `relay` and calling `onReopen` (on the
    // channel's thread) for each reopen request; without it a reopen is
    // refused.
    static Listening listen(const std::filesystem::path& path, std::shared_ptr<OpenedURLRelay> relay,
                            std::function<void()> onReopen = {});

    // Hands `url` to the instance listening at `path` ("open <url>"): true
    // when it answered "ok".
    static bool handOver(const std::filesystem::path& path, std::string_view url);
    // Asks the instance listening at `path` to bring its windows forward:
    // true when it answered "ok".
    static bool requestReopen(const std::filesystem::path& path);
    // Whether an instance listening at `path` answers the liveness check.
    static bool isAnswering(const std::filesystem::path& path);

    // Closes the channel and removes its socket file (when it is still this
    // channel's), then gives up the lock.
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    const std::filesystem::path& path() const noexcept;

    // What the listener accepts: "reopen", or "open " and a URL, the whole
    // line at most maxMessageBytes. Empty when acceptable, else the reason.
    static std::optional<std::string> refusalReason(std::string_view message);
    // The URL an "open" line may carry: valid UTF-8 with a scheme, short
    // enough for the line. Empty when acceptable, else the reason.
    static std::optional<std::string> urlRefusal(std::string_view url);
    // "open", "reopen" or "unknown": all a log says of a message.
    static std::string_view kindOf(std::string_view message);

    // What the kernel says of a connecting peer.
    struct PeerCredentials {
        pid_t pid;
        uid_t uid;
        gid_t gid;
    };
    // Why a peer is not served: empty for one of the user `ownUser`, else the
    // reason; unknown credentials are refused.
    static std::optional<std::string> peerRefusal(const std::optional<PeerCredentials>& peer, uid_t ownUser);

    struct Impl;

private:
    explicit InstanceChannel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
