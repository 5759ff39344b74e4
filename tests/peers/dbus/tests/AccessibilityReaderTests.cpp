// The accessibility reader over a real accessibility bus, reading a real Qt
// window on a private X server as a screen reader does.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/peers/dbus/AccessibilityReader.h"
#include "tests/peers/dbus/PrivateBus.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::peers {
namespace {

// Starts a window in a child process on the private display and buses, waits until its button can
// be read, then checks the button's place, the label's text and two lookups that must find
// nothing.
TEST(AccessibilityReader, FindsAWindowsWidgetsByRoleAndNameWithTheirTextAndPlaceOnTheScreen) {
    // QCoreApplication keeps referring to argc and argv, so they are locals that outlive it.
    int argc = 1;
    char arg0[] = "AccessibilityReaderTests";
    char* argv[] = {arg0, nullptr};
    QCoreApplication application(argc, argv);
    PrivateBus session(PrivateBus::Kind::session);
    if (!session.skipReason().empty()) GTEST_SKIP() << session.skipReason();
    AccessibilityReader reader(session);
    if (!reader.skipReason().empty()) GTEST_SKIP() << reader.skipReason();
    auto server = XvfbServer::start();
    ASSERT_TRUE(server);

    QProcess window;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server->display()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(session.address()));
    // Added last, so the reader's values win over inherited ones of the same name.
    for (const auto& [name, value] : reader.environment()) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(ACCESSIBLE_WINDOW_PEER), {});
    ASSERT_TRUE(window.waitForStarted());
    // Also runs when a failed ASSERT returns early. Declared after the window and the server, it
    // ends the child while both still exist.
    const auto ended = qScopeGuard([&] {
        window.terminate();
        window.waitForFinished();
    });

    std::optional<AccessibilityReader::Element> button;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A started process has not yet published its widgets, so the button is looked for every 50
    // ms.
    while (!button && std::chrono::steady_clock::now() < deadline) {
        button = reader.find(static_cast<pid_t>(window.processId()), "push button", "Press me");
        if (!button) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Taken before the assertion so that a failure can list what was found instead.
    const auto elements = reader.elements(static_cast<pid_t>(window.processId()));
    ASSERT_TRUE(button) << AccessibilityReader::describe(elements) << window.readAllStandardError().toStdString();
    // Inside the window (placed at 100,120, 300 by 160) on the screen.
    EXPECT_GE(button->x, 100);
    EXPECT_GE(button->y, 120);
    EXPECT_GT(button->width, 0);
    EXPECT_GT(button->height, 0);
    // The window's far edges: 100 + 300 = 400 across and 120 + 160 = 280 down.
    EXPECT_LE(button->x + button->width, 400);
    EXPECT_LE(button->y + button->height, 280);
    bool labelRead = false;
    for (const auto& element : elements) {
        if (element.role == "label" && element.name == "Some words to read") labelRead = true;
    }
    EXPECT_TRUE(labelRead) << AccessibilityReader::describe(elements);
    // Needs no waiting, since the button found above shows that the window is already readable.
    EXPECT_FALSE(reader.find(static_cast<pid_t>(window.processId()), "push button", "Not there"));
    // Another process publishes nothing of this one.
    EXPECT_TRUE(reader.elements(static_cast<pid_t>(QCoreApplication::applicationPid())).empty());
}

}  // namespace
}  // namespace lumora::peers
