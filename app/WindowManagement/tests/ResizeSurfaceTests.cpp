/*
 * Checks the corner handles that resize the window, first as plain geometry and cursor state, then
 * on a launched harness. The fixture sends press, drag and release events to an in-memory handle
 * and reads the result from the window frame, the handle panels and the saved state. The test
 * moves the clock itself, so the task that a release starts has to run before time is advanced.
 * The origin is at the bottom left, so a top edge is y plus height.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "WindowManagement/tests/SurfaceFixture.h"

namespace {

using namespace lumora::windowmanagement;
using namespace lumora::windowmanagement::testing;
using lumora::analytics::AnalyticsInteractionSource;
using lumora::windowsystem::InMemoryManagedWindow;
using lumora::windowsystem::Point;
using lumora::windowsystem::Rect;
using lumora::windowsystem::Size;
using Session = SurfaceHarness::Session;
using Effects = CornerHandleState::Effects;

// The side inset is 592 * 0.37 = 219.04, so a left handle starts at 219.04 - 30 = 189.04 and a
// right one at 592 - 219.04 - 30 = 342.96. The top row is measured down from the frame's top, 700
// - 105 - 30 = 565, the bottom row up from its bottom, 40 - 30 = 10.
TEST(ResizeSurfaceGeometry, handlesSitBesideTheFigureInTheTransparentAndScreensaverModes) {
    const Rect frame{0, 0, 592, 700};
    const double inset = 592 * 0.37;  // below width/2 - 1
    struct Case {
        ResizeCorner corner;
        ViewMode mode;
        Point expected;
    };
    const Point elsewhere{7, 9};
    const Case cases[] = {
        {ResizeCorner::topLeft, ViewMode::transparent, {inset - 30, 595 - 30}},
        {ResizeCorner::topRight, ViewMode::transparent, {592 - inset - 30, 595 - 30}},
        {ResizeCorner::bottomLeft, ViewMode::transparent, {inset - 30, 40 - 30}},
        {ResizeCorner::bottomRight, ViewMode::screensaver, {592 - inset - 30, 40 - 30}},
        {ResizeCorner::topLeft, ViewMode::scene, elsewhere},
        {ResizeCorner::bottomRight, ViewMode::pip, elsewhere},
    };
    for (const auto& c : cases) {
        const Point origin = ResizeSurface::handleOrigin(c.corner, frame, c.mode, elsewhere);
        EXPECT_NEAR(origin.x, c.expected.x, 1e-9) << rawValue(c.mode);
        EXPECT_NEAR(origin.y, c.expected.y, 1e-9) << rawValue(c.mode);
    }
}

TEST(ResizeSurfaceGeometry, aHandleTracksThePointerOnlyWhileActive) {
    struct Step {
        enum { activate, deactivate, enter, exit } what;
        Effects expected;
    };
    const Effects none;
    const Effects push{.pushCursor = true, .alpha = 1.0};
    const Effects pop{.popCursor = true, .alpha = resizehandle::restingAlpha};
    // Pushes and pops have to balance, since cursors form a stack: a second enter must not push
    // again, and deactivating under the pointer pops at once, leaving nothing for the later exit.
    const std::vector<std::vector<Step>> scripts = {
        {{Step::enter, none}, {Step::exit, none}},  // inactive: no cursor pushed, none popped
        {{Step::activate, none}, {Step::enter, push}, {Step::enter, none}, {Step::exit, pop}, {Step::exit, none}},
        {{Step::activate, none}, {Step::enter, push}, {Step::deactivate, pop}, {Step::exit, none}},
    };
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        CornerHandleState state;
        for (const auto& step : scripts[i]) {
            const Effects effects = step.what == Step::activate     ? state.setActive(true)
                                    : step.what == Step::deactivate ? state.setActive(false)
                                    : step.what == Step::enter      ? state.pointerEntered()
                                                                    : state.pointerExited();
            EXPECT_EQ(effects, step.expected) << "script " << i;
        }
    }
}

struct ResizeSurfaceTests : ::testing::Test {
    void SetUp() override { h.launch(Session::active); }
    std::vector<double> alphas() {
        std::vector<double> found;
        for (auto* handle : h.handles) {
            handle->inMemoryPanel()->finishFades();
            found.push_back(handle->panel()->alpha());
        }
        return found;
    }
    // Besides answering, it checks that the four handles agree: alpha 1 goes with taking the mouse
    // and being active, alpha 0 with neither. A half-shown set fails here, whichever test called
    // it.
    bool visible() {
        const auto values = alphas();
        const bool shown = values == std::vector<double>(4, 1.0);
        EXPECT_TRUE(shown || values == std::vector<double>(4, 0.0));
        for (auto* handle : h.handles) {
            EXPECT_EQ(handle->panel()->ignoresMouseEvents(), !shown);
            EXPECT_EQ(handle->isActive(), shown);
        }
        return shown;
    }
    // Relies on the factory recording the handles in the enum's order.
    InMemoryResizeHandle& handle(ResizeCorner corner) { return *h.handles[static_cast<std::size_t>(corner)]; }
    void drag(ResizeCorner corner, Point from, Point to) {
        handle(corner).events.pressed(from);
        handle(corner).events.dragged(to);
        handle(corner).events.released();
        h.main->runUntilIdle();  // the hold's task starts its wait
    }
    SurfaceHarness h;
};

TEST_F(ResizeSurfaceTests, fourHiddenHandlesArePinnedToTheWindowAndFollowItsResizes) {
    ASSERT_EQ(h.handles.size(), 4u);
    EXPECT_FALSE(visible());
    EXPECT_EQ(h.window->children().size(), 4u);
    const Point topLeft{h.handles[0]->panel()->frame().x, h.handles[0]->panel()->frame().y};
    EXPECT_NEAR(topLeft.x, 100 + 592 * 0.37 - 30, 1e-9);
    EXPECT_NEAR(topLeft.y, 200 + 700 - 105 - 30, 1e-9);

    h.window->setFrame({100, 200, 296, 350});
    EXPECT_NEAR(h.handles[3]->panel()->frame().x, 100 + 296 - 296 * 0.37 - 30, 1e-9);
    EXPECT_NEAR(h.handles[3]->panel()->frame().y, 200 + 40 - 30, 1e-9);
}

TEST_F(ResizeSurfaceTests, theQuickMenuShowsTheHandlesOnlyInTransparentWhileSignedIn) {
    h.resize->setPresented(true);
    EXPECT_TRUE(visible());
    EXPECT_EQ(h.handles[0]->inMemoryPanel()->fades.back(), (InMemoryManagedWindow::Fade{1, 0, 0.15}));
    h.resize->setPresented(false);
    EXPECT_FALSE(visible());

    h.viewMode->setMode(ViewMode::scene, AnalyticsInteractionSource::sideMenu);
    h.window->finishFades();
    h.main->runUntilIdle();
    h.resize->setPresented(true);
    EXPECT_FALSE(visible());
    EXPECT_FALSE(h.resize->isPresented());

    h.viewMode->setMode(ViewMode::transparent, AnalyticsInteractionSource::sideMenu);
    h.window->finishFades();
    h.main->runUntilIdle();
    EXPECT_FALSE(visible());  // hiding reset the request
    h.resize->setPresented(true);
    EXPECT_TRUE(visible());
    h.signOut(WindowCoordinator::SignOutReason::settings);
    EXPECT_FALSE(visible());
}

// The pull is 100 to the left, so the width goes from 592 to 692 and the height follows at 692 *
// 700 / 592, about 818.24; the 20 downwards does not shrink it. The left edge moves to 300 because
// the right one stays at 992.
TEST_F(ResizeSurfaceTests, aDragKeepsTheRatioAndTheOppositeCornerAndIsRecordedForTheMode) {
    h.window->setFrame({400, 200, 592, 700});
    drag(ResizeCorner::topLeft, {500, 500}, {400, 480});
    const double height = 692.0 * 700 / 592;
    EXPECT_NEAR(h.window->frame().width, 692, 1e-9);
    EXPECT_NEAR(h.window->frame().height, height, 1e-9);
    EXPECT_NEAR(h.window->frame().x + h.window->frame().width, 992, 1e-9);  // right edge fixed
    EXPECT_EQ(h.window->frame().y, 200);                                     // bottom edge fixed
    EXPECT_EQ(h.stored()->perModeSizes.transparent, h.windowSize());

    // Pulling 4500 to the right would leave no width at all, so the minimum height of 300 decides
    // and the width follows the ratio, about 253.7.
    drag(ResizeCorner::topLeft, {500, 500}, {5000, 500});
    EXPECT_NEAR(h.window->frame().width, 592.0 / 700 * 300, 1e-9);
    EXPECT_EQ(h.window->frame().height, 300);
}

TEST_F(ResizeSurfaceTests, theHandlesStayTwoSecondsAfterADragAndASecondDragRestartsTheHold) {
    drag(ResizeCorner::bottomRight, {0, 0}, {10, 0});
    EXPECT_TRUE(visible());
    h.advance(std::chrono::milliseconds(1500));
    // Pressing ends the first hold 500 ms before it would have run out. The release begins a full
    // two seconds again, even though no drag event came in between.
    handle(ResizeCorner::bottomRight).events.pressed({0, 0});
    EXPECT_FALSE(h.resize->isInPostResizeHold());
    h.advance(std::chrono::seconds(5));  // a drag in progress keeps them
    EXPECT_TRUE(visible());
    handle(ResizeCorner::bottomRight).events.released();
    h.main->runUntilIdle();
    h.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(visible());
    h.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(visible());
}

// The hold is still running when the mode changes, and no time is advanced: the handles must go at
// the change, not when the two seconds are over.
TEST_F(ResizeSurfaceTests, leavingTransparentDuringTheHoldHidesAndCancelsIt) {
    drag(ResizeCorner::topRight, {0, 0}, {10, 0});
    h.viewMode->setMode(ViewMode::scene, AnalyticsInteractionSource::sideMenu);
    h.main->runUntilIdle();
    EXPECT_FALSE(h.resize->isInPostResizeHold());
    EXPECT_FALSE(visible());
    // No drag outside the modes with a ratio.
    h.window->finishFades();
    h.viewMode->setMode(ViewMode::screensaver, AnalyticsInteractionSource::sideMenu);
    h.window->finishFades();
    const Rect before = h.window->frame();
    drag(ResizeCorner::topRight, {0, 0}, {100, 0});
    EXPECT_EQ(h.window->frame(), before);
    EXPECT_FALSE(h.resize->isDragging());
}

TEST_F(ResizeSurfaceTests, stoppingClosesThePanelsAndStartingBuildsNewOnes) {
    std::vector<std::shared_ptr<InMemoryManagedWindow>> panels;
    for (auto* handle : h.handles) panels.push_back(handle->inMemoryPanel());
    h.resize->stop();
    for (const auto& panel : panels) EXPECT_EQ(panel->orderOutCount, 1);
    EXPECT_TRUE(h.window->children().empty());
    // The factory appends to this list, so the entries from before the stop are removed to count
    // the new handles alone.
    h.handles.clear();
    h.resize->start();
    EXPECT_EQ(h.handles.size(), 4u);
    EXPECT_EQ(h.window->children().size(), 4u);
}

}  // namespace
