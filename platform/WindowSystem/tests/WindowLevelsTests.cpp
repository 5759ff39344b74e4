/*
 * Checks the rules that turn window levels and collection flags into X11 stacking, and the order
 * in which windows are restacked. The inputs are plain numbers and structs, so no X server is
 * needed. Levels and flags are checked row by row, and the restack tests compare whole lists of
 * window ids from bottom to top.
 */
#include <gtest/gtest.h>

#include <vector>

#include "WindowSystem/WindowLevels.h"

namespace {

using namespace lumora::windowsystem;

TEST(WindowLevelsTests, everyLevelMapsToItsStacking) {
    struct Case {
        const char* user;
        int level;
        bool takesInput;
        LevelHints expected;
    };
    using S = X11Stacking;
    // Level and input decide together: the pop-up menu level is managed when it takes input and
    // override-redirect when it does not, yet a floating panel without input stays managed. Levels
    // with no name follow their range, so 10 stacks above and -20 counts as normal.
    for (const auto& [user, level, takesInput, expected] : {
             Case{"titled app window", windowlevel::normal, true, {S::managedNormal, false, false}},
             Case{"character window", windowlevel::floating, true, {S::managedAbove, false, false}},
             Case{"screensaver mode", windowlevel::screensaverMode, true, {S::managedAbove, true, false}},
             Case{"composer panel", windowlevel::panel, true, {S::managedAbove, false, false}},
             Case{"side-menu panel", windowlevel::status, true, {S::managedAbove, false, false}},
             Case{"file panel", windowlevel::popUpMenu, true, {S::managedAbove, false, false}},
             Case{"tooltip", windowlevel::popUpMenu, false, {S::overrideRedirect, false, true}},
             Case{"capture overlay", windowlevel::screenSaver, true, {S::overrideRedirect, false, false}},
             Case{"click-through floating panel", windowlevel::floating, false, {S::managedAbove, false, true}},
             Case{"between named levels", 10, true, {S::managedAbove, false, false}},
             Case{"below zero", -20, true, {S::managedNormal, false, false}},
         }) {
        EXPECT_EQ(hintsForLevel(level, takesInput), expected) << user;
    }
}

TEST(WindowLevelsTests, collectionBehaviour) {
    struct Case {
        std::uint32_t behavior;
        CollectionHints expected;
    };
    // The value 257 is 256 + 1, two flags at once, and its result joins those of the two
    // single-flag rows below it.
    for (const auto& [behavior, expected] : {
             Case{0, {false, 0, false}},
             Case{257, {true, allDesktops, true}},  // floating panels
             Case{collectionbehavior::canJoinAllSpaces, {true, allDesktops, false}},
             Case{collectionbehavior::fullScreenAuxiliary, {false, 0, true}},
         }) {
        EXPECT_EQ(hintsForCollection(behavior), expected) << behavior;
    }
}

TEST(WindowLevelsTests, restackPutsLowerLevelsBelow) {
    const std::vector<StackedWindow> windows{
        {1, windowlevel::status},
        {2, windowlevel::floating},
        {3, windowlevel::normal},
        {4, windowlevel::panel},
        {5, windowlevel::floating},  // same level as 2: keeps the given order
        {6, windowlevel::screenSaver},
    };
    // Bottom first: normal 3, floating 2 and 5, panel 4, status 1, screen saver 6. Equal levels
    // must not swap, or panels would change places on each restack.
    EXPECT_EQ(restackOrder(windows), (std::vector<std::uint32_t>{3, 2, 5, 4, 1, 6}));
    EXPECT_TRUE(restackOrder({}).empty());
}

TEST(WindowLevelsTests, fullScreenAuxiliaryPanelsStayAboveAFullScreenCharacter) {
    const std::vector<StackedWindow> windows{
        {1, windowlevel::floating, true},          // a floating panel
        {2, windowlevel::screensaverMode, false},  // the character window covering its monitor
        {3, windowlevel::normal, false},
    };
    // The third field marks panel 1 as allowed over a full-screen window, which puts it above
    // window 2; the unmarked normal window stays at the bottom.
    EXPECT_EQ(restackOrder(windows), (std::vector<std::uint32_t>{3, 2, 1}));
}

}  // namespace
