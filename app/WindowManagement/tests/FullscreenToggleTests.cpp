/*
 * Table-driven checks of the full-screen button: its look for a view mode and pointer state, and
 * the mode a press leads to. The look is compared as one value (shown, opacity, symbol, label), so
 * a change in any part fails its row.
 */
#include <gtest/gtest.h>

#include "WindowManagement/FullscreenToggle.h"

namespace {

using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::fullscreentoggle;

// Each symbol shows what a press will do, not the current mode: scene rows expect enter,
// sceneFullscreen rows expect leave.
constexpr std::string_view enter = "arrow.up.left.and.arrow.down.right";
constexpr std::string_view leave = "arrow.down.right.and.arrow.up.left";

TEST(FullscreenToggleTests, buttonFollowsModeAndPointer) {
    struct Case {
        ViewMode mode;
        bool inWindow;
        bool hovered;
        ButtonLook expected;
    };
    for (const auto& [mode, inWindow, hovered, expected] : {
             // With the pointer outside the window, scene hides the button, while sceneFullscreen
             // still shows it at 0.3.
             Case{ViewMode::scene, false, false, {false, 0, enter, "Full screen"}},
             Case{ViewMode::scene, true, false, {true, 0.3, enter, "Full screen"}},
             Case{ViewMode::scene, true, true, {true, 1.0, enter, "Full screen"}},
             Case{ViewMode::sceneFullscreen, false, false, {true, 0.3, leave, "Exit full screen"}},
             Case{ViewMode::sceneFullscreen, true, true, {true, 1.0, leave, "Exit full screen"}},
         }) {
        EXPECT_EQ(buttonLook(mode, inWindow, hovered), expected) << rawValue(mode) << inWindow << hovered;
    }
}

TEST(FullscreenToggleTests, otherModesNeverShowTheButton) {
    for (const auto mode : allViewModes()) {
        // Scene kinds are left to the table above.
        if (isSceneKind(mode)) continue;
        for (const bool inWindow : {false, true}) {
            for (const bool hovered : {false, true}) {
                const auto look = buttonLook(mode, inWindow, hovered);
                EXPECT_FALSE(look.shown) << rawValue(mode);
                EXPECT_EQ(look.opacity, 0) << rawValue(mode);
            }
        }
    }
}

TEST(FullscreenToggleTests, pressEntersOrLeavesSceneFullscreen) {
    for (const auto mode : allViewModes()) {
        // Modes that never show the button still map to sceneFullscreen.
        EXPECT_EQ(pressTarget(mode), mode == ViewMode::sceneFullscreen ? ViewMode::scene : ViewMode::sceneFullscreen)
            << rawValue(mode);
    }
}

}  // namespace
