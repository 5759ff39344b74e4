#include "tests/peers/dbus/PrivateBus.h"

#include "tests/peers/dbus/ChildProcesses.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>

namespace lumora::peers {

using childprocesses::dieWithParent;
using childprocesses::stop;

struct PrivateBus::Impl {
    QTemporaryDir home;
    QProcess daemon;
    ~Impl() { stop(daemon); }
};

PrivateBus::PrivateBus(Kind kind) : impl_(std::make_unique<Impl>()) {
    const QString dbusDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (dbusDaemon.isEmpty()) {
        skipReason_ = "dbus-daemon is not installed";
        return;
    }
    if (!impl_->home.isValid()) {
        skipReason_ = "no temporary directory";
        return;
    }
    home_ = impl_->home.path().toStdString();
    dieWithParent(impl_->daemon);
    // Both kinds use the session configuration: a private bus with the
    // session bus's rules, which is all a test's stand-in system service needs.
    impl_->daemon.start(dbusDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                     QStringLiteral("--print-address=1")});
    if (!impl_->daemon.waitForStarted(10000)) {
        skipReason_ = "dbus-daemon did not start";
        return;
    }
    QByteArray address;
    while (!address.contains('\n') && impl_->daemon.waitForReadyRead(10000)) address += impl_->daemon.readAllStandardOutput();
    address = address.trimmed();
    if (address.isEmpty()) {
        skipReason_ = "dbus-daemon printed no address";
        return;
    }
    address_ = address.toStdString();
    ::setenv(kind == Kind::session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() = default;

struct PrivateKeyring::Impl {
    QProcess daemon;
    ~Impl() {
        // A stopped process would not hear the request to end.
        if (daemon.processId() > 0) ::kill(static_cast<pid_t>(daemon.processId()), SIGCONT);
        stop(daemon);
    }
};

void PrivateKeyring::setHung(bool hung) {
    if (impl_->daemon.processId() > 0) ::kill(static_cast<pid_t>(impl_->daemon.processId()), hung ? SIGSTOP : SIGCONT);
}

PrivateKeyring::PrivateKeyring(const PrivateBus& session) : impl_(std::make_unique<Impl>()) {
    if (!session.skipReason().empty()) {
        skipReason_ = "no session bus: " + session.skipReason();
        return;
    }
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (keyringDaemon.isEmpty()) {
        skipReason_ = "gnome-keyring-daemon is not installed";
        return;
    }
    const QString home = QString::fromStdString(session.home());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(session.address()));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    QProcess& daemon = impl_->daemon;
    dieWithParent(daemon);
    daemon.setProcessEnvironment(environment);
    daemon.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                 QStringLiteral("--components=secrets")});
    if (!daemon.waitForStarted(10000)) {
        skipReason_ = "gnome-keyring-daemon did not start";
        return;
    }
    // The throw-away keyring's password, on standard input.
    daemon.write("lumora-test-keyring");
    daemon.waitForBytesWritten(10000);
    daemon.closeWriteChannel();

    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session.address()),
                                                        QStringLiteral("lumora-private-keyring-probe"));
    QDBusConnectionInterface* busInterface = bus.interface();
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (busInterface && busInterface->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
            QDBusConnection::disconnectFromBus(QStringLiteral("lumora-private-keyring-probe"));
            return;
        }
        if (daemon.state() == QProcess::NotRunning) break;
        QThread::msleep(50);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("lumora-private-keyring-probe"));
    skipReason_ = "gnome-keyring-daemon did not register the Secret Service (bus " + session.address() +
                  (daemon.state() == QProcess::NotRunning ? ", daemon ended): " : ", daemon running): ") +
                  daemon.readAllStandardError().toStdString();
}

PrivateKeyring::~PrivateKeyring() = default;

}  // namespace lumora::peers
