#pragma once

// The desktop portal's global shortcuts on the session bus for tests: a
// running GlobalShortcutsPortalPeer (see GlobalShortcutsPortalPeer.cpp), the
// desktop's side of it (key presses, changed triggers, a closed session) and
// what it printed.

#include <QProcess>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace lumora::peers {

class GlobalShortcutsPortal {
public:
    // Returns once the portal owns its name; throws std::runtime_error otherwise.
    explicit GlobalShortcutsPortal(const QStringList& arguments = {});
    ~GlobalShortcutsPortal();
    GlobalShortcutsPortal(const GlobalShortcutsPortal&) = delete;
    GlobalShortcutsPortal& operator=(const GlobalShortcutsPortal&) = delete;

    // One of the peer's commands ("press talk", "close", …).
    void send(const std::string& command);
    // The peer's next line once it came (bounded); none when it did not.
    // `meanwhile` runs while it is awaited: the caller's own thread may owe
    // the peer what it waits for (a call queued on its event loop).
    std::optional<std::string> nextLine(const std::function<void()>& meanwhile = {});

private:
    QProcess process_;
};

}  // namespace lumora::peers
