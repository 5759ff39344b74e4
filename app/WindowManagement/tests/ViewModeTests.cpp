/*
 * Pins what each view mode stands for: its raw name, hotkey, sizes, window level and group
 * membership, and the constraints it puts on a window. Nearly all of this is read straight from
 * functions of the mode, so the tests compare plain values. The last test instead drives
 * applyWindowConstraints against an in-memory window and reads the result back. Loops over
 * allViewModes() make a newly added mode answer the round-trip and group checks too.
 */
#include <gtest/gtest.h>

#include "Hotkeys/HotkeyBinding.h"
#include "WindowManagement/ViewMode.h"
#include "WindowSystem/ManagedWindow.h"

namespace {

using namespace lumora::windowmanagement;
using lumora::hotkeys::HotkeyID;
using lumora::windowsystem::InMemoryManagedWindow;
using lumora::windowsystem::Size;

TEST(ViewModeTests, rawValuesAreExactAndRoundTrip) {
    for (const auto mode : allViewModes()) EXPECT_EQ(viewModeNamed(rawValue(mode)), mode);
    // Lookup is exact, including case: "Scene" finds nothing although the mode scene exists, while
    // "sPip" needs its capital P.
    EXPECT_EQ(viewModeNamed("Scene"), std::nullopt);
    EXPECT_EQ(viewModeNamed("fullscreen"), std::nullopt);
    EXPECT_EQ(viewModeNamed("sPip"), ViewMode::sPip);
    // The order of the selectable modes is part of the check, and sceneFullscreen and sPip must
    // stay out of the list. Begin and end come from two separate calls, so both calls have to
    // refer to the same storage.
    EXPECT_EQ(std::vector(selectableViewModes().begin(), selectableViewModes().end()),
              (std::vector{ViewMode::scene, ViewMode::transparent, ViewMode::pip, ViewMode::screensaver,
                           ViewMode::holographic}));
}

TEST(ViewModeTests, hotkeysFollowSharedKinds) {
    struct Case {
        ViewMode mode;
        const HotkeyID* id;
    };
    for (const auto& [mode, id] : {Case{ViewMode::scene, &HotkeyID::viewModeScene()},
                                   Case{ViewMode::sceneFullscreen, &HotkeyID::viewModeScene()},
                                   Case{ViewMode::transparent, &HotkeyID::viewModeTransparent()},
                                   Case{ViewMode::sPip, &HotkeyID::viewModePip()},
                                   Case{ViewMode::pip, &HotkeyID::viewModePip()},
                                   Case{ViewMode::screensaver, &HotkeyID::viewModeScreensaver()},
                                   Case{ViewMode::holographic, nullptr}}) {
        // This compares addresses, so each HotkeyID accessor must return the same object on every
        // call. A null pointer is how holographic says that it has no hotkey.
        EXPECT_EQ(hotkeyID(mode), id) << rawValue(mode);
    }
    EXPECT_TRUE(sharesHotkey(ViewMode::scene, ViewMode::sceneFullscreen));
    EXPECT_TRUE(sharesHotkey(ViewMode::pip, ViewMode::sPip));
    EXPECT_FALSE(sharesHotkey(ViewMode::scene, ViewMode::sPip));
    EXPECT_FALSE(sharesHotkey(ViewMode::transparent, ViewMode::screensaver));
}

TEST(ViewModeTests, sizesAndGroups) {
    EXPECT_EQ(defaultSize(ViewMode::screensaver), DefaultSize::windowedFullscreen());
    EXPECT_EQ(defaultSize(ViewMode::holographic), defaultSize(ViewMode::sceneFullscreen));
    EXPECT_EQ(defaultSize(ViewMode::sPip), defaultSize(ViewMode::pip));
    EXPECT_EQ(defaultSize(ViewMode::pip), DefaultSize::of(200, 300));
    EXPECT_NE(DefaultSize::of(200, 300), DefaultSize::of(200, 301));
    EXPECT_DOUBLE_EQ(*aspectRatio(ViewMode::scene), 0.5);
    // The width follows from the minimum height and the 592:700 shape: 592 / 700 * 300 is about
    // 253.7. The scene works the same way, 0.5 * 300 giving the 150 expected below.
    EXPECT_DOUBLE_EQ(minimumSize(ViewMode::transparent)->width, 592.0 / 700.0 * 300);
    EXPECT_EQ(minimumSize(ViewMode::scene), (Size{150, 300}));
    EXPECT_EQ(aspectRatio(ViewMode::screensaver), std::nullopt);
    EXPECT_EQ(analyticsMode(ViewMode::transparent), lumora::core::AnalyticsViewMode::compact);
    EXPECT_EQ(analyticsMode(ViewMode::sPip), lumora::core::AnalyticsViewMode::pipSmall);
    EXPECT_EQ(windowLevel(ViewMode::holographic), 23);
    EXPECT_EQ(backgroundAlpha(ViewMode::screensaver), 0.0);
    EXPECT_FALSE(isMovable(ViewMode::screensaver));
    for (const auto mode : allViewModes()) {
        // Comparing two booleans checks both directions, so a mode outside the named ones must
        // answer false. The screensaver counts as a fullscreen kind but does not use native
        // fullscreen.
        EXPECT_EQ(isFullscreenKind(mode), mode == ViewMode::sceneFullscreen || mode == ViewMode::screensaver ||
                                              mode == ViewMode::holographic);
        EXPECT_EQ(usesNativeFullscreen(mode), mode == ViewMode::sceneFullscreen || mode == ViewMode::holographic);
        // The windows a person switches to (taskbar, Alt+Tab): the scene and the portrait.
        EXPECT_EQ(windowRole(mode) == lumora::windowsystem::WindowRole::switchable,
                  isSceneKind(mode) || isPipKind(mode)) << rawValue(mode);
    }
}

TEST(ViewModeTests, windowConstraintsClearAndRestore) {
    InMemoryManagedWindow window;
    // Seeded with other values first, so that the nullopt results below prove the transparent mode
    // clears old constraints instead of merely setting none.
    window.setContentAspectRatio(Size{1, 1});
    window.setContentMinimumSize(Size{10, 10});
    applyWindowConstraints(ViewMode::transparent, window);
    EXPECT_FALSE(window.isResizable());
    EXPECT_FALSE(window.hasShadow());
    EXPECT_EQ(window.contentAspectRatio(), std::nullopt);
    EXPECT_EQ(window.contentMinimumSize(), std::nullopt);

    // The same window is reused on purpose: the scene has to turn resizing and shadow back on
    // after the transparent mode switched them off.
    applyWindowConstraints(ViewMode::scene, window);
    EXPECT_TRUE(window.isResizable());
    EXPECT_TRUE(window.hasShadow());
    EXPECT_EQ(window.contentAspectRatio(), (Size{350, 700}));
    EXPECT_EQ(window.contentMinimumSize(), (Size{150, 300}));
}

}  // namespace
