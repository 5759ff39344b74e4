/*
 * Starts a private compositor for the test, then checks two things through it: an X client's
 * window reaches the composited picture, and a native Wayland window takes the focus away from X.
 * Pictures come from WestonServer, while X windows are made by TestDesktop over the server's
 * XWayland display. The native window is opened last, because the focus check depends on it being
 * shown.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <memory>

#include "tests/peers/wayland/WestonServer.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::peers {
namespace {

class WestonServerTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the body can use the server
    // without a null check.
    void SetUp() override {
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        try {
            server = std::make_unique<WestonServer>(WestonServer::Options{640, 400, 0x3c7a96, runtime, folder / "weston"});
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
    }

    // Who has the X server's keyboard focus: none, or one of its windows.
    static std::uint32_t xFocus(const std::string& display) {
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        std::uint32_t focus = 0;
        if (auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)) {
            focus = reply->focus;
            std::free(reply);
        }
        xcb_disconnect(connection);
        return focus;
    }

    // Members are destroyed in reverse order, so the server ends before the folder object that its
    // paths come from.
    testsupport::TemporaryFolder folder{"lumora-weston"};
    std::filesystem::path runtime = folder / "runtime";
    std::unique_ptr<WestonServer> server;
};

TEST_F(WestonServerTest, AnXWindowShowsOnTheOutputAndANativeWindowTakesTheKeyboardFromIt) {
    const QImage empty = server->screenshot();
    ASSERT_FALSE(empty.isNull()) << server->log();
    EXPECT_EQ(empty.size(), QSize(640, 400));
    EXPECT_EQ(empty.pixel(320, 200) & 0xffffffu, 0x3c7a96u) << "the background";

    // An X client's window is placed on the output, over the background.
    TestDesktop x(server->display());
    // The pixel sampled below is the window's middle: 40 + 200 / 2 = 140 and 40 + 120 / 2 = 100.
    const auto window = x.createWindow(40, 40, 200, 120, std::string("an X client"));
    bool placed = false;
    // Creating the window only waits for the X server; the compositor draws it some time later,
    // hence the polling.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!placed && std::chrono::steady_clock::now() < end) {
        const QImage shot = server->screenshot();
        placed = !shot.isNull() && (shot.pixel(140, 100) & 0xffffffu) != 0x3c7a96u;
    }
    EXPECT_TRUE(placed) << "the X window on the compositor's output";
    x.destroyWindow(window);

    ASSERT_GT(server->openNativeWindow(), 0) << server->log();
    // Focus on a native window: the X server's focus is on none of its windows.
    const auto focus = xFocus(server->display());
    EXPECT_TRUE(focus == XCB_NONE || focus == x.root() || focus == XCB_INPUT_FOCUS_POINTER_ROOT) << std::hex << focus;
}

}  // namespace
}  // namespace lumora::peers

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
