#pragma once

// A media player on the session bus for tests: a running MprisPlayerPeer that
// owns an MPRIS name and reports the given playback (see MprisPlayerPeer.cpp).

#include <QProcess>
#include <QStringList>

#include <memory>
#include <string>

namespace lumora::peers {

class MprisPlayer {
public:
    // Starts the peer with `arguments` (bus name, status, url, track id) and
    // returns once it owns its name; throws std::runtime_error otherwise.
    // `program` runs a copy of the peer under another executable name.
    explicit MprisPlayer(const QStringList& arguments, const QString& program = peerPath());
    ~MprisPlayer();
    MprisPlayer(const MprisPlayer&) = delete;
    MprisPlayer& operator=(const MprisPlayer&) = delete;

    std::int32_t pid() const { return static_cast<std::int32_t>(process_.processId()); }
    static QString peerPath();

private:
    QProcess process_;
};

}  // namespace lumora::peers
