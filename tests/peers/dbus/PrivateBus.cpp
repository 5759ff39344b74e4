#include "tests/peers/dbus/PrivateBus.h"

#include "tests/peers/dbus/ChildProcesses.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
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

namespace privatebus {

// The session configuration, with a service folder ahead of the machine's
// where each portal's activation fails at once (the first folder that names a
// service is the one that counts).
QString writeConfiguration(const QString& home) {
    const QString services = home + QStringLiteral("/bus-services");
    if (!QDir().mkpath(services)) return {};
    for (const char* name : {"org.freedesktop.portal.Desktop", "org.freedesktop.portal.Documents"}) {
        QFile file(services + u'/' + QLatin1String(name) + QStringLiteral(".service"));
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(QByteArray("[D-BUS Service]\nName=") + name + "\nExec=/bin/false\n");
    }
    const QString path = home + QStringLiteral("/bus.conf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n  <servicedir>");
    file.write(services.toHtmlEscaped().toUtf8());
    file.write("</servicedir>\n  <include>/usr/share/dbus-1/session.conf</include>\n</busconfig>\n");
    return file.error() == QFile::NoError ? path : QString();
}

}  // namespace privatebus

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
    // The desktop portals installed on the machine are not started on a
    // test's first call: a test has the stand-in portal it starts, or none.
    const QString config = privatebus::writeConfiguration(impl_->home.path());
    if (config.isEmpty()) {
        skipReason_ = "cannot write the bus configuration";
        return;
    }
    impl_->daemon.start(dbusDaemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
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
    // The daemon takes its name on the bus before it has made (and unlocked)
    // the login keyring from the password: a store used in between is told
    // the collection does not exist. Ready is the collection there, unlocked.
    const auto loginUnlocked = [&] {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/collection/login"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call.setArguments({QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               !reply.arguments().first().value<QDBusVariant>().variant().toBool();
    };
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (busInterface && busInterface->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value() &&
            loginUnlocked()) {
            QDBusConnection::disconnectFromBus(QStringLiteral("lumora-private-keyring-probe"));
            return;
        }
        if (daemon.state() == QProcess::NotRunning) break;
        QThread::msleep(50);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("lumora-private-keyring-probe"));
    skipReason_ = "gnome-keyring-daemon did not make the Secret Service and its login keyring ready (bus " + session.address() +
                  (daemon.state() == QProcess::NotRunning ? ", daemon ended): " : ", daemon running): ") +
                  daemon.readAllStandardError().toStdString();
}

PrivateKeyring::~PrivateKeyring() = default;

}  // namespace lumora::peers
