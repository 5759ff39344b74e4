#include "tests/peers/dbus/GlobalShortcutsPortal.h"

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

std::optional<std::string> GlobalShortcutsPortal::nextLine() {
    const QByteArray line = awaitPeerLine(process_);
    if (line.isEmpty()) return std::nullopt;
    return line.toStdString();
}

}  // namespace lumora::peers
