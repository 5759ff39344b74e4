/*
 * Runs the file chooser peer as a child process, from construction to destruction, and hands each
 * request it prints back to the test.
 */
#include "tests/peers/dbus/FileChooserPortal.h"

#include "tests/peers/dbus/PeerProgram.h"

namespace lumora::peers {

FileChooserPortal::FileChooserPortal(const Answer& answer) {
    process_.setProgram(QStringLiteral(FILE_CHOOSER_PORTAL_PEER));
    process_.setArguments(QStringList{QStringLiteral("--code=%1").arg(answer.code)} + answer.uris);
    startPeerProgram(process_, "the file chooser portal");
}

FileChooserPortal::~FileChooserPortal() { stopPeerProgram(process_); }

std::optional<std::string> FileChooserPortal::nextRequest() {
    const QByteArray line = awaitPeerLine(process_);
    // "asked title=x" comes back as "title=x"; an empty line lacks the prefix, so it gives none.
    if (!line.startsWith("asked ")) return std::nullopt;
    return line.mid(6).toStdString();
}

}  // namespace lumora::peers
