#include "tests/peers/dbus/PortalSettings.h"

#include <stdexcept>
#include <string>

namespace lumora::peers {
namespace {

QByteArray awaitLine(QProcess& process) {
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10'000)) return {};
    }
    return process.readLine().trimmed();
}

}  // namespace

PortalSettings::PortalSettings(const QStringList& settings) {
    process_.setProgram(QStringLiteral(PORTAL_SETTINGS_PEER));
    process_.setArguments(settings);
    process_.start();
    if (awaitLine(process_) != QByteArray("ready")) {
        const std::string error = process_.readAllStandardError().toStdString();
        process_.kill();
        process_.waitForFinished();
        throw std::runtime_error("the portal did not come up: " + error);
    }
}

PortalSettings::~PortalSettings() {
    process_.kill();
    process_.waitForFinished();
}

void PortalSettings::set(const QString& setting) {
    process_.write(setting.toUtf8() + '\n');
    if (awaitLine(process_) != QByteArray("ok")) throw std::runtime_error("the portal refused " + setting.toStdString());
}

}  // namespace lumora::peers
