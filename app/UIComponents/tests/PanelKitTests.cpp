// The floating panels' logic without a window system: where a panel goes,
// the rectangle helpers, the tooltip provider's phases on a test clock, and
// the cursor-hint stack.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/Executor.h"
#include "UIComponents/CursorHintStack.h"
#include "UIComponents/PanelPositionController.h"
#include "UIComponents/TooltipProvider.h"

namespace lumora::uicomponents {
namespace {

using namespace std::chrono_literals;
using concurrencykit::ManualExecutor;
using concurrencykit::TestClock;
using P = PanelPositionController::Placement;
using E = PanelEdge;
using A = EdgeAlignment;

// --- Position controller ----------------------------------------------------

struct ResolveCase {
    const char* name;
    // Rectangles have y growing upwards: for an anchor at y 400 and 20 high, a panel 30 high goes
    // below at 400 - 30 = 370 and above at 420.
    Rect anchor;
    P preferred;
    Size panel;
    // Across the chosen edge this widens the gap to the anchor: dy 4 raises a top panel from 420
    // to 424, dy 2 lowers a bottom one from 370 to 368. Along the edge it is a plain shift, so dx
    // 6 moves a centred top panel from 460 to 466.
    Point offset;
    Rect visible;
    // The origin, the placement used, and a flag that is true when the preferred place fitted
    // unmoved. A panel that keeps its edge but had to slide or be clamped already gives false.
    PanelPositionController::Resolved expected;
};

// The order is the preferred edge, sliding along it if needed, then the opposite edge, then the
// two on the other axis, and last the preferred placement clamped into the visible frame. In the
// flip row a top panel would end at 780 + 10 + 6 + 30 = 826, over 800, so it goes below at 780 - 6
// - 30 = 744.
TEST(PanelPositionControllerTest, ResolvesEveryFallbackInOrder) {
    const Rect screen{0, 0, 1000, 800};
    // Two rows need arithmetic. The sliding panel, centred on an anchor from 960 to 990, would
    // span 925 to 1025, so it is pushed back to 900. The panel 1200 wide in a frame 1000 wide
    // would have -200 as its largest allowed x, but the frame's minimum wins and it ends at 0.
    const ResolveCase cases[] = {
        {"fits as asked, flush", {100, 400, 50, 20}, {E::bottom, A::leading}, {80, 30}, {0, 0}, screen,
         {{100, 370}, {E::bottom, A::leading}, true}},
        {"top raised by dy", {100, 400, 50, 20}, {E::top, A::leading}, {80, 30}, {0, 4}, screen,
         {{100, 424}, {E::top, A::leading}, true}},
        {"centred, shifted by dx", {100, 400, 50, 20}, {E::bottom, A::center}, {80, 30}, {5, 0}, screen,
         {{90, 370}, {E::bottom, A::center}, true}},
        {"trailing alignment", {100, 400, 50, 20}, {E::bottom, A::trailing}, {80, 30}, {0, 0}, screen,
         {{70, 370}, {E::bottom, A::trailing}, true}},
        {"slides along its side at the right border", {960, 400, 30, 20}, {E::bottom, A::center}, {100, 30}, {0, 2},
         screen, {{900, 368}, {E::bottom, A::center}, false}},
        {"flips from top to bottom", {100, 780, 50, 10}, {E::top, A::leading}, {80, 30}, {0, 6}, screen,
         {{100, 744}, {E::bottom, A::leading}, false}},
        {"leading falls to trailing", {10, 400, 50, 20}, {E::leading, A::leading}, {80, 30}, {6, 0}, screen,
         {{66, 400}, {E::trailing, A::leading}, false}},
        {"leading with no side room tries top", {10, 400, 980, 20}, {E::leading, A::center}, {80, 30}, {6, 0}, screen,
         {{466, 420}, {E::top, A::center}, false}},
        {"leading with no side room nor top tries bottom", {10, 775, 980, 20}, {E::leading, A::center}, {80, 30},
         {6, 0}, screen, {{466, 745}, {E::bottom, A::center}, false}},
        {"nothing fits: preferred, clamped on both axes", {0, 0, 1000, 800}, {E::top, A::trailing}, {200, 100}, {0, 0},
         screen, {{800, 700}, {E::top, A::trailing}, false}},
        {"wider and taller than V: pinned to its minimum", {100, 100, 10, 10}, {E::bottom, A::leading}, {1200, 900},
         {0, 0}, screen, {{0, 0}, {E::bottom, A::leading}, false}},
        {"zero visible frame", {100, 100, 10, 10}, {E::trailing, A::center}, {40, 20}, {6, 0}, {},
         {{0, 0}, {E::trailing, A::center}, false}},
        {"touching the frame's edges counts as inside", {0, 30, 80, 10}, {E::bottom, A::leading}, {80, 30}, {0, 0},
         {0, 0, 80, 100}, {{0, 0}, {E::bottom, A::leading}, true}},
    };
    for (const ResolveCase& c : cases) {
        // The row's name is printed on a mismatch, and EXPECT lets the remaining rows run after
        // one fails.
        EXPECT_EQ(PanelPositionController::resolve(c.anchor, c.preferred, c.panel, c.offset, c.visible), c.expected) << c.name;
    }
}

TEST(PanelPositionControllerTest, CandidatesTryTheOppositeThenLeadingOrTop) {
    // The last two edges come from the other axis in a fixed order: leading before trailing, top
    // before bottom, whichever edge was asked for.
    const std::map<E, std::array<E, 4>> expected = {
        {E::top, {E::top, E::bottom, E::leading, E::trailing}},
        {E::leading, {E::leading, E::trailing, E::top, E::bottom}},
        {E::bottom, {E::bottom, E::top, E::leading, E::trailing}},
        {E::trailing, {E::trailing, E::leading, E::top, E::bottom}},
    };
    for (const auto& [edge, order] : expected) {
        const auto tried = PanelPositionController::candidates({edge, A::trailing});
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(tried[i].edge, order[i]);
            // A fallback changes the edge but carries the requested alignment along.
            EXPECT_EQ(tried[i].alignment, A::trailing);
        }
    }
}

TEST(PanelPositionControllerTest, TheAnchorsScreenIsItsWindowsElseTheOneUnderItsMiddleElseTheMain) {
    // Each visible height is smaller than the full one, 770 against 800 and 580 against 600, so
    // returning the full frame would not pass.
    const ScreenArea screens[] = {{{0, 0, 1000, 800}, {0, 0, 1000, 770}}, {{1000, 0, 800, 600}, {1000, 0, 800, 580}}};
    const Rect onSecond{1200, 100, 40, 20};
    // A known window screen wins although the anchor's rectangle lies on the other screen.
    EXPECT_EQ(anchorVisibleFrame(0, screens, 0, onSecond), screens[0].visibleFrame);
    // Without a window screen the midpoint (1220, 110) decides. It is in the second frame, which
    // beats main index 0.
    EXPECT_EQ(anchorVisibleFrame(std::nullopt, screens, 0, onSecond), screens[1].visibleFrame);
    // The midpoint (-495, -495) is on neither screen, so the main index, here 1, is used.
    EXPECT_EQ(anchorVisibleFrame(std::nullopt, screens, 1, Rect{-500, -500, 10, 10}), screens[1].visibleFrame);
    // The frames are half open: a midpoint on the shared edge belongs to the right one.
    EXPECT_EQ(anchorVisibleFrame(std::nullopt, screens, 0, Rect{990, 10, 20, 10}), screens[1].visibleFrame);
    // With no screens and no main index the result is an empty rectangle, the input of the "zero
    // visible frame" row above.
    EXPECT_EQ(anchorVisibleFrame(std::nullopt, {}, std::nullopt, onSecond), Rect{});
}

TEST(RectFunctionsTest, SpanningAndVisibleIntersection) {
    // The two corners may come in any order: x runs from 4 to 10 and y from 20 to 30, giving 6 by
    // 10.
    EXPECT_EQ(spanning({10, 20}, {4, 30}), (Rect{4, 20, 6, 10}));
    EXPECT_EQ(spanning({5, 5}, {5, 5}), (Rect{5, 5, 0, 0}));
    struct Case {
        Rect a, b;
        // Empty unless the overlap is at least one unit in both directions.
        std::optional<Rect> expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, Rect{5, 5, 5, 5}},
        {{0, 0, 10, 10}, {9, 0, 10, 10}, Rect{9, 0, 1, 10}},  // exactly one wide
        {{0, 0, 10, 10}, {9.5, 0, 10, 10}, std::nullopt},     // less than one wide
        {{0, 0, 10, 10}, {0, 9.5, 10, 10}, std::nullopt},     // less than one high
        {{0, 0, 10, 10}, {10, 0, 10, 10}, std::nullopt},      // touching
        {{0, 0, 10, 10}, {30, 30, 5, 5}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(visibleIntersection(c.a, c.b), c.expected);
}

// --- Tooltip provider -------------------------------------------------------

struct Anchor final : TooltipAnchor {
    // Lets a test take the anchor out of its window while the object stays alive, which an expired
    // weak pointer alone could not express.
    bool inWindow = true;
};

// The window system as the provider sees it, kept in memory.
struct PanelRecord final : TooltipPanelHost {
    // Set as soon as a request is accepted, while orderedIn waits for the delay to pass. A pending
    // tooltip is therefore attached but not ordered in.
    bool attached = false;
    bool orderedIn = false;
    // Holds the target of the last setAlpha(), not an animated value, so it reads 0 from the
    // moment a fade-out starts.
    double alpha = 1;
    std::string content;
    // Goes up by two for each monitorClicks() call and down by one for each token released. Back
    // at 0 means that no monitor has leaked.
    int monitorsAlive = 0;
    int attachCount = 0;
    // The provider's click handler, which a test calls to play a mouse click.
    std::function<void()> click;

    bool anchorPlaced(const TooltipElement& element) override {
        // The element refers to its anchor weakly. If the anchor is gone, lock() and the cast give
        // null and the answer is false.
        const auto anchor = std::static_pointer_cast<Anchor>(element.anchor.lock());
        return anchor && anchor->inWindow;
    }
    bool attach(const TooltipElement& element) override {
        // A refused attach leaves the record as it was, so attached stays false.
        if (!anchorPlaced(element)) return false;
        attached = true;
        ++attachCount;
        return true;
    }
    std::array<MonitorToken, 2> monitorClicks(std::function<void()> onClick) override {
        click = std::move(onClick);
        monitorsAlive += 2;
        // The tokens hold a bare this, so the record has to outlive them.
        return {MonitorToken([this] { --monitorsAlive; }), MonitorToken([this] { --monitorsAlive; })};
    }
    void setContent(const TooltipElement& element) override { content = element.text; }
    // Follows orderedIn and not alpha, so a panel that is fading out still counts as visible.
    bool isPanelVisible() override { return orderedIn; }
    void orderFront() override { orderedIn = true; }
    void setAlpha(double value, concurrencykit::Clock::Duration) override { alpha = value; }
    void detach() override {
        // Content and alpha keep their last values; leaving the screen and the window is all that
        // is recorded.
        attached = false;
        orderedIn = false;
    }
};

// Everything runs on the calling thread: jobs wait in the manual executor and time moves with the
// test clock, so each phase can be inspected between two steps. The members depend on their order,
// since the provider is built from panel, main and clock, and the view models from the provider.
struct TooltipFixture {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<PanelRecord> panel = std::make_shared<PanelRecord>();
    std::shared_ptr<SingleTooltipProvider> provider = SingleTooltipProvider::make(panel, {main, clock});
    // The fixture holds the owning pointers to the anchors, so resetting one makes that anchor
    // vanish for the provider.
    std::shared_ptr<Anchor> first = std::make_shared<Anchor>();
    std::shared_ptr<Anchor> second = std::make_shared<Anchor>();
    TooltipModifierViewModel firstView{provider};
    TooltipModifierViewModel secondView{provider};

    TooltipFixture() {
        firstView.anchor = first;
        secondView.anchor = second;
    }
    void advance(concurrencykit::Clock::Duration by) {
        // Queued jobs run first so that a timer they start counts from the present time. The
        // second run carries out what the clock's step has made due.
        main->runUntilIdle();
        clock->advance(by);
        main->runUntilIdle();
    }
    void enter(TooltipModifierViewModel& view, std::string text) {
        view.pointerEntered(std::move(text), E::bottom, A::leading, {}, kTooltipDefaultDelay);
        // Handles the request without moving time, so the delay starts at this instant.
        main->runUntilIdle();
    }
    void shownFirst() {
        enter(firstView, "Full screen");
        // Exactly the default delay, as the 399 ms and 1 ms steps of the next test show.
        advance(400ms);
    }
    using Phase = SingleTooltipProvider::Phase;
    Phase phase() const { return provider->phase(); }
};

TEST(TooltipProviderTest, ShowsAfterItsDelayAndFadesOut) {
    TooltipFixture f;
    f.enter(f.firstView, "Full screen");
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::presenting);
    EXPECT_TRUE(f.panel->attached);
    // Clicks are watched from the request on, not from the showing, because a click must also
    // cancel a pending tooltip.
    EXPECT_EQ(f.panel->monitorsAlive, 2);
    f.advance(399ms);
    EXPECT_FALSE(f.panel->orderedIn);
    f.advance(1ms);
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::shown);
    EXPECT_TRUE(f.panel->orderedIn);
    EXPECT_EQ(f.panel->alpha, 1);
    EXPECT_EQ(f.panel->content, "Full screen");

    f.firstView.hide();
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::dismissing);
    EXPECT_EQ(f.panel->alpha, 0);
    EXPECT_TRUE(f.panel->orderedIn);  // until the fade has ended
    // The fade takes 120 ms: at 119 it still runs, and the next millisecond tears the panel down.
    f.advance(119ms);
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::dismissing);
    f.advance(1ms);
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::hidden);
    EXPECT_FALSE(f.panel->orderedIn);
    EXPECT_FALSE(f.panel->attached);
    EXPECT_EQ(f.panel->monitorsAlive, 0);
    EXPECT_FALSE(f.provider->currentTooltip());
}

TEST(TooltipProviderTest, LeavingWithinTheDelayShowsNothing) {
    TooltipFixture f;
    f.enter(f.firstView, "Full screen");
    f.advance(300ms);
    // Nothing is visible yet, so this goes straight to hidden with no fade phase in between.
    f.firstView.hide();
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::hidden);
    // Goes past the 400 ms mark at which the cancelled request would have shown.
    f.advance(1s);
    EXPECT_FALSE(f.panel->orderedIn);
    EXPECT_EQ(f.panel->monitorsAlive, 0);
}

TEST(TooltipProviderTest, HandOverWithoutDelayInEitherEventOrder) {
    // Leave and enter events of neighbouring controls may arrive either way round, and both orders
    // must end in the same state.
    for (const bool leaveFirst : {true, false}) {
        TooltipFixture f;
        f.shownFirst();
        if (leaveFirst) {
            f.firstView.hide();  // starts a fade-out that the request abandons
            f.enter(f.secondView, "Exit full screen");
        } else {
            f.enter(f.secondView, "Exit full screen");
            f.firstView.hide();  // another id is current: nothing
        }
        EXPECT_EQ(f.phase(), TooltipFixture::Phase::shown) << leaveFirst;
        EXPECT_EQ(f.panel->content, "Exit full screen") << leaveFirst;
        EXPECT_EQ(f.panel->alpha, 1) << leaveFirst;
        EXPECT_EQ(f.provider->currentTooltip()->id, f.secondView.requestId) << leaveFirst;
        // Long enough for an abandoned 120 ms fade to end; if it were still live it would hide the
        // new tooltip here.
        f.advance(1s);
        EXPECT_EQ(f.phase(), TooltipFixture::Phase::shown) << leaveFirst;
        EXPECT_EQ(f.panel->monitorsAlive, 2) << leaveFirst;  // never more than one pair
    }
}

TEST(TooltipProviderTest, ReEntryDuringTheFadeShowsItAgainAtOnce) {
    TooltipFixture f;
    f.shownFirst();
    f.firstView.hide();
    // Half of the 120 ms fade, so the panel is still ordered in when the pointer returns.
    f.advance(60ms);
    f.enter(f.firstView, "Full screen");
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::shown);
    EXPECT_EQ(f.panel->alpha, 1);
    f.advance(200ms);  // the abandoned fade never tears down
    EXPECT_TRUE(f.panel->orderedIn);
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::shown);
}

TEST(TooltipProviderTest, TwoQuickRequestsShowOnlyTheSecondAfterItsOwnDelay) {
    TooltipFixture f;
    f.enter(f.firstView, "first");
    f.advance(300ms);
    f.enter(f.secondView, "second");
    // Now 600 ms after the first request, whose own deadline was 400, but only 300 ms after the
    // second, which is due at 700.
    f.advance(300ms);
    EXPECT_FALSE(f.panel->orderedIn);
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::presenting);
    f.advance(100ms);
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::shown);
    EXPECT_EQ(f.panel->content, "second");
}

TEST(TooltipProviderTest, AClickHidesAVisibleTooltipOrCancelsAPendingOne) {
    TooltipFixture f;
    f.shownFirst();
    f.panel->click();
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::shown);  // a main-thread job does it
    f.main->runUntilIdle();
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::dismissing);
    f.advance(120ms);
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::hidden);

    f.enter(f.secondView, "pending");
    f.panel->click();
    f.main->runUntilIdle();
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::hidden);
    // The cancelled delay would have ended in this time.
    f.advance(1s);
    EXPECT_FALSE(f.panel->orderedIn);
}

TEST(TooltipProviderTest, AnAnchorGoneDuringTheDelayShowsNothing) {
    for (const bool destroyed : {true, false}) {
        TooltipFixture f;
        f.enter(f.firstView, "Full screen");
        if (destroyed) {
            // The view model does not keep the anchor alive, so this destroys it while the request
            // is pending.
            f.first.reset();
        } else {
            f.first->inWindow = false;  // removed from its window, still alive
        }
        // The anchor is checked again when the delay ends; having been in place at the request is
        // not enough.
        f.advance(400ms);
        EXPECT_EQ(f.phase(), TooltipFixture::Phase::hidden) << destroyed;
        EXPECT_FALSE(f.panel->orderedIn) << destroyed;
        EXPECT_EQ(f.panel->monitorsAlive, 0) << destroyed;
    }
}

TEST(TooltipProviderTest, OnlyTheCurrentIdHidesAndAViewOutsideAWindowAsksNothing) {
    TooltipFixture f;
    // Its anchor is never set, so the request is dropped before it reaches the provider and no id
    // is given out.
    TooltipModifierViewModel unplaced{f.provider};
    unplaced.pointerEntered("never", E::bottom, A::leading, {}, kTooltipDefaultDelay);
    EXPECT_FALSE(unplaced.requestId);
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::hidden);

    f.shownFirst();
    // An id that is not the current one is ignored, so a late leave from an old view cannot hide a
    // newer tooltip.
    f.provider->hide(*f.firstView.requestId + 100);
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::shown);
    f.provider->dismiss();
    f.provider->dismiss();  // during the fade: nothing more
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::dismissing);
    f.advance(120ms);
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::hidden);
}

TEST(TooltipProviderTest, ARequestForAVanishedAnchorDuringAFadeStillEndsTheFade) {
    TooltipFixture f;
    f.shownFirst();
    f.firstView.hide();
    std::weak_ptr<TooltipAnchor> gone = f.second;
    f.second.reset();
    // The request cannot be shown, yet it has already taken the place of the running fade. The
    // panel must be torn down at once, and the clock is not moved here.
    f.provider->show(gone, "gone");
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::hidden);
    EXPECT_FALSE(f.panel->attached);
    EXPECT_EQ(f.panel->monitorsAlive, 0);
}

TEST(TooltipProviderTest, AViewModelReleasedWhileItsTooltipShowsFadesItOut) {
    TooltipFixture f;
    // On the heap so that the test can end its life early. The anchor stays alive, so the fade
    // comes from the view model's end alone.
    auto view = std::make_unique<TooltipModifierViewModel>(f.provider);
    view->anchor = f.first;
    f.enter(*view, "mine");
    f.advance(400ms);
    view.reset();
    EXPECT_EQ(f.phase(), TooltipFixture::Phase::dismissing);
}

// --- Cursor hints -----------------------------------------------------------

TEST(CursorHintStackTest, TheLatestHintShowsAndTheOneBelowReturns) {
    // One entry for each refresh, with nullopt for no hint, so superfluous refreshes would show up
    // too.
    std::vector<std::optional<std::string>> shown;
    CursorHintStack stack([&](const std::optional<std::string>& text) { shown.push_back(text); });
    // The view models refer to the stack, so it is declared before them and outlives them.
    CursorHintViewModel outer(stack), inner(stack);
    outer.viewShown("Drag to select");
    outer.hoverChanged(true);
    inner.viewShown("Release to capture");
    inner.hoverChanged(true);
    EXPECT_EQ(stack.shownText(), "Release to capture");
    // Leaving removes the top hint, and the one below returns without a new push.
    inner.hoverChanged(false);
    EXPECT_EQ(stack.shownText(), "Drag to select");
    outer.textChanged("Drag again");
    EXPECT_EQ(stack.shownText(), "Drag again");
    outer.textChanged(std::nullopt);  // a hovered view whose text goes loses its hint
    EXPECT_EQ(stack.shownText(), std::nullopt);
    const std::vector<std::optional<std::string>> expected = {"Drag to select", "Release to capture", "Drag to select",
                                                              "Drag again", std::nullopt};
    EXPECT_EQ(shown, expected);
}

TEST(CursorHintStackTest, OnlyChangesThatShowRefresh) {
    int refreshes = 0;
    CursorHintStack stack([&](const std::optional<std::string>&) { ++refreshes; });
    const auto lower = stack.push("lower");
    const auto upper = stack.push("upper");
    EXPECT_EQ(refreshes, 2);
    stack.update(lower, "lower, changed");  // not the last: stored, not shown
    EXPECT_EQ(refreshes, 2);
    // The lower text changed although nothing was refreshed; it comes into view when the upper
    // hint is removed.
    EXPECT_EQ(stack.stack().front().text, "lower, changed");
    // Any id other than the two handed out would do; the call must neither fail nor refresh.
    stack.remove(upper + 50);  // not in the stack
    EXPECT_EQ(refreshes, 2);
    stack.update(upper + 50, "nothing");
    EXPECT_EQ(refreshes, 2);
    stack.remove(upper);
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(stack.shownText(), "lower, changed");
}

TEST(CursorHintStackTest, AViewRemovedWhileHoveredTakesItsHintAtOnce) {
    CursorHintStack stack;
    CursorHintViewModel below(stack), view(stack);
    below.viewShown("below");
    below.hoverChanged(true);
    view.viewShown("above");
    view.hoverChanged(true);
    view.viewRemoved();
    // Removal drops the hint but leaves the hover flag alone, so the two can differ.
    EXPECT_TRUE(view.hovered);
    EXPECT_FALSE(view.requestId);
    EXPECT_EQ(stack.shownText(), "below");
    CursorHintViewModel silent(stack);
    silent.hoverChanged(true);  // no text: no hint
    // The one entry is that of the view below; the silent view has added none.
    EXPECT_EQ(stack.stack().size(), 1u);
}

}  // namespace
}  // namespace lumora::uicomponents
