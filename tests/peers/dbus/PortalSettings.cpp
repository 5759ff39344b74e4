/*
 * Drives the settings peer as a child process, giving it settings as arguments and later changes
 * as lines on its stdin.
 */
#include "tests/peers/dbus/PortalSettings.h"

#include <stdexcept>
#include <string>

#include "tests/peers/dbus/PeerProgram.h"

namespace lumora::peers {

PortalSettings::PortalSettings(const QStringList& settings) {
    process_.setProgram(QStringLiteral(PORTAL_SETTINGS_PEER));
    process_.setArguments(settings);
    startPeerProgram(process_, "the portal");
}

PortalSettings::~PortalSettings() { stopPeerProgram(process_); }

void PortalSettings::set(const QString& setting) {
    process_.write(setting.toUtf8() + '\n');
    // The wait gives up after ten seconds with an empty line, which throws too.
    if (awaitPeerLine(process_) != QByteArray("ok")) throw std::runtime_error("the portal refused " + setting.toStdString());
}

}  // namespace lumora::peers
