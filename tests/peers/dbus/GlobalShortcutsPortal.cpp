/*
 * Drives the global shortcuts peer, a child process, through its pipes: commands go to its
 * standard input and its events come back as lines.
 */
#include "tests/peers/dbus/GlobalShortcutsPortal.h"

#include <QDeadlineTimer>

#include "tests/peers/dbus/PeerProgram.h"

namespace lumora::peers {

GlobalShortcutsPortal::GlobalShortcutsPortal(const QStringList& arguments) {
    process_.setProgram(QStringLiteral(GLOBAL_SHORTCUTS_PORTAL_PEER));
    process_.setArguments(arguments);
    startPeerProgram(process_, "the global shortcuts portal");
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() { stopPeerProgram(process_); }

void GlobalShortcutsPortal::send(const std::string& command) {
    process_.write(QByteArray::fromStdString(command + "\n"));
    process_.waitForBytesWritten(10'000);
}

// Waits in slices of 20 ms, for about ten seconds in all, so that `meanwhile` keeps getting its
// turn. A blank line gives none, like a timeout.
std::optional<std::string> GlobalShortcutsPortal::nextLine(const std::function<void()>& meanwhile) {
    QDeadlineTimer deadline(10'000);
    while (!process_.canReadLine()) {
        if (deadline.hasExpired()) return std::nullopt;
        if (meanwhile) meanwhile();
        process_.waitForReadyRead(20);
    }
    const QByteArray line = process_.readLine().trimmed();
    if (line.isEmpty()) return std::nullopt;
    return line.toStdString();
}

}  // namespace lumora::peers
