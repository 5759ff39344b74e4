#include <gtest/gtest.h>

#include "WindowSystem/ShellHints.h"

namespace {

using namespace lumora::windowsystem;

// Which windows a child may name as its transient parent: a managed
// top-level only. On XWayland a compositor keeps a parentless utility, menu
// or tooltip window out of its shell, and weston's shell fails on a normal
// window naming one.
TEST(ShellHintsTests, onlyAManagedTopLevelTakesTransientChildren) {
    struct Case {
        const char* window;
        const char* type;
        bool overrideRedirect;
        bool xwayland;
        bool takes;
    };
    for (const auto& [window, type, overrideRedirect, xwayland, takes] : {
             Case{"onboarding window", "_NET_WM_WINDOW_TYPE_NORMAL", false, false, true},
             Case{"onboarding window on XWayland", "_NET_WM_WINDOW_TYPE_NORMAL", false, true, true},
             Case{"character window", "_NET_WM_WINDOW_TYPE_UTILITY", false, false, true},
             Case{"character window on XWayland", "_NET_WM_WINDOW_TYPE_UTILITY", false, true, false},
             Case{"status toast on XWayland", "_NET_WM_WINDOW_TYPE_NOTIFICATION", false, true, true},
             Case{"click-through pop-up", "_NET_WM_WINDOW_TYPE_UTILITY", true, false, false},
             Case{"override-redirect normal window", "_NET_WM_WINDOW_TYPE_NORMAL", true, false, false},
             Case{"menu on XWayland", "_NET_WM_WINDOW_TYPE_POPUP_MENU", false, true, false},
             Case{"tooltip on XWayland", "_NET_WM_WINDOW_TYPE_TOOLTIP", false, true, false},
         }) {
        EXPECT_EQ(takesTransientChildren(type, overrideRedirect, xwayland), takes) << window;
    }
}

}  // namespace
