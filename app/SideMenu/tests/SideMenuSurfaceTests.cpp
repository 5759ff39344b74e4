/*
 * Drives the side menu's surface and view model through a harness that supplies the session,
 * screens, input events, clock and main-thread queue. A test opens a session, which binds a
 * composition, presents the menu, then reads back the panel, the view model, the resize handles or
 * the alerts. Some effects are queued on the main thread and others wait on the clock, so a test
 * runs the queue or advances time before checking them. The panel is 220 by 340 points and y grows
 * upwards, so a top at 600 means an origin at 260.
 */
#include "SideMenu/SideMenuSurface.h"

#include <gtest/gtest.h>

#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "SideMenu/PillViewModels.h"
#include "SideMenu/tests/SideMenuHarness.h"

namespace lumora::sidemenu {
namespace {

namespace ck = concurrencykit;
namespace ws = windowsystem;
namespace wm = windowmanagement;
using namespace std::chrono_literals;
using Source = wm::QuickMenuPresentationSource;
using Session = wm::testing::SurfaceHarness::Session;
using testing::SideMenuHarness;
using testing::NotingInput;

// Both sources are tried in turn. In an active session the second call finds the menu open, so it
// stays presented and the panel count stays 1; the other two sessions make no panel at all.
TEST(SideMenuSurface, OpensOnlyDuringAnActiveSession) {
    for (const auto session : {Session::none, Session::pending, Session::active}) {
        SideMenuHarness h;
        h.open(session);
        h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
        h.sideMenu->presentQuickMenu(Source::statusItem, {960, 1050});
        const bool active = session == Session::active;
        EXPECT_EQ(h.sideMenu->isQuickMenuPresented(), active) << static_cast<int>(session);
        EXPECT_EQ(h.panels.made, active ? 1 : 0) << static_cast<int>(session);
    }
}

// A menu opened from the character is a movable child of its window and brings the resize handles;
// one opened from the status item has none of these.
TEST(SideMenuSurface, ACharacterClickOpensAChildPanelAtTheClickWithTheResizeHandles) {
    SideMenuHarness h;
    h.open(Session::active);
    // The window layer's own local monitors (the character window's right clicks) stay as they are.
    const auto ownMonitors = h.monitors->localCount();
    h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
    const auto panel = h.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->frame(), (ws::Rect{500, 260, 220, 340}));
    EXPECT_EQ(panel->level(), ws::windowlevel::status);
    EXPECT_TRUE(panel->isMovable());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(h.childPanels(), 1);
    EXPECT_TRUE(h.resize->isPresented());
    ASSERT_FALSE(panel->fades.empty());
    EXPECT_EQ(panel->fades.back().alpha, 1);
    EXPECT_DOUBLE_EQ(panel->fades.back().duration, 0.14);
    // The open menu adds one local monitor and closing must take it away again, so the count is
    // compared with the earlier one and not with zero.
    EXPECT_EQ(h.monitors->localCount(), ownMonitors + 1);

    // A second right-click moves the open panel; nothing is rebuilt.
    h.sideMenu->presentQuickMenu(Source::characterClick, {1850, 100});
    EXPECT_EQ(h.panels.made, 1);
    // X is held back to 1920 - 220 = 1700. Hanging from the click would put the origin at 100 -
    // 340, below the screen, so the panel stands on the click instead.
    EXPECT_EQ(panel->frame(), (ws::Rect{1700, 100, 220, 340}));
    EXPECT_EQ(h.childPanels(), 1);

    // Escape closes it and hides the handles; the child is gone from the character window.
    EXPECT_TRUE(h.escape());
    EXPECT_FALSE(h.sideMenu->isQuickMenuPresented());
    EXPECT_FALSE(h.resize->isPresented());
    EXPECT_EQ(h.panels.closed, 1);
    EXPECT_EQ(h.childPanels(), 0);
    EXPECT_EQ(h.monitors->localCount(), ownMonitors);
}

// After an outside click closes the menu, a status-item request is dropped for a short while. One
// 200 ms later is still dropped and one 301 ms later opens the menu, so the limit lies between the
// two.
TEST(SideMenuSurface, TheStatusItemOpensTheMenuCentredUnderItAndItsSecondClickClosesIt) {
    SideMenuHarness h;
    h.open(Session::active);
    const ws::Point item{960, 1050};
    h.sideMenu->presentQuickMenu(Source::statusItem, item);
    const auto panel = h.panel();
    // Centred below the item: 960 - 110 = 850 and 1050 - 340 = 710.
    EXPECT_EQ(panel->frame(), (ws::Rect{850, 710, 220, 340}));
    EXPECT_FALSE(panel->isMovable());
    EXPECT_EQ(h.childPanels(), 0);
    EXPECT_FALSE(h.resize->isPresented());

    // The item's second click reaches the dismiss monitor as an outside click
    // first, then the item's toggle, which finds the menu closed: it stays closed.
    h.click(item);
    EXPECT_FALSE(h.sideMenu->isQuickMenuPresented());
    h.advance(200ms);
    h.sideMenu->presentQuickMenu(Source::statusItem, item);
    EXPECT_FALSE(h.sideMenu->isQuickMenuPresented());
    EXPECT_EQ(h.panels.made, 1);

    // A click later on opens it again, and so does one after another outside click.
    h.advance(1s);
    h.sideMenu->presentQuickMenu(Source::statusItem, item);
    EXPECT_TRUE(h.sideMenu->isQuickMenuPresented());
    h.click({10, 10});
    h.advance(301ms);
    h.sideMenu->presentQuickMenu(Source::statusItem, item);
    EXPECT_TRUE(h.sideMenu->isQuickMenuPresented());
    // The dropped request made no panel. The count is the first opening plus the two later ones,
    // as a closed menu gets a new panel when it opens again.
    EXPECT_EQ(h.panels.made, 3);
}

// Pinning starts when the submenu opens on the left, outlasts its dismissal and ends when the
// panel is narrow again. Ending it at the dismissal would leave the narrowed panel at 1502, 198
// points left of where it began.
TEST(SideMenuSurface, ASubmenuOnTheLeftKeepsThePanelsRightEdgeStill) {
    SideMenuHarness h;
    h.open(Session::active);
    h.sideMenu->presentQuickMenu(Source::characterClick, {1850, 600});
    const auto panel = h.panel();
    ASSERT_EQ(panel->frame().x, 1700);
    // At 1700 the panel touches the screen's right edge, so there is no room on that side and the
    // submenu has to go left.
    h.sideMenu->presentSubmenu();
    ASSERT_TRUE(h.vm().presentedSubmenu());
    EXPECT_EQ(h.vm().presentedSubmenu()->placement, SubmenuPlacement::left);
    EXPECT_EQ(h.vm().screenRoomBelowPanelTop(), 600);
    EXPECT_TRUE(h.sideMenu->isPinned());
    EXPECT_TRUE(h.vm().isInSubmenuTransition());
    // The transition flag is cleared by a pass queued on the main thread, not by the call that
    // opened the submenu.
    h.main->runUntilIdle();
    EXPECT_FALSE(h.vm().isInSubmenuTransition());

    // The view widens the panel (its left edge stays, as a resize keeps the origin); the surface moves it back.
    panel->setFrame({1700, 260, 418, 340});
    // The new width is 220 + 198 = 418, so x drops by 198 to 1502 and the right edge stays at
    // 1920.
    EXPECT_EQ(panel->frame(), (ws::Rect{1502, 260, 418, 340}));
    h.sideMenu->dismissSubmenu();
    EXPECT_FALSE(h.vm().presentedSubmenu());
    EXPECT_TRUE(h.sideMenu->isPinned());
    // Narrowing by 198 moves x back to 1700 and, with the submenu already gone, ends the pinning.
    panel->setFrame({1502, 260, 220, 340});
    EXPECT_EQ(panel->frame(), (ws::Rect{1700, 260, 220, 340}));
    EXPECT_FALSE(h.sideMenu->isPinned());

    // With room on the right it opens there and nothing is pinned.
    h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
    // The panel now ends at 500 + 220 = 720, which leaves 1200 points on the right.
    h.sideMenu->presentSubmenu();
    EXPECT_EQ(h.vm().presentedSubmenu()->placement, SubmenuPlacement::right);
    EXPECT_FALSE(h.sideMenu->isPinned());
}

// Opening, closing and reopening each queue a pass that may clear the flag. If an older pass
// cleared it, the flag would drop while the newest transition was still under way.
TEST(SideMenuSurface, ANewerSubmenuTransitionKeepsTheFlagUntilItsOwnPass) {
    SideMenuHarness h;
    h.open(Session::active);
    h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
    h.sideMenu->presentSubmenu();
    h.sideMenu->dismissSubmenu();
    h.sideMenu->presentSubmenu();
    // Three passes queued (with whatever else the session queued on the main
    // thread); the two older ones leave the flag, only the newest clears it.
    EXPECT_TRUE(h.vm().isInSubmenuTransition());
    // The loop also stops when the queue runs empty, so a flag that is never cleared fails the
    // check below and does not hang the test. The count is a lower bound because other queued work
    // takes turns too.
    int turns = 0;
    while (h.vm().isInSubmenuTransition() && h.main->runOne()) ++turns;
    EXPECT_FALSE(h.vm().isInSubmenuTransition());
    EXPECT_GE(turns, 3);
}

// Runs once for each way of ending, on a new harness, and with a submenu open so that more than
// the bare menu has to be forgotten.
TEST(SideMenuSurface, UnbindingAndStoppingForgetThePresentation) {
    for (const bool stop : {false, true}) {
        SideMenuHarness h;
        h.open(Session::active);
        h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
        h.sideMenu->presentSubmenu();
        if (stop) {
            h.sideMenu->stop();
        } else {
            h.sideMenu->unbind();
            EXPECT_FALSE(h.vm().composition());
            EXPECT_FALSE(h.vm().telegram());
            EXPECT_FALSE(h.resize->isPresented());
        }
        EXPECT_FALSE(h.sideMenu->isQuickMenuPresented()) << stop;
        EXPECT_FALSE(h.panelOpen()) << stop;
        EXPECT_FALSE(h.sideMenu->isPinned()) << stop;
        // So the next status-item click opens the menu rather than closing a hidden one.
        if (!stop) {
            // No outside click closed the menu here, so the short wait after such a click does not
            // apply and the request is taken at once.
            h.sideMenu->presentQuickMenu(Source::statusItem, {960, 1050});
            EXPECT_TRUE(h.sideMenu->isQuickMenuPresented());
        }
    }
}

// Binding takes the name, the art and the messenger model from the composition. The session is the
// same across the rebind, so the new model comes from the change of conversation.
TEST(SideMenuSurface, BindingDerivesTheCharacterAndAMessengerModelPerConversation) {
    SideMenuHarness h;
    h.open(Session::active);
    EXPECT_EQ(h.vm().characterName(), "Ivy");
    EXPECT_EQ(h.vm().characterArt().assetId, "asset-ivy");
    // Held across the rebind so that the later model can be compared with it.
    const auto first = h.vm().telegram();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->character().id, "ivy");
    EXPECT_FALSE(h.vm().screenCapture());
    EXPECT_FALSE(h.vm().isMuted());

    h.sideMenu->bind(h.composition(wm::testing::wren), h.session());
    EXPECT_EQ(h.vm().characterName(), "Wren");
    ASSERT_TRUE(h.vm().telegram());
    EXPECT_NE(h.vm().telegram(), first);
    EXPECT_EQ(h.vm().telegram()->character().id, "wren");
}

// The flag works as a request: the surface shows the alert and lowers the flag, so the next
// failure raises it anew and gets an alert of its own.
TEST(SideMenuSurface, AFailedMessengerLinkShowsOneAlertEachTime) {
    SideMenuHarness h;
    h.open(Session::active);
    const auto telegram = h.vm().telegram();
    ASSERT_TRUE(telegram);
    for (int failure = 1; failure <= 2; ++failure) {
        telegram->setShowConnectError(true);
        h.main->runUntilIdle();
        EXPECT_FALSE(telegram->showConnectError());
        ASSERT_EQ(h.alerts->shown.size(), static_cast<std::size_t>(failure));
        EXPECT_EQ(h.alerts->shown.back(), telegramConnectErrorAlert());
        EXPECT_TRUE(h.alerts->shown.back().buttons.empty());  // the default OK
    }
    // A dropped messenger model raises nothing more.
    h.sideMenu->unbind();
    // The test still holds the model, so its flag can be raised after the unbind; a count that
    // stays at 2 shows the surface no longer reacts to it.
    telegram->setShowConnectError(true);
    h.main->runUntilIdle();
    EXPECT_EQ(h.alerts->shown.size(), 2U);
}

// Suspending through the coordinator takes the bound composition away. Resuming finishes at once
// and does not bring it back.
TEST(SideMenuSurface, LockingTheScreenShutsTheSessionDownAndResumingStartsNothing) {
    SideMenuHarness h;
    h.open(Session::active);
    // Kept from before the suspend, so that the messenger link service can be compared afterwards.
    const auto main = h.session();
    h.run(h.coordinator->suspendSession());
    EXPECT_TRUE(h.coordinator->isSessionSuspended());
    EXPECT_FALSE(h.vm().composition());
    EXPECT_EQ(main->telegramLinkService(), h.session()->telegramLinkService());
    // Outside an active session suspend returns at once.
    SideMenuHarness pending;
    pending.open(Session::pending);
    // The main queue is not run here between the spawn and the check, so suspend has to finish
    // without waiting for it.
    auto handle = pending.spawn(pending.sideMenu->suspend());
    EXPECT_TRUE(handle.isDone());
    auto resumed = h.spawn(h.sideMenu->resume());
    EXPECT_TRUE(resumed.isDone());
    EXPECT_FALSE(h.vm().composition());
}

// Opening waits 80 ms and closing 180 ms. Each limit is tested 1 ms short and then exactly, so a
// change takes effect on the limit itself.
TEST(SideMenuViewModel, TheSubmenuOpensAfterRestingAndClosesAfterLeaving) {
    using ID = SideMenuViewModel::SubmenuID;
    SideMenuHarness h;
    h.open(Session::active);
    h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
    auto& vm = h.vm();
    // Both hover values are set before the model is told, so it judges the pair and not a
    // half-made change. Running the queue lets the work this starts get going before the clock
    // moves.
    auto hover = [&](std::optional<ID> row, std::optional<ID> submenu) {
        vm.hoveredRow = row;
        vm.hoveredSubmenu = submenu;
        vm.hoverChanged();
        h.main->runUntilIdle();
    };
    // Crossing the row in less than 80 ms opens nothing.
    hover(ID::viewMode, std::nullopt);
    h.advance(60ms);
    hover(std::nullopt, std::nullopt);
    // Going far past the 80 ms shows that the pending opening was dropped and is not merely late.
    h.advance(1s);
    EXPECT_FALSE(vm.presentedSubmenu());
    // Resting 80 ms opens it.
    hover(ID::viewMode, std::nullopt);
    h.advance(79ms);
    EXPECT_FALSE(vm.presentedSubmenu());
    h.advance(1ms);
    EXPECT_TRUE(vm.presentedSubmenu());
    // From the row into the submenu within 180 ms keeps it open.
    hover(std::nullopt, std::nullopt);
    h.advance(100ms);
    hover(std::nullopt, ID::viewMode);
    h.advance(1s);
    EXPECT_TRUE(vm.presentedSubmenu());
    // Leaving both closes it 180 ms later.
    hover(std::nullopt, std::nullopt);
    h.advance(179ms);
    EXPECT_TRUE(vm.presentedSubmenu());
    h.advance(1ms);
    EXPECT_FALSE(vm.presentedSubmenu());
    // A click on the row opens at once; clearing the hover cancels a pending change.
    vm.setSubmenu(ID::viewMode);
    EXPECT_TRUE(vm.presentedSubmenu());
    // Leaving starts the 180 ms wait for closing; clearing the hover drops that wait, so the
    // submenu is still open a second later.
    hover(std::nullopt, std::nullopt);
    vm.clearHover();
    h.advance(1s);
    EXPECT_TRUE(vm.presentedSubmenu());
}

// Actions that hand over to another surface close the menu even when there is no composer to
// receive them. Muting and screen sharing act in place and leave it open.
TEST(SideMenuViewModel, ActionsReachTheirSurfacesAndCloseTheMenu) {
    struct Case {
        const char* name;
        bool withComposer;
        std::function<void(SideMenuViewModel&)> act;
        // The calls the harness noted, compared as a whole list, so an extra call fails the case
        // as well as a lost one.
        std::vector<std::string> notes;
        bool staysOpen;
    };
    const std::vector<Case> cases = {
        {"talk", true, [](auto& vm) { vm.talk(); }, {"talk"}, false},
        {"ask", true, [](auto& vm) { vm.ask(); }, {"ask"}, false},
        {"show area", true, [](auto& vm) { vm.showArea(); }, {"showArea"}, false},
        {"send file", true, [](auto& vm) { vm.sendFile(); }, {"sendFile"}, false},
        {"talk without a composer", false, [](auto& vm) { vm.talk(); }, {}, false},
        {"send file without a composer", false, [](auto& vm) { vm.sendFile(); }, {}, false},
        {"mute without a call", false, [](auto& vm) { vm.toggleMute(); }, {}, true},
        {"screen share without a service", false, [](auto& vm) { vm.toggleScreenShare(); }, {}, true},
    };
    for (const auto& each : cases) {
        SideMenuHarness h;
        h.open(Session::active, each.withComposer);
        h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
        h.sideMenu->presentSubmenu();
        // The file picker comes after the menu closed.
        bool openWhenPicked = false;
        if (std::string_view(each.name) == "send file") {
            // Cleared so that a note found straight after the action can come from nothing else.
            // It would mean the picker was asked for at once and not from the main queue, after
            // the menu had closed.
            h.notes.clear();
            each.act(h.vm());
            openWhenPicked = !h.notes.empty();
            h.main->runUntilIdle();
        } else {
            each.act(h.vm());
            h.main->runUntilIdle();
        }
        EXPECT_FALSE(openWhenPicked) << each.name;
        EXPECT_EQ(h.notes, each.notes) << each.name;
        EXPECT_EQ(h.sideMenu->isQuickMenuPresented(), each.staysOpen) << each.name;
        EXPECT_FALSE(h.vm().isMuted()) << each.name;
    }
}

// Muting needs a call, so the engine is opened, the lifecycle started and a composition with a
// call view model bound. Binding marks that model's view as appeared; rebinding or unbinding takes
// the mark off the earlier one.
TEST(SideMenuViewModel, MutingFollowsTheCallAndRebindingMovesTheConversationView) {
    SideMenuHarness h;
    h.open(Session::active);
    ck::runBlocking(h.engine->open().value());
    h.lifecycle->start();
    const auto ada = h.callViewModel("Ivy");
    h.sideMenu->bind(h.composition(wm::testing::ivy, ada), h.session());
    h.main->runUntilIdle();
    EXPECT_TRUE(ada->isViewAppeared());
    h.sideMenu->presentQuickMenu(Source::characterClick, {500, 600});
    int changes = 0;
    // The observer captures a local by reference, and the harness outlives that local, so the
    // observer is removed before the test ends.
    const auto token = h.vm().observers().add([&] { ++changes; });
    h.vm().toggleMute();
    // The muted state follows the call and may change some time after the click, so the test waits
    // for it.
    ASSERT_TRUE(h.eventually([&] { return h.vm().isMuted(); }));
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(h.sideMenu->isQuickMenuPresented());
    h.vm().toggleMute();
    ASSERT_TRUE(h.eventually([&] { return !h.vm().isMuted(); }));

    const auto wren = h.callViewModel("Wren");
    h.sideMenu->bind(h.composition(wm::testing::wren, wren), h.session());
    h.main->runUntilIdle();
    EXPECT_FALSE(ada->isViewAppeared());
    EXPECT_TRUE(wren->isViewAppeared());
    EXPECT_EQ(h.vm().characterName(), "Wren");
    h.vm().observers().remove(token);
    h.sideMenu->unbind();
    h.main->runUntilIdle();
    EXPECT_FALSE(wren->isViewAppeared());
}

}  // namespace
}  // namespace lumora::sidemenu
