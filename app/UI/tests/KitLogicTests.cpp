/*
 * Tests the parts of the UI kit that work without a widget: typing detection, loader geometry,
 * toast timing, delayed tasks, settings links and string keys. The timed objects get a manual
 * executor and a test clock, so a deadline is checked one millisecond before it and exactly on it,
 * with no real waiting. They report through callbacks that append to a list, and the tests compare
 * that list to prove order and silence as well as the final state. The loader functions are pure
 * and are checked by number.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "UI/Kit/DelayedTask.h"
#include "UI/Kit/LoaderArcs.h"
#include "UI/Kit/SystemSettingRouter.h"
#include "UI/Kit/ToastSchedule.h"
#include "UI/Kit/TypingDetector.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
using concurrencykit::ManualExecutor;
using concurrencykit::TestClock;

// A main thread and a clock that move only when the test says.
struct TimedFixture {
    // Shared pointers, because the same executor and clock are handed to the object under test and
    // kept here to drive it.
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();

    void settle() { main->runUntilIdle(); }
    // The first settle lets queued work start its waits at the current time; otherwise they would
    // be counted from after the jump. The second runs what the jump woke, and a wait begun there
    // counts from the new time.
    void advance(concurrencykit::Clock::Duration by) {
        settle();
        clock->advance(by);
        settle();
    }
};

// --- Typing detection -------------------------------------------------------

struct Type { std::string text; bool focused = true; };
struct Focus { bool focused; };
struct Wait { concurrencykit::Clock::Duration duration; };
struct Leave {};
using TypingStep = std::variant<Type, Focus, Wait, Leave>;

struct TypingCase {
    // Also becomes the end of the generated test's name, so it must be unique and made of letters
    // and digits.
    const char* name;
    std::vector<TypingStep> steps;
    std::vector<bool> reports;
};

class TypingDetectorTable : public ::testing::TestWithParam<TypingCase> {};

// Replays a case's steps against a detector with a two-second idle limit and compares the whole
// list of reports, so an extra or repeated report fails as surely as a lacking one.
TEST_P(TypingDetectorTable, ReportsEdges) {
    TimedFixture time;
    std::vector<bool> reports;
    TypingDetector detector(2s, [&](bool typing) { reports.push_back(typing); }, {time.main, time.clock});
    detector.appear();
    time.settle();
    for (const TypingStep& step : GetParam().steps) {
        // A step holds exactly one alternative, so just one of these four branches acts on it.
        if (const auto* type = std::get_if<Type>(&step)) detector.textChanged(type->text, type->focused);
        if (const auto* focus = std::get_if<Focus>(&step)) detector.focusChanged(focus->focused);
        if (const auto* wait = std::get_if<Wait>(&step)) time.advance(wait->duration);
        if (std::holds_alternative<Leave>(step)) detector.disappear();
        // Lets a countdown begun by this step register before the next step moves the clock.
        time.settle();
    }
    time.advance(0s);
    EXPECT_EQ(reports, GetParam().reports);
}

// In the second case "hey" arrives at 1.5 s and restarts the countdown, so nothing is reported at
// 3.499 s, false comes at 3.5 s, and ten more seconds add nothing. In the unfocused case the
// focused "a" comes at 3 s and the unfocused "ab" at 4 s leaves the deadline at 5 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypingDetectorTable,
    ::testing::Values(
        TypingCase{"OneCharacterThenIdle", {Type{"h"}, Wait{1999ms}}, {true}},
        TypingCase{"IdleTwoSecondsAfterTheLastCharacter",
                   {Type{"h"}, Type{"he"}, Wait{1500ms}, Type{"hey"}, Wait{1999ms}, Wait{1ms}, Wait{10s}},
                   {true, false}},
        TypingCase{"DeletingTheLastCharacterStopsAtOnceAndTypingAgainStarts",
                   {Type{"h"}, Type{""}, Type{"x"}}, {true, false, true}},
        TypingCase{"UnfocusedChangesReportNothingNorRestartTheCountdown",
                   {Type{"a", false}, Wait{3s}, Type{"a"}, Wait{1s}, Type{"ab", false}, Wait{1s}}, {true, false}},
        TypingCase{"LosingFocusStopsAndRegainingReportsNothing",
                   {Type{"a"}, Focus{false}, Focus{true}, Wait{3s}, Type{"ab"}}, {true, false, true}},
        TypingCase{"LeavingTheScreenStops", {Type{"a"}, Leave{}, Wait{3s}}, {true, false}},
        TypingCase{"AReplacementOfTheSameLengthRestartsTheCountdown",
                   {Type{"ab"}, Wait{1500ms}, Type{"ac"}, Wait{1500ms}, Wait{500ms}}, {true, false}},
        TypingCase{"EmptyingAnIdleFieldReportsNothing", {Type{""}, Focus{false}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TypingDetectorTest, ASupersededCountdownStaysSilent) {
    TimedFixture time;
    std::vector<bool> reports;
    TypingDetector detector(2s, [&](bool typing) { reports.push_back(typing); }, {time.main, time.clock});
    detector.appear();
    detector.textChanged("a", true);
    time.advance(1900ms);
    detector.textChanged("ab", true);
    time.advance(200ms);  // past the first task's deadline
    EXPECT_EQ(reports, std::vector<bool>{true});
    // Counts the text changes that began a countdown, not the reports: two changes, though only
    // one report so far.
    EXPECT_EQ(detector.burstID(), 2u);
    time.advance(1800ms);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

// --- Loader arcs ------------------------------------------------------------

TEST(LoaderArcsTest, PhasesOfTheCycle) {
    // Phase 0: one dot at 12 o'clock.
    const LoaderArcs start = loaderArcs(0);
    // Asserted, since the optional is dereferenced below.
    ASSERT_TRUE(start.first);
    EXPECT_FALSE(start.second);
    EXPECT_NEAR(start.first->end - start.first->start, 0, 1e-300);
    // The dot is not an empty span: start stays strictly below end although they differ by at most
    // 1e-300. Doubles can be that close and still distinct only very near zero, so the values
    // cannot be moved along the outline without losing this.
    EXPECT_LT(start.first->start, start.first->end);
    EXPECT_DOUBLE_EQ(start.first->rotationDegrees, -90);

    // A quarter: the first arc alone, head out, tail on its way.
    const LoaderArcs quarter = loaderArcs(0.25);
    ASSERT_TRUE(quarter.first);
    EXPECT_FALSE(quarter.second);
    EXPECT_GT(quarter.first->end, quarter.first->start + 0.3);
    EXPECT_GT(quarter.first->start, 0);

    // Just before the end: the second arc alone, shrunk to nothing at 12 o'clock.
    const LoaderArcs last = loaderArcs(1 - 1e-9);
    EXPECT_FALSE(last.first);
    ASSERT_TRUE(last.second);
    EXPECT_NEAR(last.second->end - last.second->start, 0, 1e-9);
    EXPECT_NEAR(last.second->end, 1, 1e-9);
    // 270 is -90 plus a full turn, so the cycle ends pointing where it began and the loop has no
    // visible jump.
    EXPECT_NEAR(last.second->rotationDegrees, 270, 1e-6);  // the outline's 0 turned to the top

    // From 39/79 to 40/79 both arcs show.
    const LoaderArcs overlap = loaderArcs(39.5 / 79);
    // 39.5 / 79 is 0.5, the middle of the overlap from about 0.4937 to 0.5063. The second arc has
    // 1 - 39/79 = 40/79 of the cycle left, the same span that the first one gets.
    EXPECT_TRUE(overlap.first);
    EXPECT_TRUE(overlap.second);
    // A single arc exists only from 0 to 40/79; just outside either end the result is empty, not
    // clamped.
    EXPECT_FALSE(loaderArc(-1e-9));
    EXPECT_FALSE(loaderArc(40.0 / 79 + 1e-9));
}

TEST(LoaderArcsTest, PhaseCountsFrom2001AndDurationOnlyChangesSpeed) {
    // The Unix time of 1 January 2001, 00:00 UTC.
    const auto reference = std::chrono::system_clock::time_point(std::chrono::seconds(978'307'200));
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(reference), 0);
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(reference + 90s), 90);
    // A thousand whole cycles drop out and 0.78125 / 3.125 leaves 0.25. The next line doubles both
    // the duration and the time and lands on the same phase.
    EXPECT_NEAR(loaderPhase(3.125 * 1000 + 0.78125, 3.125), 0.25, 1e-9);
    EXPECT_NEAR(loaderPhase(6.25 * 1000 + 1.5625, 6.25), 0.25, 1e-9);
    // A time before the reference date wraps upwards: -0.25 becomes 0.75, so the phase is not
    // negative.
    EXPECT_DOUBLE_EQ(loaderPhase(-0.78125, 3.125), 0.75);
    // NaN time and a zero duration both fall back to phase 0 instead of passing NaN on to the
    // drawing.
    EXPECT_DOUBLE_EQ(loaderPhase(std::nan(""), 3.125), 0);
    EXPECT_DOUBLE_EQ(loaderPhase(1, 0), 0);
}

TEST(LoaderArcsTest, FrameIsTheCentredSquareOfTheSmallerSide) {
    // The smaller side is 18, so the stroke is 18 * 0.125 = 2.25 and the square is centred at x =
    // (40 - 18) / 2 = 11, with y = 0.
    const LoaderFrame frame = loaderFrame(40, 18, 0.125);
    EXPECT_DOUBLE_EQ(frame.side, 18);
    EXPECT_DOUBLE_EQ(frame.strokeWidth, 2.25);
    EXPECT_DOUBLE_EQ(frame.x, 11);
    EXPECT_DOUBLE_EQ(frame.y, 0);
}

// --- Toast ------------------------------------------------------------------

struct ToastProbe {
    // Declaration order matters: `toast` is built last from the clock, the message and the event
    // list, and must be destroyed before them.
    TimedFixture time;
    std::optional<std::string> message;
    std::vector<std::string> events;
    // The binding lets the schedule clear `message` itself when a toast ends. The callbacks log
    // text changes and visibility changes, and a change without a curve is logged as "at once".
    ToastSchedule toast{uicomponents::Binding<ToastSchedule::Message>::over(message),
                        {[this](const ToastSchedule::Message& text) { events.push_back(text ? "text " + *text : "removed"); },
                         [this](bool visible, const std::optional<uicomponents::Curve>& curve) {
                             events.push_back(std::string(visible ? "show" : "hide") + (curve ? "" : " at once"));
                         }},
                        {time.main, time.clock}};

    // Plays the owner's part: writes the bound value, then tells the schedule, as the schedule is
    // told of outside changes through messageChanged().
    void owner(std::optional<std::string> next) {
        message = std::move(next);
        toast.messageChanged();
        time.settle();
    }
};

TEST(ToastScheduleTest, ShowsFadesAndClearsOnTime) {
    ToastProbe probe;
    probe.owner("Saved");
    EXPECT_TRUE(probe.toast.isVisible());
    probe.time.advance(1999ms);
    EXPECT_TRUE(probe.toast.isVisible());
    probe.time.advance(1ms);
    EXPECT_FALSE(probe.toast.isVisible());
    // Hiding and clearing are separate steps: the text stays through the 0.3 s fade and the
    // message is cleared at 2.3 s.
    EXPECT_EQ(probe.message, "Saved");
    probe.time.advance(299ms);
    EXPECT_EQ(probe.message, "Saved");
    probe.time.advance(1ms);
    EXPECT_EQ(probe.message, std::nullopt);
    EXPECT_EQ(probe.events, (std::vector<std::string>{"hide at once", "text Saved", "show", "hide", "removed"}));
}

// New text at 1 s replaces the old in place: the generation stays 1 and the toast still hides at 2
// s, counted from "One". The event list shows no second "show".
TEST(ToastScheduleTest, AReplacedTextKeepsTheFirstTiming) {
    ToastProbe probe;
    probe.owner("One");
    probe.time.advance(1s);
    probe.owner("Two");
    probe.owner("Two");  // the same text again changes nothing
    EXPECT_EQ(probe.toast.generation(), 1u);
    probe.time.advance(1s);
    EXPECT_FALSE(probe.toast.isVisible());
    probe.time.advance(300ms);
    EXPECT_EQ(probe.message, std::nullopt);
    EXPECT_EQ(probe.events, (std::vector<std::string>{"hide at once", "text One", "show", "text Two", "hide", "removed"}));
}

TEST(ToastScheduleTest, AToastShownAfterAnEarlyClearStaysItsTwoSeconds) {
    ToastProbe probe;
    probe.owner("First");
    probe.time.advance(1500ms);
    probe.owner(std::nullopt);
    EXPECT_EQ(probe.toast.shownText(), std::nullopt);
    probe.owner("Second");
    EXPECT_TRUE(probe.toast.isVisible());
    // The first toast's steps would have hidden it at 2.0 s and cleared it at 2.3 s.
    probe.time.advance(800ms);
    // The clock is at 2.3 s here. "Second" began at 1.5 s, so it is due to hide at 3.5 s and to
    // clear at 3.8 s, which the next two advances reach.
    EXPECT_TRUE(probe.toast.isVisible());
    EXPECT_EQ(probe.message, "Second");
    probe.time.advance(1200ms);
    EXPECT_FALSE(probe.toast.isVisible());
    probe.time.advance(300ms);
    EXPECT_EQ(probe.message, std::nullopt);
}

TEST(ToastScheduleTest, AnEmptyStringIsStillAToastAndTheNextOneStartsTransparent) {
    ToastProbe probe;
    probe.owner("");
    EXPECT_EQ(probe.toast.shownText(), std::string());
    probe.time.advance(2s);
    probe.time.advance(300ms);
    EXPECT_EQ(probe.message, std::nullopt);
    // Drops the first toast's events. The list below then proves that a later toast is also hidden
    // at once before it is shown, so it fades in from nothing.
    probe.events.clear();
    probe.owner("Again");
    EXPECT_EQ(probe.events, (std::vector<std::string>{"hide at once", "text Again", "show"}));
}

// --- Delayed task -----------------------------------------------------------

struct DelayedProbe {
    TimedFixture time;
    std::vector<int> ran;
    // Read when the task body runs, not when the task is set up, so `ran` shows the value at the
    // moment of running.
    int current = 0;
    // Starts with identity 0 and a 1.5 s delay. A coroutine lambda keeps its captures in the
    // lambda object and not in the coroutine frame, so the callable has to live as long as a
    // running body.
    DelayedTask<int> task{0, concurrencykit::TaskPriority::medium, 1.5,
                          [this]() -> concurrencykit::Task<void> {
                              ran.push_back(current);
                              co_return;
                          },
                          {time.main, time.clock}};
};

// Identity 0 would run at 1.5 s, but identity 1 replaces it at 1 s and gets its own full delay:
// nothing at 2.499 s, one run at 2.5 s.
TEST(DelayedTaskTest, OnlyTheNewestIdentityRunsAFullDelayAfterItWasSet) {
    DelayedProbe probe;
    probe.task.appear();
    probe.time.advance(1s);
    probe.current = 1;
    probe.task.setID(1);
    probe.time.advance(1499ms);
    EXPECT_TRUE(probe.ran.empty());
    probe.time.advance(1ms);
    EXPECT_EQ(probe.ran, std::vector<int>{1});
    probe.task.setID(1);  // the same identity starts nothing
    probe.time.advance(5s);
    EXPECT_EQ(probe.ran, std::vector<int>{1});
}

TEST(DelayedTaskTest, LeavingCancelsAndAFailureEndsQuietly) {
    TimedFixture time;
    int runs = 0;
    DelayedTask<std::string> task{"a", concurrencykit::TaskPriority::medium, 1,
                                  [&]() -> concurrencykit::Task<void> {
                                      ++runs;
                                      throw std::runtime_error("refused");
                                      // Not reached, but it makes the lambda a coroutine, so the
                                      // exception belongs to the returned task instead of leaving
                                      // the call itself.
                                      co_return;
                                  },
                                  {time.main, time.clock}};
    task.appear();
    time.advance(500ms);
    task.disappear();
    time.advance(2s);
    EXPECT_EQ(runs, 0);
    // Appearing again starts a whole new delay; the half second waited before leaving does not
    // count.
    task.appear();
    time.advance(1s);
    EXPECT_EQ(runs, 1);
}

TEST(DelayedTaskTest, WholeNanosecondsAndAZeroDelayRunsAtOnce) {
    EXPECT_EQ(delayNanoseconds(0), 0u);
    EXPECT_EQ(delayNanoseconds(1.5), 1'500'000'000u);
    // Fractions of a nanosecond are cut off, not rounded: 2.9 becomes 2.
    EXPECT_EQ(delayNanoseconds(1e-9 * 2.9), 2u);
    EXPECT_EQ(delayNanoseconds(1e9), 1'000'000'000'000'000'000u);
    TimedFixture time;
    int runs = 0;
    DelayedTask<int> task{0, concurrencykit::TaskPriority::medium, 0,
                          [&]() -> concurrencykit::Task<void> {
                              ++runs;
                              co_return;
                          },
                          {time.main, time.clock}};
    task.appear();
    // Only the executor runs and the clock stays still, so a zero delay must not wait for a tick.
    time.settle();
    EXPECT_EQ(runs, 1);
}

TEST(DelayedTaskDeathTest, ABadDelayIsTheCallersFault) {
    // Negative, NaN, infinite, and too large: 18446744074 s is just over the 2^64 - 1 nanoseconds
    // that an unsigned 64-bit count can hold.
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 18446744074.0}) {
        // The call runs in a child process that is expected to die with this text on stderr, so
        // the loop goes on to the next value.
        EXPECT_DEATH(delayNanoseconds(bad), "the delay must be finite") << bad;
    }
}

// --- Settings router --------------------------------------------------------

TEST(SystemSettingRouterTest, BuildsTheTwoLinksAndOpensEachTimeAsked) {
    std::vector<std::string> opened;
    const SystemSettingRouter router([&](const std::string& link) { opened.push_back(link); });
    router.open(SystemSettingPane::microphone);
    // Asked twice on purpose: a repeated pane must open again and not be dropped as a duplicate.
    router.open(SystemSettingPane::microphone);
    router.open(SystemSettingPane::camera);
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                          "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                          "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"}));
    SystemSettingRouter().open(SystemSettingPane::microphone);  // the desktop's: nothing opens
}

}  // namespace
}  // namespace lumora::ui

#include "UI/KitStrings.h"
#include "UI/Strings.h"

namespace lumora::ui {
namespace {

TEST(KitStringsTest, EveryKeyIsInTheTable) {
    // Catches a key listed in KitStrings but absent from the table. The loop carries on after a
    // failure, so one run names each lacking key.
    for (std::string_view key : KitStrings::keys()) EXPECT_NE(stringTable().find(key), nullptr) << key;
    EXPECT_EQ(KitStrings::connectionFailedRetry().resolved(), "Retry");
}

}  // namespace
}  // namespace lumora::ui
