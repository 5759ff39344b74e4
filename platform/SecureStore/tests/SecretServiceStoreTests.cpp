// Against a real Secret Service: a private session bus and a keyring daemon
// with a throw-away login keyring, both started here and stopped at the end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "SecureStore/SecretServiceStore.h"
#include "SecureStoreContract.h"

namespace lumora::platform::testing {
namespace {

using fernhollowlogger::testing::CapturingLog;

int argc = 1;
char arg0[] = "SecretServiceStoreTests";
char* argv[] = {arg0, nullptr};

class KeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        application_ = std::make_unique<QCoreApplication>(argc, argv);
        log_ = CapturingLog::install();
        skipReason_ = start();
    }

    void TearDown() override {
        for (QProcess* process : {&keyring_, &bus_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
            process->waitForFinished(5000);
        }
        // Not at exit: the application must go before Qt's own statics do.
        application_.reset();
    }

    // Empty when the Secret Service runs.
    const std::string& skipReason() const { return skipReason_; }
    CapturingLog& log() { return *log_; }

private:
    std::string start() {
        const QString dbusDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (dbusDaemon.isEmpty() || keyringDaemon.isEmpty()) return "dbus-daemon or gnome-keyring-daemon is not installed";
        if (!home_.isValid()) return "no temporary directory";

        // The daemons go when this process goes, even when it is killed.
        for (QProcess* process : {&bus_, &keyring_}) {
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        }
        bus_.start(dbusDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted(10000)) return "dbus-daemon did not start";
        QByteArray address;
        while (!address.contains('\n') && bus_.waitForReadyRead(10000)) address += bus_.readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty()) return "dbus-daemon printed no address";

        // Before anything in this process touches the session bus.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        keyring_.setProcessEnvironment(environment);
        keyring_.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                       QStringLiteral("--components=secrets")});
        if (!keyring_.waitForStarted(10000)) return "gnome-keyring-daemon did not start";
        keyring_.write("lumora-test-keyring");
        keyring_.waitForBytesWritten(10000);
        keyring_.closeWriteChannel();

        QDBusConnectionInterface* busInterface = QDBusConnection::sessionBus().interface();
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (busInterface && busInterface->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
                return {};
            }
            if (keyring_.state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        return "gnome-keyring-daemon did not register the Secret Service (bus " + address.toStdString() +
               (QDBusConnection::sessionBus().isConnected() ? ", connected" : ", not connected") +
               (keyring_.state() == QProcess::NotRunning ? ", daemon ended" : ", daemon running") + "): " +
               keyring_.readAllStandardError().toStdString();
    }

    std::unique_ptr<QCoreApplication> application_;
    std::shared_ptr<CapturingLog> log_;
    QTemporaryDir home_;
    QProcess bus_;
    QProcess keyring_;
    std::string skipReason_;
};

void pumpQt() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50); }

KeyringEnvironment* const keyring =
    static_cast<KeyringEnvironment*>(::testing::AddGlobalTestEnvironment(new KeyringEnvironment));

INSTANTIATE_TEST_SUITE_P(SecretService, SecureStoreContract,
                         ::testing::Values(StoreMaker{"SecretService", [] { return makeSecretServiceStore(); },
                                                    [] { return keyring->skipReason(); }, pumpQt}),
                         [](const auto& info) { return info.param.name; });

TEST(SecretServiceStore, TwoStoresSeeTheSameItemsAndSecretsStayOutOfTheLog) {
    if (!keyring->skipReason().empty()) GTEST_SKIP() << "no Secret Service here: " << keyring->skipReason();
    const std::string secret = "s3cret-token-value";
    const SecureStoreKey key{"sessionCredentials", ""};
    auto writer = makeSecretServiceStore();
    runPumping(writer->write(key, bytes(secret)), pumpQt);
    writer.reset();
    auto reader = makeSecretServiceStore();
    EXPECT_EQ(runPumping(reader->read(key), pumpQt), bytes(secret));
    runPumping(reader->remove(key), pumpQt);
    EXPECT_EQ(runPumping(reader->read(key), pumpQt), std::nullopt);
    for (const auto& line : keyring->log().lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace lumora::platform::testing
