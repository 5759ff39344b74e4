// The side menu's presentation on a test clock: opening from the binding,
// closing by a row, an outside click, the binding or the control's removal,
// and a control that gets its window late.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "UI/Kit/SideMenuPresenter.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using State = SideMenuPresenter::State;

// The panel and the control as the presenter sees them, in memory.
struct PanelRecord final : SideMenuPanelHost {
    bool placed = true;
    // Keeps the presenter's callback so that a test decides when the window arrives. It is empty
    // until the presenter has asked to wait, and calling it before then throws.
    std::function<void()> onPlaced;
    int opened = 0, refreshed = 0, closed = 0, monitors = 0;
    std::vector<std::string> events;
    std::function<void(bool)> localClick;
    std::function<void()> globalClick;
    // Replaced on each open and each refresh, so a test that calls it acts as a row of the latest
    // content.
    uicomponents::DismissPopoverAction rowDismiss;

    bool anchorPlaced() override { return placed; }
    void whenAnchorPlaced(std::function<void()> then) override { onPlaced = std::move(then); }
    void openPanel(uicomponents::DismissPopoverAction dismiss) override {
        ++opened;
        rowDismiss = std::move(dismiss);
        events.push_back("open");
    }
    void refreshContent(uicomponents::DismissPopoverAction dismiss) override {
        ++refreshed;
        rowDismiss = std::move(dismiss);
    }
    void fadeOutPanel(concurrencykit::Clock::Duration fade) override {
        events.push_back("fade " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(fade).count()));
    }
    void closePanel() override {
        ++closed;
        events.push_back("close");
    }
    // Both watches are counted at once and each token takes one back when it ends, so monitors is
    // 2 while the presenter watches and 0 once it has let go. The tokens capture this record,
    // which must outlive them.
    std::array<uicomponents::MonitorToken, 2> monitorClicks(std::function<void(bool)> local, std::function<void()> global) override {
        localClick = std::move(local);
        globalClick = std::move(global);
        monitors += 2;
        return {uicomponents::MonitorToken([this] { --monitors; }), uicomponents::MonitorToken([this] { --monitors; })};
    }
};

// The binding captures the fixture's address, so a fixture must stay where it was built. The flag
// and the list of writes come before the menu, so they exist by the time the presenter gets a
// binding to them.
struct MenuFixture {
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    std::shared_ptr<PanelRecord> panel = std::make_shared<PanelRecord>();
    bool presented = false;
    std::vector<bool> writes;
    std::shared_ptr<SideMenuPresenter> menu = SideMenuPresenter::make(
        panel,
        uicomponents::Binding<bool>{[this] { return presented; },
                                    [this](bool value) {
                                        presented = value;
                                        writes.push_back(value);
                                    }},
        {main, clock});

    // Plays the view that owns the flag. It sets the flag directly, so writes holds only what the
    // presenter itself sends through the binding.
    void owner(bool value) {
        presented = value;
        menu->update(value);
        main->runUntilIdle();
    }
    // The first run lets queued jobs start their timers before time moves, and the last runs what
    // the new time woke. With a click waiting, an advance of 100 ms handles the click, passes the
    // whole fade and then closes the panel.
    void advance(concurrencykit::Clock::Duration by) {
        main->runUntilIdle();
        clock->advance(by);
        main->runUntilIdle();
    }
};

TEST(SideMenuPresenterTest, ARowClosesTheMenuThroughItsBindingAfterTheFade) {
    MenuFixture f;
    f.owner(true);
    EXPECT_EQ(f.menu->state(), State::open);
    EXPECT_EQ(f.panel->monitors, 2);
    f.panel->rowDismiss();  // the row ran its action, then dismissed
    // A row's dismissal acts in the same call, with no turn of the executor. The watches end and
    // the binding turns false before the fade, while the panel itself stays until the full 100 ms
    // have passed; 99 is still too early.
    EXPECT_EQ(f.menu->state(), State::closing);
    EXPECT_EQ(f.panel->monitors, 0);
    EXPECT_FALSE(f.presented);
    f.advance(99ms);
    EXPECT_EQ(f.panel->closed, 0);
    f.advance(1ms);
    EXPECT_EQ(f.menu->state(), State::closed);
    EXPECT_EQ(f.panel->events, (std::vector<std::string>{"open", "fade 100", "close"}));
    // A second dismissal finds nothing to close.
    f.menu->dismiss();
    f.advance(1s);
    EXPECT_EQ(f.panel->closed, 1);
}

TEST(SideMenuPresenterTest, ClicksOutsideCloseAndClicksInsideDoNot) {
    struct Case {
        const char* name;
        bool global;
        bool inPanel;
        bool closes;
    };
    // A local click tells whether it fell in the panel. A global one carries no such flag, because
    // it belongs to another application and so is outside by definition.
    for (const Case c : {Case{"another window of ours", false, false, true}, Case{"inside the menu", false, true, false},
                         Case{"another application", true, false, true}}) {
        MenuFixture f;
        f.owner(true);
        if (c.global) {
            f.panel->globalClick();
        } else {
            f.panel->localClick(c.inPanel);
        }
        EXPECT_EQ(f.menu->state(), State::open) << c.name;  // the click is handled by a main-thread job
        f.advance(100ms);
        EXPECT_EQ(f.menu->state(), c.closes ? State::closed : State::open) << c.name;
        EXPECT_EQ(f.presented, !c.closes) << c.name;
    }
}

TEST(SideMenuPresenterTest, TheBindingOpensRefreshesAndCloses) {
    MenuFixture f;
    f.owner(false);
    EXPECT_EQ(f.panel->opened, 0);
    f.owner(true);
    f.owner(true);  // open already: only the rows again
    EXPECT_EQ(f.panel->opened, 1);
    EXPECT_EQ(f.panel->refreshed, 1);
    f.owner(false);
    EXPECT_EQ(f.menu->state(), State::closing);
    f.advance(100ms);
    EXPECT_EQ(f.panel->closed, 1);
    // Opening and refreshing write nothing. Closing writes false once, even though the owner had
    // already set the flag to false.
    EXPECT_EQ(f.writes, std::vector<bool>{false});
}

TEST(SideMenuPresenterTest, AControlWithoutAWindowOpensItsMenuWhenPlaced) {
    MenuFixture f;
    f.panel->placed = false;
    f.owner(true);
    EXPECT_EQ(f.menu->state(), State::closed);
    EXPECT_EQ(f.main->pendingJobs(), 0u);  // no retry on every turn of the loop
    f.panel->placed = true;
    f.panel->onPlaced();
    EXPECT_EQ(f.menu->state(), State::open);

    MenuFixture late;
    late.panel->placed = false;
    late.owner(true);
    late.owner(false);  // closed again before the window came
    late.panel->placed = true;
    // The callback still arrives after the request was withdrawn, so it must go by what is wanted
    // now and not by what was wanted when it was registered.
    late.panel->onPlaced();
    EXPECT_EQ(late.panel->opened, 0);
}

TEST(SideMenuPresenterTest, RemovingTheControlClosesTheMenu) {
    MenuFixture f;
    f.owner(true);
    // No click and no change of the flag comes with a removal, so the presenter has to write false
    // itself; otherwise the flag would stay true with no menu on screen.
    f.menu->anchorRemoved();
    EXPECT_EQ(f.menu->state(), State::closing);
    f.advance(100ms);
    EXPECT_EQ(f.menu->state(), State::closed);
    EXPECT_FALSE(f.presented);
}

TEST(SideMenuPresenterTest, AMenuOpenedAgainDuringTheFadeStaysOpen) {
    MenuFixture f;
    f.owner(true);
    f.owner(false);
    // The first panel is still fading here. The 100 ms that follow are enough to end that old
    // fade, so a close left over from it would show up as a second close or as a closed state.
    f.owner(true);
    f.advance(100ms);
    EXPECT_EQ(f.panel->closed, 1);  // the old panel
    EXPECT_EQ(f.menu->state(), State::open);
    EXPECT_TRUE(f.presented);
}

}  // namespace
}  // namespace lumora::ui
