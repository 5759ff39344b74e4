#pragma once

// The two ends of the D-Bus peer programs that stand in for a desktop portal:
// the program's own (serve the portal's object and name on the session bus,
// say "ready", run until stdin closes) and the test's (start the program and
// wait for its "ready", read its lines, stop it).

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/peers/dbus/StdinLines.h"

namespace lumora::peers {

// In the peer program: `portal` at the desktop portal's path and name; each
// line of stdin goes to `handle`. The program's exit status.
inline int serveDesktopPortal(QCoreApplication& application, QDBusVirtualObject& portal, const char* program,
                              std::function<void(const std::string&)> handle) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With the paths below it: the requests and sessions a portal makes.
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "%s: cannot serve the portal\n", program);
        return 1;
    }
    const auto input = followStdinLines(application, std::move(handle));
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

// In the test: the program's next line, waiting up to ten seconds; empty when none came.
inline QByteArray awaitPeerLine(QProcess& process) {
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10'000)) return {};
    }
    return process.readLine().trimmed();
}

// Starts `process` and returns once it said "ready"; throws naming `what` otherwise.
inline void startPeerProgram(QProcess& process, const std::string& what) {
    process.start();
    if (awaitPeerLine(process) != QByteArray("ready")) {
        const std::string error = process.readAllStandardError().toStdString();
        process.kill();
        process.waitForFinished();
        throw std::runtime_error(what + " did not come up: " + error);
    }
}

inline void stopPeerProgram(QProcess& process) {
    process.kill();
    process.waitForFinished();
}

}  // namespace lumora::peers
