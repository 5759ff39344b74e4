// The front application on Xvfb: _NET_ACTIVE_WINDOW set on the root as a
// window manager would, WM_CLASS on the windows, and the X-Resource pid of
// the client that made each window.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/screentap/ScreenCapture.h"
#include "TestSupport.h"
#include "XSession.h"

namespace screentap {
namespace {

std::u16string text(const char16_t* units) { return units; }

std::mutex g_reportsMutex;
std::vector<std::u16string> g_reports;  // "name|bundle id"
void onFocus(const ForegroundWindowInfo* window) {
    std::lock_guard lock(g_reportsMutex);
    g_reports.push_back(text(window->name) + u"|" + text(window->bundleId));
}
std::vector<std::u16string> reports() {
    std::lock_guard lock(g_reportsMutex);
    return g_reports;
}

// A window of another process, kept until the object goes.
class ForeignWindow {
public:
    explicit ForeignWindow(const std::string& wmClass) {
        pipe_ = ::popen(("exec '" SCREENTAP_WINDOW_OWNER "' '" + wmClass + "'").c_str(), "r");
        if (pipe_ == nullptr || std::fscanf(pipe_, "%d %u", &pid_, &window) != 2) window = XCB_WINDOW_NONE;
    }
    ~ForeignWindow() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        if (pipe_ != nullptr) ::pclose(pipe_);
    }
    xcb_window_t window = XCB_WINDOW_NONE;

private:
    FILE* pipe_ = nullptr;
    int pid_ = 0;
};

class Focus : public ::testing::Test {
protected:
    void SetUp() override {
        testing::DebugLines::install();
        std::lock_guard lock(g_reportsMutex);
        g_reports.clear();
    }
    void TearDown() override {
        ScreenCapture_Shutdown();
        activate(XCB_WINDOW_NONE);
    }

    void activate(xcb_window_t window) {
        xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, x.root, x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW,
                            32, 1, &window);
        x.sync();
    }

    // An unmapped window of this process, with WM_CLASS when `wmClass` is given.
    xcb_window_t window(const char* wmClass) {
        const xcb_window_t id = xcb_generate_id(x.connection);
        xcb_create_window(x.connection, XCB_COPY_FROM_PARENT, id, x.root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen->root_visual, 0, nullptr);
        if (wmClass != nullptr) {
            const std::string value = std::string("instance") + '\0' + wmClass + '\0';
            xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                static_cast<uint32_t>(value.size()), value.data());
        }
        x.sync();
        return id;
    }

    testing::XSession& x = testing::XSession::shared();
};

TEST_F(Focus, TheFrontApplicationIsTheActiveWindowsClassAndClient) {
    const ForeignWindow foreign("Owner App");
    ASSERT_NE(foreign.window, XCB_WINDOW_NONE);
    const xcb_window_t gone = window("Gone");
    xcb_destroy_window(x.connection, gone);
    struct Case {
        const char* what;
        xcb_window_t active;
        int32_t result;
        std::u16string name;
        std::u16string bundleId;
    };
    const Case cases[] = {
        {"own window", window("Lumora Notes"), 0, u"Lumora Notes", u"ScreenTapXTests"},
        {"no WM_CLASS", window(nullptr), 0, u"", u"ScreenTapXTests"},
        {"another client", foreign.window, 0, u"Owner App", u"screentap-window-owner"},
        // A window manager lagging behind: no class; the id still names its client.
        {"destroyed window", gone, 0, u"", u"ScreenTapXTests"},
        {"no active window", XCB_WINDOW_NONE, -1, u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        activate(c.active);
        ForegroundWindowInfo info;
        std::memset(&info, 0xAB, sizeof info);
        EXPECT_EQ(ScreenCapture_GetCurrentForegroundWindow(&info), c.result);
        EXPECT_EQ(text(info.name), c.name);
        EXPECT_EQ(text(info.bundleId), c.bundleId);
    }
}

TEST_F(Focus, EachChangeOfTheActiveWindowIsReported) {
    const xcb_window_t notes = window("Lumora Notes");
    const xcb_window_t editor = window("Editor");
    ASSERT_EQ(ScreenCapture_Initialize(nullptr, 100, 640, 480, 85), 0);
    ScreenCapture_SetWindowFocusCallback(onFocus);
    ScreenCapture_EnableWindowFocusMonitoring(1);
    EXPECT_EQ(ScreenCapture_IsWindowFocusMonitoringEnabled(), 1);
    ASSERT_TRUE(testing::eventually([&] { return x.someoneWatchesRootProperties(); }));

    activate(notes);
    ASSERT_TRUE(testing::eventually([] { return reports().size() == 1; }));
    activate(editor);
    ASSERT_TRUE(testing::eventually([] { return reports().size() == 2; }));
    // A window manager writing the same value again activates nothing.
    activate(editor);
    // No active window: nothing to report.
    activate(XCB_WINDOW_NONE);
    activate(notes);
    ASSERT_TRUE(testing::eventually([] { return reports().size() == 3; }));
    EXPECT_EQ(reports(), (std::vector<std::u16string>{u"Lumora Notes|ScreenTapXTests", u"Editor|ScreenTapXTests",
                                                       u"Lumora Notes|ScreenTapXTests"}));

    ScreenCapture_EnableWindowFocusMonitoring(0);
    EXPECT_EQ(ScreenCapture_IsWindowFocusMonitoringEnabled(), 0);
    EXPECT_TRUE(testing::eventually([&] { return !x.someoneWatchesRootProperties(); }));
}

}  // namespace
}  // namespace screentap
