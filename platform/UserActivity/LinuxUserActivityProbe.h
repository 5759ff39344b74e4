#pragma once

// The probe over the X11 desktop and the session bus: the front application
// is the owner (_NET_WM_PID) of _NET_ACTIVE_WINDOW, titles come from
// _NET_CLIENT_LIST_STACKING, players are the MPRIS services on the bus, each
// with its process from the bus daemon. "org.mpris.MediaPlayer2.spotify" is
// Spotify; every other player whose process is not a browser plays music.
// Bus calls are synchronous with a short timeout, so a player that hangs
// costs one turn's time and reads as absent.

#include <QDBusConnection>

#include <memory>

#include "UserActivity/UserActivityProbe.h"

namespace lumora::windowsystem {
class X11Display;
}

namespace lumora::platform {

class LinuxUserActivityProbe final : public UserActivityProbe {
public:
    // `display` may be null (no X11 desktop: no front application).
    LinuxUserActivityProbe(std::shared_ptr<windowsystem::X11Display> display, QDBusConnection bus);
    ~LinuxUserActivityProbe() override;

    std::optional<FrontApplication> frontmostApplication() override;
    std::optional<std::string> frontWindowTitle(std::int32_t pid) override;
    bool isRunning(std::int32_t pid, const std::string& bundleIdentifier) override;
    std::vector<MediaPlayer> mediaPlayers() override;

private:
    std::shared_ptr<windowsystem::X11Display> display_;
    QDBusConnection bus_;
};

}  // namespace lumora::platform
