// The private buses are real dbus-daemons, and the stand-in system bus is
// apart from the session bus.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <memory>

#include "tests/peers/dbus/PrivateBus.h"

namespace lumora::peers {
namespace {

// Claims one well-known name through the system connection, then asks both daemons who has it; a
// name visible on the session side would mean that both connections reached the same daemon.
TEST(PrivateBus, ASessionAndAStandInSystemBusEachCarryTheirOwnNames) {
    int argc = 1;
    char arg0[] = "PrivateBusTests";
    char* argv[] = {arg0, nullptr};
    QCoreApplication application(argc, argv);
    PrivateBus session(PrivateBus::Kind::session);
    PrivateBus system(PrivateBus::Kind::system);
    // A session bus that cannot start skips the test, but once it has started, a system bus that
    // does not is a failure.
    if (!session.skipReason().empty()) GTEST_SKIP() << session.skipReason();
    ASSERT_TRUE(system.skipReason().empty()) << system.skipReason();
    EXPECT_NE(session.address(), system.address());
    EXPECT_EQ(qgetenv("DBUS_SYSTEM_BUS_ADDRESS").toStdString(), system.address());

    // Qt opens these shared connections on first use, from the address variables in the
    // environment, so both PrivateBus objects have to exist before this point.
    QDBusConnection systemBus = QDBusConnection::systemBus();
    QDBusConnection sessionBus = QDBusConnection::sessionBus();
    ASSERT_TRUE(systemBus.isConnected());
    ASSERT_TRUE(sessionBus.isConnected());
    ASSERT_TRUE(systemBus.registerService(QStringLiteral("org.freedesktop.login1")));
    EXPECT_TRUE(systemBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value());
    EXPECT_FALSE(sessionBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value());
    systemBus.unregisterService(QStringLiteral("org.freedesktop.login1"));
}

}  // namespace
}  // namespace lumora::peers
