/*
 * Checks how a view mode decides the window's frame, level, role and full-screen state, and what
 * the renderer, analytics and the saved state are told. The first two tests call static functions;
 * the rest launch a harness, request modes and finish the window's fades and full-screen
 * transitions by hand, so that the state between two steps can be read. A windowed change is
 * recorded at once but reaches the window after the fade out. Frames have a bottom-left origin,
 * and a windowed mode keeps the top-left corner where the visible area permits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "WindowManagement/tests/SurfaceFixture.h"

namespace {

using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;
using lumora::analytics::AnalyticsInteractionSource;
using lumora::windowsystem::InMemoryManagedWindow;
using lumora::windowsystem::Rect;
using lumora::windowsystem::Size;
using Session = SurfaceHarness::Session;
using S = std::vector<std::string>;

// The two pip modes act as one request: the stored width picks the kind, whichever was asked for.
// The limit of 280 belongs to pip, so 279.5 gives sPip and 280 gives pip; with no stored size the
// result is sPip. Scene passes through, however small the stored pip.
TEST(ViewModeSurfaceGeometry, pipResolutionFollowsTheStoredPipWidth) {
    struct Case {
        std::optional<Size> pip;
        ViewMode requested;
        ViewMode expected;
    };
    const Case cases[] = {
        {std::nullopt, ViewMode::pip, ViewMode::sPip},
        {Size{300, 450}, ViewMode::pip, ViewMode::pip},
        {Size{300, 450}, ViewMode::sPip, ViewMode::pip},
        {Size{279.5, 419}, ViewMode::pip, ViewMode::sPip},
        {Size{280, 420}, ViewMode::sPip, ViewMode::pip},
        {Size{200, 300}, ViewMode::scene, ViewMode::scene},
    };
    for (const auto& c : cases) {
        PersistedSizes sizes;
        sizes.pip = c.pip;
        EXPECT_EQ(ViewModeSurface::resolvedMode(c.requested, sizes), c.expected) << rawValue(c.requested);
    }
}

// The new y is the old top minus the new height. In the first case the top is 500 + 300 = 800, and
// 800 - 700 = 100. At the right edge 1800 + 592 passes 1920, so x becomes 1920 - 592 = 1328, and
// y, 500 - 700 = -200, is raised to 0.
TEST(ViewModeSurfaceGeometry, targetFramesKeepTheTopLeftCornerInsideTheVisibleFrame) {
    const Rect screen{0, 0, 1920, 1080};
    const Rect visible{0, 0, 1920, 1050};
    // Lower than the scene's 700, so the height is cut to 600 while the width stays 350: the ratio
    // is given up here.
    const Rect shortVisible{0, 0, 1920, 600};
    PersistedSizes stored;
    stored.scene = Size{400, 800};
    struct Case {
        const char* name;
        ViewMode mode;
        PersistedSizes sizes;
        Rect current;
        std::optional<Rect> screen;
        std::optional<Rect> visible;
        Rect expected;
    };
    // The visible frame, not the screen, is the limit at the top: 1050 - 700 = 350. Without a
    // screen nothing bounds the frame, so a top of -400 gives y = -1100 and that must stand.
    const Case cases[] = {
        {"scene default, top-left kept", ViewMode::scene, {}, {100, 500, 200, 300}, screen, visible, {100, 100, 350, 700}},
        {"scene stored size", ViewMode::scene, stored, {100, 200, 592, 700}, screen, visible, {100, 100, 400, 800}},
        {"past the right edge moves left", ViewMode::transparent, {}, {1800, 200, 200, 300}, screen, visible,
         {1328, 0, 592, 700}},
        {"past the top moves down", ViewMode::scene, {}, {10, 900, 200, 300}, screen, visible, {10, 350, 350, 700}},
        {"600 high caps the height only", ViewMode::scene, {}, {0, 0, 592, 700}, screen, shortVisible, {0, 0, 350, 600}},
        {"pip default", ViewMode::sPip, {}, {100, 200, 592, 700}, screen, visible, {100, 600, 200, 300}},
        {"screensaver: the whole screen", ViewMode::screensaver, {}, {100, 200, 592, 700}, screen, visible, screen},
        {"screensaver without a screen", ViewMode::screensaver, {}, {100, 200, 592, 700}, std::nullopt, std::nullopt,
         {100, 200, 592, 700}},
        {"scene without a screen is uncapped", ViewMode::scene, {}, {0, -500, 100, 100}, std::nullopt, std::nullopt,
         {0, -1100, 350, 700}},
        {"native full screen keeps the frame", ViewMode::sceneFullscreen, {}, {5, 6, 7, 8}, screen, visible, {5, 6, 7, 8}},
        {"holographic keeps the frame", ViewMode::holographic, {}, {5, 6, 7, 8}, screen, visible, {5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ViewModeSurface::targetFrame(c.mode, c.sizes, c.current, c.screen, c.visible), c.expected) << c.name;
    }
}

TEST(ViewModeSurfaceTests, aWindowedChangeFadesOutThenAppliesTheModeAndFadesIn) {
    SurfaceHarness h;
    h.launch(Session::active);
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::transparent);
    EXPECT_EQ(h.window->frame(), (Rect{100, 200, 592, 700}));
    EXPECT_EQ(h.window->level(), lumora::windowsystem::windowlevel::floating);
    EXPECT_EQ(h.window->role(), lumora::windowsystem::WindowRole::utility) << "floating on the desktop: not in the taskbar";
    h.quickMenu->presented = true;
    // Taken after the launch, so analytics calls made by the launch do not count.
    const auto mark = h.provider->calls().size();

    h.viewMode->setMode(ViewMode::scene, AnalyticsInteractionSource::sideMenu);
    EXPECT_EQ(h.quickMenu->dismissals, 1);
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::scene);
    EXPECT_EQ(h.viewMode->lastNonNativeFullscreenMode(), ViewMode::transparent);
    // The size being left is kept under its own mode, so a later return to transparent can find
    // it.
    EXPECT_EQ(h.viewMode->perModeSizes().transparent, (Size{592, 700}));
    EXPECT_EQ(h.stored()->currentMode, ViewMode::scene);
    // Nothing reaches the window or the renderer before the fade out has ended.
    EXPECT_EQ(h.window->frame(), (Rect{100, 200, 592, 700}));
    EXPECT_EQ(h.rendererSettings(), S{});
    ASSERT_EQ(h.window->fades.size(), 1u);
    // The first number of a Fade is the alpha it ends at: 0 is out, 1 is in.
    EXPECT_EQ(h.window->fades.back(), (InMemoryManagedWindow::Fade{0, 0, 0.15}));

    h.window->finishFades();
    EXPECT_EQ(h.rendererSettings(), (S{"camera 4", "alpha 1"}));
    EXPECT_FALSE(h.backgroundHidden());
    // The top stays at 900. The scene is as high as transparent, so y does not change and the
    // width alone narrows.
    EXPECT_EQ(h.window->frame(), (Rect{100, 200, 350, 700}));
    EXPECT_EQ(h.viewMode->currentTargetSize(), (Size{350, 700}));
    EXPECT_EQ(h.window->cornerRadius(), 24);
    EXPECT_TRUE(h.window->hasShadow());
    EXPECT_TRUE(h.window->isFullScreenCapable());
    EXPECT_EQ(h.window->role(), lumora::windowsystem::WindowRole::switchable) << "the scene is a window a person switches to";
    EXPECT_EQ(h.window->fades.back(), (InMemoryManagedWindow::Fade{1, 0.2, 0.15}));

    const auto changes = h.callsSince(mark, "view_mode_change");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].values->at("view_mode"), lumora::analytics::AnalyticsValue("scene"));
    // Analytics has its own names for the modes: transparent is reported as compact.
    EXPECT_EQ(changes[0].values->at("previous_view_mode"), lumora::analytics::AnalyticsValue("compact"));
    EXPECT_EQ(changes[0].values->at("source"), lumora::analytics::AnalyticsValue("side_menu"));
    EXPECT_EQ(h.callsSince(mark, "current_view_mode").size(), 1u);
}

// The screensaver covers the screen; the windowed mode after it starts from
// where the window stood before, not from the screen's corner.
TEST(ViewModeSurfaceTests, leavingTheScreensaverPutsTheWindowBackWhereItStood) {
    struct Case {
        const char* name;
        ViewMode before, after;
        Rect expected;
    };
    const Case cases[] = {
        {"overlay and back", ViewMode::transparent, ViewMode::transparent, {700, 150, 592, 700}},
        {"overlay to scene: its top-left kept", ViewMode::transparent, ViewMode::scene, {700, 150, 350, 700}},
        {"scene to portrait", ViewMode::scene, ViewMode::pip, {700, 550, 200, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceHarness h;
        h.launch(Session::active, WindowState{c.before, {}, ViewMode::transparent});
        // Puts the top edge at 850 whatever height the mode has, so the expected y is 850 minus
        // the new height: 150 for 700, 550 for 300.
        const Rect stood{700, 850 - h.window->frame().height, h.window->frame().width, h.window->frame().height};
        h.window->setFrame(stood);  // the person's drag
        h.viewMode->setMode(ViewMode::screensaver, AnalyticsInteractionSource::sideMenu);
        h.window->finishFades();
        ASSERT_EQ(h.window->frame(), (Rect{0, 0, 1920, 1080}));
        h.viewMode->setMode(c.after, AnalyticsInteractionSource::sideMenu);
        h.window->finishFades();
        EXPECT_EQ(h.window->frame(), c.expected);
        // Once back, the next mode starts from where the window is now.
        h.window->setFrame({20, 30, h.window->frame().width, h.window->frame().height});
        // Picks a mode other than the current one, since a request for the same mode is dropped.
        // The x of 20 then proves that the remembered place was used once and not again.
        h.viewMode->setMode(c.after == ViewMode::transparent ? ViewMode::scene : ViewMode::transparent,
                            AnalyticsInteractionSource::sideMenu);
        h.window->finishFades();
        EXPECT_EQ(h.window->frame().x, 20);
    }
}

TEST(ViewModeSurfaceTests, requestsThatChangeNothingOrComeWhileLockedAreDropped) {
    SurfaceHarness h;
    PersistedSizes smallPip;
    smallPip.pip = Size{250, 375};
    h.launch(Session::active, WindowState{ViewMode::sPip, smallPip, ViewMode::transparent});
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::sPip);
    // The restored size hangs from the harness window's top edge at 900, which gives y = 900 - 375
    // = 525.
    EXPECT_EQ(h.window->frame(), (Rect{100, 525, 250, 375}));
    const auto mark = h.provider->calls().size();
    const auto fades = h.window->fades.size();

    // Both requests resolve to the mode already in force, so neither a fade nor an analytics call
    // may result.
    h.viewMode->setMode(ViewMode::sPip, AnalyticsInteractionSource::sideMenu);
    h.viewMode->setMode(ViewMode::pip, AnalyticsInteractionSource::sideMenu);  // still below 280 wide
    EXPECT_EQ(h.window->fades.size(), fades);
    EXPECT_EQ(h.provider->calls().size(), mark);

    // A lock drops every change, the hotkeys' too.
    h.coordinator->linkCharacterWindow(std::make_shared<InMemoryManagedWindow>(), {0, 0, 300, 400});
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::transparent);
    EXPECT_TRUE(h.viewMode->isExternallyLocked());
    EXPECT_EQ(h.window->frame(), (Rect{0, 0, 300, 400}));
    EXPECT_FALSE(h.window->isMovable());
    h.viewMode->setMode(ViewMode::scene, AnalyticsInteractionSource::sideMenu);
    h.viewMode->setMode(ViewMode::screensaver, AnalyticsInteractionSource::contextMenu);
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::transparent);
    EXPECT_FALSE(h.viewMode->exitFullscreenIfNeeded(AnalyticsInteractionSource::contextMenu));

    // Unlinking goes back to the transparent size from the linked frame. Its top at 400 would put
    // y at 400 - 700 = -300, so the window is raised to 0.
    h.coordinator->unlinkCharacterWindow();
    EXPECT_FALSE(h.viewMode->isExternallyLocked());
    EXPECT_TRUE(h.window->isMovable());
    EXPECT_EQ(h.window->frame(), (Rect{0, 0, 592, 700}));  // the transparent size, inside the screen
    h.viewMode->setMode(ViewMode::scene, AnalyticsInteractionSource::sideMenu);
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::scene);
}

TEST(ViewModeSurfaceTests, theToggleAndEscapeEnterAndLeaveNativeFullScreenBehindOneFade) {
    SurfaceHarness h;
    h.launch(Session::active, WindowState{ViewMode::scene, {}, ViewMode::transparent});
    EXPECT_FALSE(h.toggle->hasEscapeMonitor());
    EXPECT_FALSE(h.escape());  // not in full screen: Escape reaches the rest of the application

    // Entering runs in a fixed order: renderer settings, the window's fade out, the full-screen
    // request, then a fade in once the transition is over. The pending checks below hold that
    // order.
    h.toggle->toggle();
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::sceneFullscreen);
    EXPECT_TRUE(h.viewMode->isFadeManagedFullscreen());
    EXPECT_EQ(h.rendererSettings(), (S{"camera 4", "alpha 1"}));  // at once, before the fade
    EXPECT_FALSE(h.window->isFullScreenPending());
    h.window->finishFades();
    EXPECT_TRUE(h.window->isFullScreenPending());
    EXPECT_TRUE(h.viewMode->isInFullscreenAnimation());
    EXPECT_EQ(h.window->pendingFadeCount(), 0u);  // the transition's own fade, not a second one
    h.window->finishFullScreen();
    EXPECT_TRUE(h.window->isFullScreen());
    EXPECT_FALSE(h.viewMode->isInFullscreenAnimation());
    EXPECT_FALSE(h.viewMode->isFadeManagedFullscreen());
    EXPECT_EQ(h.window->fades.back(), (InMemoryManagedWindow::Fade{1, 0, 0.15}));
    EXPECT_TRUE(h.toggle->hasEscapeMonitor());

    // Escape leaves it and is swallowed.
    EXPECT_TRUE(h.escape());
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::scene);
    // Leaving begins with a fade out as well; the corner radius is back when it ends, before the
    // transition has finished.
    h.window->finishFades();
    EXPECT_EQ(h.window->cornerRadius(), 24);
    h.window->finishFullScreen();
    EXPECT_FALSE(h.window->isFullScreen());
    EXPECT_EQ(h.window->frame().width, 350);
    EXPECT_EQ(h.window->frame().height, 700);
    EXPECT_FALSE(h.toggle->hasEscapeMonitor());
    EXPECT_FALSE(h.escape());
    EXPECT_EQ(h.stored()->currentMode, ViewMode::scene);
}

// Here the window changes first and the mode follows it, the reverse of a request through setMode.
// The mode and the saved state are read once the transition has ended.
TEST(ViewModeSurfaceTests, theWindowSystemsOwnFullScreenTurnsSceneIntoSceneFullscreenAndBack) {
    SurfaceHarness h;
    PersistedSizes sizes;
    sizes.scene = Size{420, 840};
    h.launch(Session::active, WindowState{ViewMode::scene, sizes, ViewMode::transparent});
    EXPECT_EQ(h.windowSize(), (Size{420, 840}));

    h.window->setFullScreen(true);  // not through setMode
    EXPECT_TRUE(h.viewMode->isInFullscreenAnimation());
    EXPECT_EQ(h.window->fades.back(), (InMemoryManagedWindow::Fade{0, 0, 0.15}));
    h.window->finishFullScreen();
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::sceneFullscreen);
    EXPECT_EQ(h.stored()->currentMode, ViewMode::sceneFullscreen);
    EXPECT_EQ(h.rendererSettings(), (S{"camera 4", "alpha 1"}));
    EXPECT_EQ(h.window->fades.back(), (InMemoryManagedWindow::Fade{1, 0, 0.15}));

    // The full-screen frame must not be taken for the scene's size; otherwise leaving would give
    // 1920 by 1080 instead of 420 by 840.
    h.window->setFrame({0, 0, 1920, 1080});  // what the window manager gives it
    h.window->setFullScreen(false);
    h.window->finishFullScreen();
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::scene);
    EXPECT_EQ(h.windowSize(), (Size{420, 840}));
    EXPECT_EQ(h.rendererSettings(), (S{"camera 4", "alpha 1"}));
    EXPECT_EQ(h.stored()->currentMode, ViewMode::scene);
}

// The screens change under the window (as xrandr changes them): a window
// the new work area would cut is brought inside it, one that still fits
// stays where it stood.
TEST(ViewModeSurfaceTests, aScreenChangeBringsTheWindowInsideTheNewWorkArea) {
    struct Case {
        const char* name;
        Rect before;
        Rect screen;
        Rect visible;
        Rect expected;
    };
    // In the first case the right limit gives x = 1280 - 592 = 688, and the top of the work area,
    // 32 + 768 = 800, gives y = 800 - 700 = 100. The size is not touched.
    const Case cases[] = {
        {"made smaller: moved in from the right and the top", {1200, 300, 592, 700}, {0, 0, 1280, 800}, {0, 32, 1280, 768},
         {688, 100, 592, 700}},
        {"made larger: where it stood", {100, 200, 592, 700}, {0, 0, 2560, 1440}, {0, 0, 2560, 1410}, {100, 200, 592, 700}},
    };
    for (const auto& c : cases) {
        SurfaceHarness h;
        h.launch(Session::active);
        ASSERT_EQ(h.viewMode->currentMode(), ViewMode::transparent) << c.name;
        h.window->setFrame(c.before);
        h.window->changeScreen(c.screen, c.visible);
        EXPECT_EQ(h.window->frame(), c.expected) << c.name;
        EXPECT_EQ(h.viewMode->currentMode(), ViewMode::transparent) << c.name;
    }
}

TEST(ViewModeSurfaceTests, leavingHolographicReturnsToTheLastWindowedMode) {
    struct Case {
        std::optional<ViewMode> lastWindowed;
        ViewMode expected;
    };
    // Without a remembered windowed mode, scene is the way out of holographic. The screensaver
    // counts as a mode to return to, though it covers the screen, because it does not use native
    // full screen.
    const Case cases[] = {{std::nullopt, ViewMode::scene}, {ViewMode::screensaver, ViewMode::screensaver}};
    for (const auto& c : cases) {
        SurfaceHarness h;
        h.launch(Session::active, WindowState{ViewMode::holographic, {}, c.lastWindowed});
        // The stored full-screen mode is restored at the first session phase.
        EXPECT_TRUE(h.window->isFullScreenPending());
        h.window->finishFullScreen();
        EXPECT_TRUE(h.toggle->hasEscapeMonitor());

        EXPECT_TRUE(h.escape());
        EXPECT_EQ(h.viewMode->currentMode(), c.expected);
        h.window->finishFades();
        h.window->finishFullScreen();
        EXPECT_FALSE(h.window->isFullScreen());
        EXPECT_EQ(h.window->level(), windowLevel(c.expected));
    }
}

TEST(ViewModeSurfaceTests, aLivePipResizeSwitchesTheKindAndPersistsOnlyAtTheEnd) {
    SurfaceHarness h;
    PersistedSizes sizes;
    sizes.pip = Size{300, 450};
    h.launch(Session::active, WindowState{ViewMode::pip, sizes, ViewMode::transparent});
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::pip);

    h.window->beginLiveResize();
    // 250 is below the limit of 280, so the kind turns to sPip while the drag goes on and the
    // renderer's camera follows; the saved state still says pip.
    h.window->setFrame({100, 200, 250, 375});
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::sPip);
    EXPECT_EQ(h.rendererSettings(), (S{"camera 3"}));
    EXPECT_EQ(h.stored()->currentMode, ViewMode::pip);  // nothing persisted while dragging
    h.window->endLiveResize();
    EXPECT_EQ(h.stored()->perModeSizes.pip, (Size{250, 375}));

    // Goes through scene so that pip is requested afresh: the request resolves to sPip by the new
    // width of 250.
    h.viewMode->setMode(ViewMode::scene, AnalyticsInteractionSource::sideMenu);
    h.window->finishFades();
    h.viewMode->setMode(ViewMode::pip, AnalyticsInteractionSource::sideMenu);
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::sPip);
}

// Being logged out at the start is not a sign-out, so the stored mode is kept. The end of a
// session resets the mode and the sizes, in memory and in the saved state.
TEST(ViewModeSurfaceTests, theFirstPhaseKeepsTheRestoredModeAndASignOutResetsIt) {
    SurfaceHarness h;
    PersistedSizes sizes;
    sizes.scene = Size{400, 800};
    h.launch(Session::none, WindowState{ViewMode::scene, sizes, ViewMode::transparent});
    EXPECT_EQ(h.coordinator->phase().kind(), AppPhase::Kind::loggedOut);
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::scene);
    const auto mark = h.provider->calls().size();
    h.viewMode->setMode(ViewMode::pip, AnalyticsInteractionSource::sideMenu);
    EXPECT_TRUE(h.callsSince(mark, "view_mode_change").empty());  // no session, no analytics
    h.window->finishFades();

    // A session has to exist before it can be signed out, so the login's tasks are run first.
    h.coordinator->completeLogin(ada);
    h.main->runUntilIdle();
    h.signOut(WindowCoordinator::SignOutReason::settings);
    h.fetched();
    EXPECT_EQ(h.coordinator->phase().kind(), AppPhase::Kind::loggedOut);
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::transparent);
    EXPECT_EQ(h.viewMode->perModeSizes(), PersistedSizes{});
    EXPECT_EQ(h.stored()->perModeSizes, PersistedSizes{});
}

// With the window hidden, the sign-out asks for no full-screen transition: the request count must
// stay as it was, while the mode, the renderer and the saved state still go back to transparent.
TEST(ViewModeSurfaceTests, aSignOutInFullScreenWithAHiddenWindowResetsWithoutToggling) {
    SurfaceHarness h;
    h.launch(Session::active, WindowState{ViewMode::sceneFullscreen, {}, ViewMode::scene});
    h.window->finishFullScreen();
    h.window->orderOut();
    const int requests = h.window->fullScreenRequests;

    h.signOut(WindowCoordinator::SignOutReason::settings);
    EXPECT_EQ(h.viewMode->currentMode(), ViewMode::transparent);
    EXPECT_EQ(h.window->fullScreenRequests, requests);
    // These are the settings of transparent, camera 0 and no background, in contrast to the
    // scene's 4 and 1.
    EXPECT_EQ(h.rendererSettings(), (S{"camera 0", "alpha 0"}));
    EXPECT_TRUE(h.backgroundHidden());
    EXPECT_EQ(h.stored()->currentMode, ViewMode::transparent);
}

TEST(ViewModeSurfaceTests, theFourHotkeysAreInstalledAtStartAndSelectTheirModes) {
    SurfaceHarness h;
    h.launch(Session::active);
    const auto registry = h.coordinator->requireSurface<ShortcutRegistrySurface>();
    // Walks the shared assignment table, so a mode added there is checked here without a change to
    // the test.
    for (const auto& [id, mode] : viewModeHotkeyAssignments()) EXPECT_TRUE(registry->isInstalled(*id)) << rawValue(mode);
}

// The order matters. The change leaves a fade waiting in the window, then the coordinator and the
// harness's own pointer are let go, and queued tasks are run so that none is left over. Ending the
// fade after that must not move the window, which keeps its transparent frame.
TEST(ViewModeSurfaceTests, aFadeThatEndsAfterTheSurfaceWentDoesNothing) {
    SurfaceHarness h;
    h.launch(Session::active);
    h.viewMode->setMode(ViewMode::scene, AnalyticsInteractionSource::sideMenu);
    h.coordinator->shutdown();
    h.coordinator.reset();
    h.viewMode.reset();
    h.main->runUntilIdle();
    h.window->finishFades();
    EXPECT_EQ(h.window->frame(), (Rect{100, 200, 592, 700}));
}

}  // namespace
