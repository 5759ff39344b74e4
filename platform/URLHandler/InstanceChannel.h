#pragma once

// The owner-only local socket through which a second `lumora <url>` (started
// by the desktop's URL-scheme handler) hands its URL to the running instance
// and exits. It lives at $XDG_RUNTIME_DIR/lumora/instance, in a folder of mode
// 0700 owned by the user; without a runtime folder there is no channel (never
// a shared or world-writable one). A message is one UTF-8 line of at most
// 8 KiB holding a URL; the listener answers "ok" or "refused", accepts only
// peers of its own user (SO_PEERCRED), and logs refusals by scheme and host only.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::platform {

class OpenedURLRelay;

class InstanceChannel {
public:
    static constexpr std::size_t maxMessageBytes = 8 * 1024;

    // $XDG_RUNTIME_DIR/lumora/instance; none when the variable is unset or
    // not an absolute path.
    static std::optional<std::filesystem::path> defaultPath();

    // Listens at `path` on a thread of its own, publishing each accepted URL
    // to `relay`. Null when the folder is unsafe (not ours, not 0700, a
    // symbolic link) or another instance listens there; a stale socket of a
    // gone instance is replaced.
    static std::unique_ptr<InstanceChannel> listen(const std::filesystem::path& path,
                                                   std::shared_ptr<OpenedURLRelay> relay);

    // Hands `url` to the instance listening at `path`: true when it answered "ok".
    static bool handOver(const std::filesystem::path& path, std::string_view url);

    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    const std::filesystem::path& path() const noexcept;

    // What the listener accepts: a URL of at most maxMessageBytes, valid
    // UTF-8, with a scheme. Empty when acceptable, else the reason.
    static std::optional<std::string> refusalReason(std::string_view message);

    struct Impl;

private:
    explicit InstanceChannel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
