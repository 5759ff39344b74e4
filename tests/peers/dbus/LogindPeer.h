#pragma once

// Stand-ins for the power and lock services, for tests on the private buses
// of PrivateBus: logind on the bus standing in for the system bus (a Manager
// with PrepareForSleep, GetSessionByPID and Inhibit, which hands out one end
// of a pipe and keeps the other, and one Session with LockedHint), and the
// desktop's screen saver (org.freedesktop.ScreenSaver's ActiveChanged) on
// the session bus. Made without their well-known name, either is an impostor
// that sends the same signals from a connection that owns nothing. Each runs
// its connection on a thread of its own; the calls below return once the bus
// has routed what they sent. Qt-free (sd-bus).

#include <memory>
#include <string>
#include <vector>

namespace lumora::peers {

class BusPeer {
public:
    enum class Bus { system, session };
    ~BusPeer();
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    // Empty when connected (and, when asked, owning the name).
    const std::string& failure() const noexcept { return failure_; }
    std::string uniqueName();
    // Pings every other connection on the bus but those named: each answers
    // only after it has handled what reached it before. The number answered.
    int pingOthers(const std::vector<std::string>& skipped);

    struct Impl;

protected:
    BusPeer(Bus bus, const char* name);
    std::unique_ptr<Impl> impl_;
    std::string failure_;
};

class LogindPeer final : public BusPeer {
public:
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_1";

    // `ownName` false: an impostor without "org.freedesktop.login1" and without its objects.
    explicit LogindPeer(bool ownName = true);

    void prepareForSleep(bool sleeping);
    // Sets LockedHint and announces it with PropertiesChanged.
    void setLocked(bool locked);
    // A PrepareForSleep whose argument is a string.
    void sendMalformedPrepareForSleep();
    // GetSessionByPID fails from now on (a process outside any session).
    void setWithoutSession();

    // Inhibitors handed out so far, and how many of them their takers still hold.
    int inhibitorsTaken();
    int inhibitorsHeld();
    // The "what" and "mode" of the last Inhibit.
    std::string lastInhibit();
};

class ScreenSaverPeer final : public BusPeer {
public:
    explicit ScreenSaverPeer(bool ownName = true);
    void setActive(bool active);
};

}  // namespace lumora::peers
