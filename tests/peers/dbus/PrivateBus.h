#pragma once

// Private D-Bus peers for tests: a session bus, a bus standing in for the
// system bus, and a Secret Service (gnome-keyring-daemon with a throw-away,
// unlocked keyring) on the session bus. Each is a child process of the test,
// started here and stopped with the object (or with the test process itself,
// even when it is killed). The bus's address goes into this process's
// environment before anything touches the bus. When a daemon is not
// installed or does not come up, `skipReason()` says why and nothing is set.

#include <memory>
#include <string>

namespace lumora::peers {

class PrivateBus {
public:
    enum class Kind {
        session,  // DBUS_SESSION_BUS_ADDRESS
        system,   // DBUS_SYSTEM_BUS_ADDRESS: a second private bus, not the machine's
    };

    explicit PrivateBus(Kind kind);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus runs.
    const std::string& skipReason() const noexcept { return skipReason_; }
    const std::string& address() const noexcept { return address_; }
    // A home folder of its own for the daemons (HOME, XDG_* under it).
    const std::string& home() const noexcept { return home_; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::string skipReason_;
    std::string address_;
    std::string home_;
};

class PrivateKeyring {
public:
    // Starts the Secret Service on `session`, which must be running.
    explicit PrivateKeyring(const PrivateBus& session);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Empty when "org.freedesktop.secrets" is on the bus.
    const std::string& skipReason() const noexcept { return skipReason_; }

    // Stops the daemon's process where it is (it keeps its name on the bus and
    // answers nothing), or lets it go on: a keyring that hangs.
    void setHung(bool hung);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::string skipReason_;
};

}  // namespace lumora::peers
