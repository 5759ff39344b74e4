#pragma once

// The tray's watcher on the session bus for tests: a running
// StatusNotifierWatcherPeer (see StatusNotifierWatcherPeer.cpp). Asking it
// something keeps this process's event loop turning, since the peer calls
// back into the item this process serves.

#include <QProcess>
#include <QString>

namespace lumora::peers {

class StatusNotifierWatcher {
public:
    // Returns once the watcher owns its name; throws std::runtime_error otherwise.
    StatusNotifierWatcher();
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // "items", "icon", "menu" or "activate"; the peer's one-line answer, empty after 10 s.
    QString ask(const QString& command);

private:
    QProcess process_;
};

}  // namespace lumora::peers
