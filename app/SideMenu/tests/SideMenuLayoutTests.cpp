/*
 * Checks the side menu's placement arithmetic, its pill and view mode looks, and its shortcut
 * rows, without making a panel. The placement and look tests pass plain values to free functions
 * and compare the results, often through tables whose case name is printed on a mismatch. Y grows
 * upwards in these rectangles, so an origin is the bottom-left corner and a panel's top is y plus
 * height. The shortcut rows are built from hotkey bindings over in-memory defaults, so a test can
 * rebind or clear a hotkey and build the row again.
 */
#include "SideMenu/SideMenuLayout.h"

#include <gtest/gtest.h>

#include <vector>

#include "EventMonitor/InMemoryEventMonitor.h"
#include "Hotkeys/HotkeyBindings.h"
#include "SideMenu/SideMenuShortcutRow.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::sidemenu {
namespace {

namespace ws = windowsystem;
namespace wm = windowmanagement;
using Source = wm::QuickMenuPresentationSource;

// Each entry pairs a screen's full frame with its visible frame. Here the top 30 points are not
// visible, so panels stop at 1050 rather than 1080.
const std::vector<wm::ScreenFrames> oneScreen = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}}};
// The second screen loses 40 points at the bottom instead: its visible frame runs from 40 to 1080,
// so the two screens clamp at different edges.
const std::vector<wm::ScreenFrames> twoScreens = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}},
                                                  {{1920, 0, 1920, 1080}, {1920, 40, 1920, 1040}}};

// The expected point is the panel's bottom-left origin. The screens pointer must outlive the case,
// so it refers to a namespace constant or to a local declared before the table.
struct PlacementCase {
    const char* name;
    Source source;
    ws::Point anchor;
    const std::vector<wm::ScreenFrames>* screens;
    std::optional<std::size_t> mainIndex;
    ws::Point expected;
};

// The panel hangs from the anchor: 600 - 300 = 300. A character click too low for that makes the
// panel stand on the click, so at 100 the origin is 100 and not -200; the bottom inset still wins,
// and a click at 20 on the second screen gives 40. The status item first takes off half the width,
// 960 - 110 = 850. Then x is held between the visible left edge and the right edge less 220.
TEST(SideMenuPlacement, OpensAtTheAnchorInsideTheVisibleFrame) {
    const ws::Size panel{220, 300};
    const std::vector<wm::ScreenFrames> none;
    // An anchor on no screen uses the main screen's visible frame, where x 5000 is held back to
    // 3840 - 220 = 3620. Without a main index the first screen serves. With no screens nothing is
    // clamped, so 100 - 110 stays -10.
    const std::vector<PlacementCase> cases = {
        {"status item: centred under it", Source::statusItem, {960, 1050}, &oneScreen, 0, {850, 750}},
        {"character click: left edge at the click", Source::characterClick, {500, 600}, &oneScreen, 0, {500, 300}},
        {"near the right edge: shifted left", Source::characterClick, {1850, 600}, &oneScreen, 0, {1700, 300}},
        {"near the left edge: shifted right", Source::statusItem, {50, 1050}, &oneScreen, 0, {0, 750}},
        {"near the bottom: opens upwards from the click", Source::characterClick, {500, 100}, &oneScreen, 0, {500, 100}},
        {"above the visible top: pushed down", Source::statusItem, {960, 1075}, &oneScreen, 0, {850, 750}},
        {"on the second screen: its own visible frame", Source::characterClick, {3800, 500}, &twoScreens, 0, {3620, 200}},
        {"second screen's bottom inset", Source::characterClick, {2000, 100}, &twoScreens, 0, {2000, 100}},
        {"a tray icon in a bottom panel: above the panel", Source::statusItem, {2900, 4}, &twoScreens, 0, {2790, 40}},
        {"a click on a bottom panel: above the panel", Source::characterClick, {2000, 20}, &twoScreens, 0, {2000, 40}},
        {"on no screen: the main one", Source::characterClick, {5000, 500}, &twoScreens, 1, {3620, 200}},
        {"on no screen, no main: the first", Source::characterClick, {-500, 500}, &twoScreens, std::nullopt, {0, 200}},
        {"without screens: as computed", Source::statusItem, {100, 50}, &none, std::nullopt, {-10, -250}},
    };
    for (const auto& each : cases) {
        const wm::ScreenLayout layout{*each.screens, each.mainIndex};
        EXPECT_EQ(panelOrigin(each.source, each.anchor, panel, layout), each.expected) << each.name;
    }
}

// The submenu needs 198 points beside the 220-point panel. At x 1502 the right side has 1920 -
// 1722 = 198 and is kept; at 1503 it has 197 and the submenu goes left. When neither side fits, or
// no screen is known, right is the fallback.
TEST(SideMenuPlacement, SubmenuOpensLeftOnlyWhenOnlyTheLeftHasRoom) {
    const ws::Rect visible{0, 0, 1920, 1050};
    struct Case {
        const char* name;
        double x;
        std::optional<ws::Rect> visible;
        SubmenuPlacement expected;
    };
    // In the 400-point frame the panel at 100 leaves 100 points on the left and 80 on the right,
    // both too few. In the 500-point frame it leaves 198 on the left and 82 on the right, so the
    // limit is inclusive on the left as well.
    const std::vector<Case> cases = {
        {"room on both sides", 800, visible, SubmenuPlacement::right},
        {"right short, left has room", 1650, visible, SubmenuPlacement::left},
        {"right 198 exactly", 1920 - 220 - 198, visible, SubmenuPlacement::right},
        {"right 197, left plenty", 1920 - 220 - 197, visible, SubmenuPlacement::left},
        {"neither side has room", 100, ws::Rect{0, 0, 400, 1050}, SubmenuPlacement::right},
        {"left 198 exactly, right short", 198, ws::Rect{0, 0, 500, 1050}, SubmenuPlacement::left},
        {"no screen", 1650, std::nullopt, SubmenuPlacement::right},
    };
    for (const auto& each : cases)
        EXPECT_EQ(submenuPlacement({each.x, 300, 220, 400}, each.visible), each.expected) << each.name;
}

TEST(SideMenuPlacement, RoomBelowThePanelTopAndTheSubmenuPadding) {
    // The panel's top is 300 + 400 = 700, and a visible bottom at 40 leaves 660.
    EXPECT_EQ(screenRoomBelowPanelTop({100, 300, 220, 400}, ws::Rect{0, 40, 1920, 1040}), 660);
    // Without a screen the bottom counts as 0, so the result is the top itself.
    EXPECT_EQ(screenRoomBelowPanelTop({100, 300, 220, 400}, std::nullopt), 700);
    EXPECT_EQ(submenuHeightEstimate(), 226);
    struct Case {
        const char* name;
        double rowTop, height, room, expected;
    };
    // The submenu ends 230 + 226 = 456 below the panel's top. A room of 400 overflows by 56, which
    // lifts it to 174. A room of 100 overflows by 356, more than the 230 there is to give, so the
    // padding stops at 0 and never turns negative.
    const std::vector<Case> cases = {
        {"fits: level with the row", 230, 226, 1000, 230},
        {"overflows: lifted by the overflow", 230, 226, 400, 174},
        {"overflow beyond the row offset: the panel's top", 230, 226, 100, 0},
        {"exactly fits", 230, 226, 456, 230},
    };
    for (const auto& each : cases) EXPECT_EQ(submenuTopPadding(each.rowTop, each.height, each.room), each.expected) << each.name;
}

// The step compares the new width with the remembered one and shifts x by the difference. Growing
// from 220 to 410 moves x from 1650 to 1460, and the right edge is 1870 both before and after.
TEST(SideMenuPlacement, PinnedRightEdgeFollowsEachWidthChange) {
    struct Case {
        const char* name;
        ws::Rect resized;
        double pinned;
        bool submenu;
        // Holds the frame to apply, empty when the panel need not move, then the width to
        // remember, then whether pinning ends.
        PinStep expected;
    };
    // Pinning ends once the submenu is closed and the width is back to 221 or less; a closed
    // submenu at 410 still has its narrowing to come. A change of 0.4 moves nothing, yet 220.4
    // becomes the remembered width.
    const std::vector<Case> cases = {
        {"widens left by the submenu", {1650, 200, 410, 400}, 220, true, {ws::Rect{1460, 200, 410, 400}, 410, false}},
        {"narrows back: moves right, pinning ends", {1460, 200, 220, 400}, 410, false, {ws::Rect{1650, 200, 220, 400}, 220, true}},
        {"narrowing with the submenu still open keeps pinning", {1460, 200, 300, 400}, 410, true,
         {ws::Rect{1570, 200, 300, 400}, 300, false}},
        {"half a point is rounding", {1650, 200, 220.4, 400}, 220, true, {std::nullopt, 220.4, false}},
        {"closed but still wide keeps pinning", {1460, 200, 410, 400}, 410, false, {std::nullopt, 410, false}},
        {"221 ends it", {1460, 200, 221, 400}, 221, false, {std::nullopt, 221, true}},
    };
    for (const auto& each : cases) EXPECT_EQ(pinStep(each.resized, each.pinned, each.submenu), each.expected) << each.name;
}

// The tooltip names what a click would do while the symbol shows the present state, so a muted
// pill has the slashed speaker and offers to unmute.
TEST(SideMenuLooks, PillsFollowTheirState) {
    using S = core::ScreenCaptureStatus;
    EXPECT_EQ(mutePillLook(false), (PillLook{"speaker.wave.2.fill", "side_menu__mute", ui::Color::Fill::medium, ui::Color::Label::primary}));
    EXPECT_EQ(mutePillLook(true), (PillLook{"speaker.slash.fill", "side_menu__unmute", ui::Color::Label::primary, ui::Color::Accent::red}));
    EXPECT_EQ(cameraPillLook(true), (PillLook{"video.fill", "side_menu__camera__turn_off", ui::Color::Label::primary, ui::Color::Accent::green}));
    EXPECT_EQ(cameraPillLook(false).tooltipKey, "side_menu__camera__turn_on");
    EXPECT_EQ(cameraPillLook(false).symbol, "video.slash.fill");
    struct Case {
        S status;
        std::string_view tooltip;
        ui::Rgba fill;
        bool pulses;
    };
    // While sharing starts, the pill keeps the fill of the off state and pulses; the fill changes
    // once sharing is on.
    for (const auto& each : {Case{S::off, "side_menu__screen_share__start", ui::Color::Fill::medium, false},
                             Case{S::activating, "side_menu__screen_share__starting", ui::Color::Fill::medium, true},
                             Case{S::on, "side_menu__screen_share__stop", ui::Color::Label::primary, false}}) {
        const auto look = screenSharePillLook(each.status);
        EXPECT_EQ(look.tooltipKey, each.tooltip);
        EXPECT_EQ(look.fill, each.fill);
        EXPECT_EQ(look.pulses, each.pulses);
    }
    EXPECT_EQ(settingsPillLook().symbol, "gearshape.fill");
    EXPECT_EQ(quitPillLook().tooltipKey, "side_menu__quit");
}

// The symbol and the title key come from two separate functions, so both have to treat the modes
// of a pair alike: scene with its fullscreen form, and sPip with pip.
TEST(SideMenuLooks, ModesSharingAHotkeyShareTheirSymbolAndTitle) {
    using M = wm::ViewMode;
    for (const auto& [mode, symbol, title] : std::vector<std::tuple<M, std::string_view, std::string_view>>{
             {M::scene, "custom.figure.silhouette.square", "side_menu__view_mode__scene"},
             {M::sceneFullscreen, "custom.figure.silhouette.square", "side_menu__view_mode__scene"},
             {M::transparent, "custom.figure.silhouette", "side_menu__view_mode__overlay"},
             {M::sPip, "person.crop.square.fill", "side_menu__view_mode__portrait"},
             {M::pip, "person.crop.square.fill", "side_menu__view_mode__portrait"},
             {M::screensaver, "person.fill", "side_menu__view_mode__screensaver"},
             {M::holographic, "figure", "side_menu__view_mode__holographic_device"}}) {
        EXPECT_EQ(viewModeSymbol(mode), symbol);
        EXPECT_EQ(wm::sideMenuTitleKey(mode), title);
    }
}

// Googletest builds a new fixture for each test, so a hotkey changed in one test does not reach
// the next.
class ShortcutRows : public ::testing::Test {
protected:
    // Declared before the bindings, because members are initialised in order and the bindings are
    // made from it.
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<hotkeys::HotkeyBindings> bindings =
        hotkeys::HotkeyBindings::make(defaults, std::make_shared<eventmonitor::InMemoryEventMonitor>());
    static std::vector<std::string> texts(const std::vector<hotkeys::HotkeyDisplayPart>& parts) {
        std::vector<std::string> found;
        for (const auto& part : parts) found.push_back(part.text());
        return found;
    }
};

// The row is built again after the rebinding, since the check is on what the new binding gives.
// The prefix is the same for a key combination as for the default key.
TEST_F(ShortcutRows, TalkShowsHoldAndTheComposerKey) {
    const auto talk = SideMenuShortcutRow::talk(*bindings);
    EXPECT_EQ(talk.prefix, "Hold");
    EXPECT_EQ(texts(talk.parts), std::vector<std::string>{"Right Ctrl"});
    bindings->setBinding(hotkeys::HotkeyBinding::combo({49, hotkeys::carbon::option}), hotkeys::HotkeyID::toggleComposer());
    EXPECT_EQ(SideMenuShortcutRow::talk(*bindings).parts,
              hotkeys::displayParts(*bindings->binding(hotkeys::HotkeyID::toggleComposer()), nullptr));
    EXPECT_EQ(SideMenuShortcutRow::talk(*bindings).prefix, "Hold");
}

// The row is optional: it is empty for a mode without a hotkey, such as holographic, and for one
// whose hotkey was cleared.
TEST_F(ShortcutRows, ViewModeRowsShowTheirHotkeyOrNone) {
    using M = wm::ViewMode;
    // No keyboard layout here: the digit key itself shows no text, its modifiers do.
    EXPECT_EQ(texts(SideMenuShortcutRow::viewMode(M::scene, *bindings)->parts), (std::vector<std::string>{"Ctrl", "Shift"}));
    EXPECT_EQ(SideMenuShortcutRow::viewMode(M::sceneFullscreen, *bindings), SideMenuShortcutRow::viewMode(M::scene, *bindings));
    EXPECT_EQ(SideMenuShortcutRow::viewMode(M::sPip, *bindings), SideMenuShortcutRow::viewMode(M::pip, *bindings));
    EXPECT_TRUE(SideMenuShortcutRow::viewMode(M::screensaver, *bindings));
    EXPECT_FALSE(SideMenuShortcutRow::viewMode(M::holographic, *bindings));
    // A cleared hotkey shows nothing, not its default.
    bindings->setBinding(std::nullopt, hotkeys::HotkeyID::viewModeTransparent());
    EXPECT_FALSE(SideMenuShortcutRow::viewMode(M::transparent, *bindings));
    EXPECT_FALSE(SideMenuShortcutRow::viewMode(M::transparent, *bindings).has_value());
}

}  // namespace
}  // namespace lumora::sidemenu
