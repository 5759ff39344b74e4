#pragma once

// A test fixture on a private session bus: one bus per test suite, and for
// each test a connection to it under the fixture's name. Without a bus every
// test is skipped, saying why. A fixture that sets up more calls this SetUp
// first and returns when `IsSkipped()`.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "tests/peers/dbus/PrivateBus.h"

namespace lumora::peers {

class SessionBusTest : public ::testing::Test {
protected:
    explicit SessionBusTest(QString connectionName) : connectionName_(std::move(connectionName)) {}

    static void SetUpTestSuite() { bus = new PrivateBus(PrivateBus::Kind::session); }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        if (!bus->skipReason().empty()) GTEST_SKIP() << bus->skipReason();
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), connectionName_));
        ASSERT_TRUE(connection->isConnected());
    }
    void TearDown() override {
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }

    // Runs the event loop until `done` holds, for at most `milliseconds`.
    static bool spinUntil(const std::function<bool()>& done, int milliseconds = 20'000) {
        QDeadlineTimer deadline(milliseconds);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    static inline PrivateBus* bus = nullptr;
    std::unique_ptr<QDBusConnection> connection;

private:
    QString connectionName_;
};

}  // namespace lumora::peers
