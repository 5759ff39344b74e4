// Ours against a stand-in NetworkManager on a private bus used as the system
// bus: the path follows the manager's state as it switches.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <utility>

#include <cstdlib>

#include "ConcurrencyKit/tests/Eventually.h"

#include "NetworkPath/QtNetworkPathMonitor.h"

namespace {

using lumora::concurrencykit::testing::eventually;

// NetworkManager's public D-Bus states: 70 connected globally, 60 site, 20 disconnected.
constexpr uint kGlobal = 70;
constexpr uint kSite = 60;
constexpr uint kDisconnected = 20;
// Its connectivity values: 4 full, 3 limited, 1 none.
constexpr uint kFull = 4;
constexpr uint kLimited = 3;
constexpr uint kNone = 1;

// Plays the manager on the bus: property reads are answered from the stored values, while changes
// are announced by hand, since Qt does not send PropertiesChanged for an adaptor by itself.
class StandInNetworkManager final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)
    Q_PROPERTY(uint Connectivity READ connectivity)
    Q_PROPERTY(uint Metered READ metered)

public:
    explicit StandInNetworkManager(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    uint state() const { return state_; }
    uint connectivity() const { return connectivity_; }
    uint metered() const { return metered_; }

    // NetworkManager's metered values: 1 yes, 2 no.
    void setMetered(QDBusConnection& bus, uint metered) {
        // Stored before the signal goes out, so a client that reads the property back on hearing
        // it gets the new value.
        metered_ = metered;
        QDBusMessage changed = QDBusMessage::createSignal("/org/freedesktop/NetworkManager",
                                                          "org.freedesktop.DBus.Properties", "PropertiesChanged");
        // The signal carries the interface, the changed values and the list of invalidated names,
        // empty here. The values stay uint so that they travel as D-Bus type u.
        changed << QString("org.freedesktop.NetworkManager") << QVariantMap{{"Metered", QVariant::fromValue(metered)}}
                << QStringList{};
        bus.send(changed);
    }

    void switchTo(QDBusConnection& bus, uint state, uint connectivity) {
        state_ = state;
        connectivity_ = connectivity;
        QDBusMessage changed = QDBusMessage::createSignal("/org/freedesktop/NetworkManager",
                                                          "org.freedesktop.DBus.Properties", "PropertiesChanged");
        changed << QString("org.freedesktop.NetworkManager")
                << QVariantMap{{"State", QVariant::fromValue(state)}, {"Connectivity", QVariant::fromValue(connectivity)}}
                << QStringList{};
        bus.send(changed);
        // The manager's own signal follows, so a client listening to either one learns of the
        // switch.
        QDBusMessage stateChanged = QDBusMessage::createSignal("/org/freedesktop/NetworkManager",
                                                               "org.freedesktop.NetworkManager", "StateChanged");
        stateChanged << state;
        bus.send(stateChanged);
    }

private:
    uint state_ = kGlobal;
    uint connectivity_ = kFull;
    uint metered_ = 2;
};

// The private bus's address goes into the environment before the monitor is made, since the
// backend picks the system bus up from there as it loads.
TEST(QtNetworkPathMonitorTest, FollowsTheNetworkManagersState) {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    ASSERT_FALSE(daemon.isEmpty()) << "dbus-daemon is not installed";
    QProcess bus;
    // The session configuration lets an ordinary user own the manager's name. Without forking the
    // daemon stays this process's child, so kill reaches it, and its address is printed on
    // standard output.
    bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted(10000));
    // The address can arrive in pieces, so reading goes on until its newline or until 10 seconds
    // pass without output.
    QByteArray address;
    while (!address.contains('\n') && bus.waitForReadyRead(10000)) address += bus.readAllStandardOutput();
    address = address.trimmed();
    ASSERT_FALSE(address.isEmpty());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.constData(), 1);

    {
        // The stand-in answers on a thread of its own while ours loads.
        QThread standInThread;
        standInThread.start();
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address), "stand-in-network-manager");
        ASSERT_TRUE(connection.isConnected());
        // No parent, as Qt refuses to move an object that has one; the adaptor is root's child and
        // moves along with it.
        auto* root = new QObject;
        auto* manager = new StandInNetworkManager(root);
        root->moveToThread(&standInThread);
        // The object is registered before the name, so a client that sees the name appear finds
        // the object behind it.
        ASSERT_TRUE(connection.registerObject("/org/freedesktop/NetworkManager", root));
        ASSERT_TRUE(connection.registerService("org.freedesktop.NetworkManager"));

        const auto monitor = lumora::platform::QtNetworkPathMonitor::make();
        EXPECT_TRUE(eventually([&] { return monitor->isSatisfied(); }));

        // The expected value flips at each step, starting from satisfied, so a reading left over
        // from the step before cannot pass.
        const struct {
            uint state;
            uint connectivity;
            bool satisfied;
        } steps[] = {{kDisconnected, kNone, false}, {kSite, kLimited, true}, {kDisconnected, kNone, false}, {kGlobal, kFull, true}};
        for (const auto& step : steps) {
            QMetaObject::invokeMethod(manager, [&, step] { manager->switchTo(connection, step.state, step.connectivity); },
                                      Qt::BlockingQueuedConnection);
            EXPECT_TRUE(eventually([&] { return monitor->isSatisfied() == step.satisfied; })) << step.state;
        }
        EXPECT_FALSE(monitor->isConstrained());
        for (const auto& [metered, constrained] : {std::pair{1u, true}, std::pair{2u, false}}) {
            QMetaObject::invokeMethod(manager, [&, metered] { manager->setMetered(connection, metered); },
                                      Qt::BlockingQueuedConnection);
            EXPECT_TRUE(eventually([&] { return monitor->isConstrained() == constrained; })) << metered;
        }
        // Withdrawn from the bus first, then deleted on its own thread while that loop still runs;
        // the thread must have ended before the QThread object is destroyed.
        connection.unregisterService("org.freedesktop.NetworkManager");
        connection.unregisterObject("/org/freedesktop/NetworkManager");
        QMetaObject::invokeMethod(root, [root] { delete root; }, Qt::BlockingQueuedConnection);
        standInThread.quit();
        standInThread.wait();
        QDBusConnection::disconnectFromBus("stand-in-network-manager");
    }
    bus.kill();
    bus.waitForFinished(5000);
}

}  // namespace

int main(int argc, char** argv) {
    // Made before the tests run, since the monitor and Qt's D-Bus need an application object.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "QtNetworkPathMonitorTests.moc"
