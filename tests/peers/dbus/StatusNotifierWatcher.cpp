/*
 * Runs the watcher peer as a child process and talks to it in lines: the constructor waits for
 * "ready", then ask() writes a command and waits for the answer. Both waits turn this process's
 * event loop.
 */
#include "tests/peers/dbus/StatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <stdexcept>
#include <string>

namespace lumora::peers {
namespace {

// Reads a line while this process's own events are handled.
QByteArray awaitLine(QProcess& process) {
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine()) {
        if (clock.elapsed() > 10'000) return {};
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForReadyRead(10);
    }
    return process.readLine().trimmed();
}

}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher() {
    process_.setProgram(QStringLiteral(STATUS_NOTIFIER_WATCHER_PEER));
    process_.start();
    if (awaitLine(process_) != QByteArray("ready")) {
        // A constructor that throws gets no destructor call, so the child is ended here.
        const std::string error = process_.readAllStandardError().toStdString();
        process_.kill();
        process_.waitForFinished();
        throw std::runtime_error("the watcher did not come up: " + error);
    }
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    process_.kill();
    process_.waitForFinished();
}

QString StatusNotifierWatcher::ask(const QString& command) {
    process_.write(command.toUtf8() + '\n');
    return QString::fromUtf8(awaitLine(process_));
}

}  // namespace lumora::peers
