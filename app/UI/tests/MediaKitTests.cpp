/*
 * Checks the window-free models behind the media controls: a timed error flash, the state of a
 * toggle button, and the place of picture-in-picture content while it is laid out and dragged. The
 * flash runs on a test clock and a manual executor, so delayed work happens only after the clock
 * is advanced and the executor is then drained. The layouts keep their corner in user defaults
 * under a key made from their identifier; ending a drag writes it, and another layout with the
 * same identifier reads it back. Most expectations sit in tables whose numbers can be worked out
 * by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "UI/Kit/ErrorShake.h"
#include "UI/Kit/MediaButtonState.h"
#include "UI/Kit/PictureInPicture.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using concurrencykit::ManualExecutor;
using concurrencykit::TestClock;

// --- Error shake ------------------------------------------------------------

struct ShakeStep {
    std::chrono::milliseconds at;          // when the value is set, from the start
    std::optional<std::string> value;
};

// The test matches times by equality while it walks in 10 ms steps. Steps and flashes must
// therefore be sorted, be multiples of 10 ms and lie between 0 and 1500 ms.
struct ShakeCase {
    const char* name;
    std::optional<std::string> initial;
    std::vector<ShakeStep> steps;
    // The token counts triggers, so this is the number of updates in the case that brought a new,
    // non-empty message.
    std::uint64_t tokenAfter;
    // The flash at each probe time.
    std::vector<std::pair<std::chrono::milliseconds, bool>> flashes;
};

class ErrorShakeTable : public ::testing::TestWithParam<ShakeCase> {};

TEST_P(ErrorShakeTable, TriggersAndFlashes) {
    const ShakeCase& c = GetParam();
    auto main = std::make_shared<ManualExecutor>("main");
    auto clock = std::make_shared<TestClock>();
    int changes = 0;
    ErrorShake shake(c.initial, [&] { ++changes; }, {main, clock});

    // Walk the timeline in 10 ms steps, setting values and probing as it goes.
    std::size_t nextStep = 0;
    std::size_t nextProbe = 0;
    // Each pass sets the values due now, runs the executor, probes, and only then moves the clock.
    // A probe at time t therefore sees everything due up to and including t: the pass at 470 ms
    // still finds the flash on, then advances to 480 and runs the reset, so the probe at 480 finds
    // it off.
    for (auto now = 0ms; now <= 1500ms; now += 10ms) {
        while (nextStep < c.steps.size() && c.steps[nextStep].at == now) shake.update(c.steps[nextStep++].value);
        main->runUntilIdle();
        while (nextProbe < c.flashes.size() && c.flashes[nextProbe].first == now) {
            EXPECT_EQ(shake.isFlashing(), c.flashes[nextProbe].second) << "at " << now.count() << " ms";
            ++nextProbe;
        }
        clock->advance(10ms);
        main->runUntilIdle();
    }
    // A step whose time was never met would leave this index short of the end.
    EXPECT_EQ(nextStep, c.steps.size());
    EXPECT_EQ(shake.shakeToken(), c.tokenAfter);
    // The walk ends long after the latest reset in the table, which is due at 600 + 480 = 1080 ms,
    // so no case may still be flashing.
    EXPECT_FALSE(shake.isFlashing());
    // The callback must have been called if there was a trigger and must stay silent if there was
    // none. How many calls a trigger makes is left open.
    EXPECT_EQ(changes == 0, c.tokenAfter == 0);
}

// A flash lasts 480 ms from the trigger that started it, so "b" set at 600 ms ends at 1080 ms. The
// function at the end turns each case name into a test name, so names must be unique and made of
// characters that GoogleTest accepts, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorShakeTable,
    ::testing::Values(
        ShakeCase{"FirstValueIsNotATrigger", "camera busy", {}, 0, {{0ms, false}}},
        ShakeCase{"SameValueAgainIsNotATrigger", "camera busy", {{0ms, "camera busy"}}, 0, {{0ms, false}}},
        ShakeCase{"EmptyIsNotATrigger", std::nullopt, {{0ms, std::nullopt}}, 0, {{0ms, false}}},
        ShakeCase{"NewValueFlashesFor480ms", std::nullopt, {{0ms, "denied"}}, 1, {{0ms, true}, {470ms, true}, {480ms, false}}},
        ShakeCase{"ADifferentValueTriggersAgain", std::nullopt, {{0ms, "a"}, {600ms, "b"}}, 2,
                  {{500ms, false}, {600ms, true}, {1080ms, false}}},
        ShakeCase{"EmptyingDoesNotEndAFlash", std::nullopt, {{0ms, "a"}, {100ms, std::nullopt}}, 1,
                  {{100ms, true}, {470ms, true}, {480ms, false}}},
        // The second trigger wiggles, but the first reset ends the flash and the
        // second finds nothing to clear.
        ShakeCase{"TwoTriggers300msApart", std::nullopt, {{0ms, "a"}, {300ms, "b"}}, 2,
                  {{300ms, true}, {470ms, true}, {480ms, false}, {780ms, false}}},
        // The same message after an empty value is a change again.
        ShakeCase{"ReturningToAMessageTriggers", "a", {{0ms, std::nullopt}, {100ms, "a"}}, 1,
                  {{0ms, false}, {100ms, true}, {580ms, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The shake is destroyed at the end of the inner block while its reset is still waiting on the
// clock. Advancing by a second makes the reset due, and the expected 1 shows that it still arrives
// as one job, which must then leave the destroyed object alone.
TEST(ErrorShakeTest, AResetAfterTheShakeIsGoneDoesNothing) {
    auto main = std::make_shared<ManualExecutor>("main");
    auto clock = std::make_shared<TestClock>();
    {
        // The change callback may be empty: the update below triggers with nobody to tell.
        ErrorShake shake(std::nullopt, {}, {main, clock});
        shake.update("gone soon");
    }
    clock->advance(1s);
    EXPECT_EQ(main->runUntilIdle(), 1u);
}

// --- Media toggle -----------------------------------------------------------

TEST(MediaButtonStateTest, EqualityQueriesAndColours) {
    struct Row {
        MediaButtonState state;
        bool active, preparing;
        MediaSymbolColor colour;
        std::optional<std::string> message;
    };
    // A failure with an empty message is still a failure: it keeps the error colour and returns ""
    // rather than no message.
    const std::vector<Row> rows = {
        {MediaButtonState::inactive(), false, false, MediaSymbolColor::inactive, std::nullopt},
        {MediaButtonState::preparing(), false, true, MediaSymbolColor::inactive, std::nullopt},
        {MediaButtonState::active(), true, false, MediaSymbolColor::active, std::nullopt},
        {MediaButtonState::failed("no camera"), false, false, MediaSymbolColor::error, "no camera"},
        {MediaButtonState::failed(""), false, false, MediaSymbolColor::error, ""},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.state.isActive(), r.active);
        EXPECT_EQ(r.state.isPreparing(), r.preparing);
        EXPECT_EQ(mediaSymbolColor(r.state.kind()), r.colour);
        EXPECT_EQ(r.state.failureMessage(), r.message);
        // Compares each state with all the others, so the rows must stay pairwise different. The
        // two failures differ by their message alone.
        for (std::size_t j = 0; j < rows.size(); ++j) EXPECT_EQ(r.state == rows[j].state, i == j) << j;
    }
    EXPECT_NE(MediaButtonState::failed("a"), MediaButtonState::failed("b"));
}

// One model is carried through all the steps, so each expectation depends on the step before it
// and the order of the rows matters.
TEST(MediaToggleModelTest, FeedbackOnEveryUnequalChangeAndDisabledWhileStarting) {
    struct Step {
        MediaButtonState next;
        bool feedback, enabled, tinted, pulses;
    };
    // Feedback is what setState returns, true when the new state differs from the held one. The
    // first row gives false because the model starts out inactive. Going from "lost" to "denied"
    // counts as a change although both are failures.
    const std::vector<Step> steps = {
        {MediaButtonState::inactive(), false, true, false, false},
        {MediaButtonState::preparing(), true, false, false, true},
        {MediaButtonState::active(), true, true, true, false},
        {MediaButtonState::active(), false, true, true, false},
        {MediaButtonState::failed("lost"), true, true, false, false},
        {MediaButtonState::failed("lost"), false, true, false, false},
        {MediaButtonState::failed("denied"), true, true, false, false},
        {MediaButtonState::inactive(), true, true, false, false},
    };
    MediaToggleModel model;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.setState(steps[i].next), steps[i].feedback);
        EXPECT_EQ(model.isEnabled(), steps[i].enabled);
        EXPECT_EQ(model.isTinted(), steps[i].tinted);
        EXPECT_EQ(model.pulses(), steps[i].pulses);
    }
}

// --- Picture in picture -----------------------------------------------------

TEST(PictureInPictureTest, FittedSizeAndAnchors) {
    struct Row {
        PipSize ideal;
        double fraction;
        PipSize space;
        PipSize fitted;
    };
    // The width is the fraction of the space and the height follows in proportion: 800 * 0.25 =
    // 200, which is 0.625 of 320, and 180 * 0.625 = 112.5. In the second row 800 * 0.5 = 400
    // exceeds the ideal 100, so the ideal size stays. A zero or negative side in the space or the
    // ideal also returns the ideal unchanged.
    const std::vector<Row> rows = {
        {{320, 180}, 0.25, {800, 600}, {200, 112.5}},
        {{100, 50}, 0.5, {800, 600}, {100, 50}},        // never enlarged
        {{320, 180}, 0.25, {0, 0}, {320, 180}},         // before the first layout
        {{320, 180}, 0.25, {-10, 600}, {320, 180}},
        {{0, 180}, 0.25, {800, 600}, {0, 180}},
        {{320, -1}, 0.25, {800, 600}, {320, -1}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(pictureInPictureFittedSize(r.ideal, r.fraction, r.space), r.fitted)
            << r.ideal.width << "x" << r.ideal.height << " in " << r.space.width << "x" << r.space.height;
    }

    // An anchor is the centre of the content when it touches the corner, half its size from both
    // edges: 200 / 2 = 100 and 112.5 / 2 = 56.25 on the near sides, 800 - 100 = 700 and 600 -
    // 56.25 = 543.75 on the far ones. With the last argument false the corner is ignored and the
    // middle of the space is used.
    const PipSize space{800, 600};
    const PipSize fitted{200, 112.5};
    struct AnchorRow {
        PictureInPictureCorner corner;
        PipPoint anchor;
    };
    for (const AnchorRow& a : std::vector<AnchorRow>{{PictureInPictureCorner::topLeading, {100, 56.25}},
                                                     {PictureInPictureCorner::topTrailing, {700, 56.25}},
                                                     {PictureInPictureCorner::bottomLeading, {100, 543.75}},
                                                     {PictureInPictureCorner::bottomTrailing, {700, 543.75}}}) {
        EXPECT_EQ(pictureInPictureAnchor(a.corner, fitted, space, true), a.anchor);
        EXPECT_EQ(pictureInPictureAnchor(a.corner, fitted, space, false), (PipPoint{400, 300}));
    }
}

// The midlines of this space are x = 400 and y = 300. A point exactly on one belongs to the
// trailing or bottom side, and a point outside the space still gets the corner of its side.
TEST(PictureInPictureTest, MidlinesAreStrict) {
    const PipSize space{800, 600};
    struct Row {
        PipPoint p;
        PictureInPictureCorner corner;
    };
    for (const Row& r : std::vector<Row>{{{399.9, 299.9}, PictureInPictureCorner::topLeading},
                                         {{400, 299.9}, PictureInPictureCorner::topTrailing},
                                         {{399.9, 300}, PictureInPictureCorner::bottomLeading},
                                         {{400, 300}, PictureInPictureCorner::bottomTrailing},
                                         {{-50, 900}, PictureInPictureCorner::bottomLeading}}) {
        EXPECT_EQ(pictureInPictureCornerFor(r.p, space), r.corner) << r.p.x << "," << r.p.y;
    }
}

TEST(PictureInPictureTest, StoredCornerAndItsBadForms) {
    struct Row {
        const char* name;
        std::optional<platform::DefaultsValue> stored;
        PictureInPictureCorner corner;
    };
    // Only an integer from 0 to 3 names a corner. Other types are not converted, so the text "2",
    // the double 2.0 and true all fall back to top trailing, just like a missing value or one out
    // of range.
    const std::vector<Row> rows = {
        {"never stored", std::nullopt, PictureInPictureCorner::topTrailing},
        {"0", platform::DefaultsValue(0), PictureInPictureCorner::topLeading},
        {"3", platform::DefaultsValue(3), PictureInPictureCorner::bottomTrailing},
        {"4", platform::DefaultsValue(4), PictureInPictureCorner::topTrailing},
        {"-1", platform::DefaultsValue(-1), PictureInPictureCorner::topTrailing},
        {"text", platform::DefaultsValue("2"), PictureInPictureCorner::topTrailing},
        {"double", platform::DefaultsValue(2.0), PictureInPictureCorner::topTrailing},
        {"bool", platform::DefaultsValue(true), PictureInPictureCorner::topTrailing},
    };
    for (const Row& r : rows) {
        auto defaults = platform::makeInMemoryUserDefaults();
        if (r.stored) defaults->set("pip.corner.camera", *r.stored);
        PictureInPictureLayout layout(defaults, "camera", {320, 180}, 0.25, true);
        EXPECT_EQ(layout.key(), "pip.corner.camera");
        EXPECT_EQ(layout.corner(), r.corner) << r.name;
        // A bad value stays as it is until a drag writes a corner.
        EXPECT_EQ(defaults->object("pip.corner.camera"), r.stored) << r.name;
    }
}

TEST(PictureInPictureTest, WorkedExampleAndASharedIdentifier) {
    auto defaults = platform::makeInMemoryUserDefaults({{"pip.corner.composer", 3}});
    PictureInPictureLayout layout(defaults, "composer", {320, 180}, 0.25, true);
    PictureInPictureLayout other(defaults, "composer", {320, 180}, 0.25, true);
    EXPECT_EQ(layout.fittedSize({800, 600}), (PipSize{200, 112.5}));
    EXPECT_EQ(layout.centre({800, 600}), (PipPoint{700, 543.75}));
    // The offset of a running drag is added to the anchor: 700 - 5 = 695 and 543.75 + 7 = 550.75.
    // Nothing is stored until the drag ends.
    EXPECT_EQ(layout.centre({800, 600}, {-5, 7}), (PipPoint{695, 550.75}));

    // From (700, 543.75) the predicted end is x = 100, left of the midline, so the corner becomes
    // bottom leading. The first layout sees it through the shared key, but the leftover drag
    // offset belongs to the layout that was dragged, so this one sits exactly on its new anchor.
    other.endDrag({800, 600}, {-500, 0}, {-600, 0});
    EXPECT_EQ(layout.corner(), PictureInPictureCorner::bottomLeading);
    EXPECT_EQ(layout.centre({800, 600}), (PipPoint{100, 543.75}));
}

TEST(PictureInPictureTest, EndOfADrag) {
    const PipSize space{800, 600};
    struct Row {
        const char* name;
        PipPoint translation, predicted;
        PictureInPictureCorner corner;
        PipPoint offset;  // keeps the content at its release point
    };
    // From top trailing, anchor (700, 56.25).
    const std::vector<Row> rows = {
        // Released on the near side, but the fling carries it across.
        {"fling crosses the midline", {-250, 0}, {-400, 0}, PictureInPictureCorner::topLeading, {350, 0}},
        {"slow drag stays", {-250, 0}, {-260, 0}, PictureInPictureCorner::topTrailing, {-250, 0}},
        {"exactly on the vertical midline", {-300, 0}, {-300, 0}, PictureInPictureCorner::topTrailing, {-300, 0}},
        {"exactly on the horizontal midline", {0, 243.75}, {0, 243.75}, PictureInPictureCorner::bottomTrailing,
         {0, -243.75}},
        {"down and left", {-400, 400}, {-600, 600}, PictureInPictureCorner::bottomLeading, {200, -87.5}},
    };
    for (const Row& r : rows) {
        // Fresh defaults for each row, so that every drag starts from top trailing and not from
        // the corner the previous row stored.
        auto defaults = platform::makeInMemoryUserDefaults();
        PictureInPictureLayout layout(defaults, "cam", {320, 180}, 0.25, true);
        EXPECT_EQ(layout.endDrag(space, r.translation, r.predicted), r.corner) << r.name;
        EXPECT_EQ(layout.dragOffset(), r.offset) << r.name;
        // The same place on screen as at the release, then the glide to the corner.
        EXPECT_EQ(layout.centre(space), (PipPoint{700 + r.translation.x, 56.25 + r.translation.y})) << r.name;
        // Written even when it is the corner it had.
        EXPECT_EQ(defaults->object("pip.corner.cam"), platform::DefaultsValue(static_cast<std::int64_t>(r.corner)))
            << r.name;
    }
}

// Without dragging the stored corner has no effect on the centre. An empty space has its middle at
// (0, 0), while the fitted size keeps the ideal.
TEST(PictureInPictureTest, CentredWithoutDragging) {
    auto defaults = platform::makeInMemoryUserDefaults({{"pip.corner.x", 2}});
    PictureInPictureLayout layout(defaults, "x", {320, 180}, 0.25, false);
    EXPECT_EQ(layout.centre({800, 600}), (PipPoint{400, 300}));
    EXPECT_EQ(layout.centre({0, 0}), (PipPoint{0, 0}));
    EXPECT_EQ(layout.fittedSize({0, 0}), (PipSize{320, 180}));
}

TEST(FlingEstimatorTest, CarriesTheLastTenthOfASecondForHalfASecond) {
    using T = FlingEstimator::Clock::time_point;
    FlingEstimator fling;
    EXPECT_EQ(fling.predictedEndTranslation(), (PipPoint{0, 0}));
    // One sample has no duration and so no speed; the prediction is the translation itself.
    fling.add(T{} + 0ms, {0, 0});
    EXPECT_EQ(fling.predictedEndTranslation(), (PipPoint{0, 0}));
    // An early slow stretch falls out of the window.
    fling.add(T{} + 400ms, {10, 0});
    fling.add(T{} + 450ms, {20, 5});
    // The window reaches back from the newest sample to 400 ms and includes that one, so the
    // motion is (40 - 10, 10 - 0) in 0.1 s. The prediction is 40 + 300 * 0.5 = 190 and 10 + 100 *
    // 0.5 = 60.
    fling.add(T{} + 500ms, {40, 10});
    // 30 px and 10 px in 0.1 s: 300 and 100 px/s, carried 0.5 s.
    EXPECT_EQ(fling.predictedEndTranslation(), (PipPoint{190, 60}));
    // Now the window starts at 800 ms and holds this sample alone, so the earlier speed is
    // forgotten and nothing is carried on.
    fling.add(T{} + 900ms, {40, 10});  // held still, then released
    EXPECT_EQ(fling.predictedEndTranslation(), (PipPoint{40, 10}));
}

}  // namespace
}  // namespace lumora::ui
