/*
 * Fixes the numbers and texts the diary widgets draw: tilt, sketch pose, artwork size, birthday
 * and date lines, and keyframe tracks. Time, zone and locale are passed in, so the tables can
 * demand exact results. The last test covers the registry of card rectangles, where several
 * publishers may hold a rectangle for one entry and observers hear only of changes to the one that
 * is visible.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "Foundation/ISO8601.h"
#include "DiaryViews/DiaryEntryBounds.h"
#include "DiaryViews/DiaryViewValues.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;

DiaryTime at(const char* iso) { return *platform::parseISO8601DateTime(iso); }

// The exact values tie the tilt to one hash of the id: another hash would turn existing cards to
// new angles.
TEST(DiaryViewValuesTest, TheCardTiltFollowsTheIdsHash) {
    const struct {
        const char* id;
        double tilt;
    } cases[] = {{"abc", -1.60}, {"a", 0.23}, {"", -0.42}};
    for (const auto& c : cases) EXPECT_NEAR(diaryCardTilt(c.id), c.tilt, 1e-12) << c.id;
    // Always within ±2.
    for (const char* id : {"entry-1", "x", "0b7c1e4a-6f0b-4d7e-9a35-7fb6c4a8f001"}) {
        EXPECT_LE(std::abs(diaryCardTilt(id)), 2.0) << id;
    }
}

TEST(DiaryViewValuesTest, TheLightningPoseFollowsTheClockTwelveTimesASecond) {
    const struct {
        double seconds;
        bool moving;
        int pose;
    } cases[] = {
        {1.25, true, 3},        {788918401.25, true, 3}, {1.0 / 12 + 1e-9, true, 1}, {0.49, true, 5},
        {0.5, true, 0},         {1.25, false, 0},        {-0.05, true, 0},           {-0.1, true, 5},
        {std::nan(""), true, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(diaryLightningPoseIndex(c.seconds, c.moving), c.pose) << c.seconds;
    EXPECT_EQ(diaryLightningPoses()[0].x, 0);
    EXPECT_EQ(diaryLightningPoses()[3].rotation, -0.4);
}

// The square is the offered width less 56, kept within 0 and 250; the box adds 16, the width 56
// and the height 36. So 236 gives 180, 196, 236 and 216, and 306 is where the square stops
// growing. A width that is not a number counts as no room.
TEST(DiaryViewValuesTest, TheArtworkGrowsWithTheOfferedWidthUpToItsSquare) {
    const struct {
        double offered;
        DiaryArtworkGeometry expected;
    } cases[] = {
        {236, {180, 196, 236, 216}}, {400, {250, 266, 306, 286}}, {306, {250, 266, 306, 286}},
        {20, {0, 16, 56, 36}},       {std::nan(""), {0, 16, 56, 36}},
    };
    for (const auto& c : cases) {
        const DiaryArtworkGeometry geometry = diaryArtworkGeometry(c.offered);
        EXPECT_EQ(geometry.square, c.expected.square) << c.offered;
        EXPECT_EQ(geometry.box, c.expected.box) << c.offered;
        EXPECT_EQ(geometry.width, c.expected.width) << c.offered;
        EXPECT_EQ(geometry.height, c.expected.height) << c.offered;
    }
    EXPECT_EQ(diaryArtworkPixels(1), 250);
    EXPECT_EQ(diaryArtworkPixels(2), 500);
    EXPECT_EQ(diaryArtworkPixels(std::nan("")), 250);
}

// Whole years count from midnight of the birthday in the calendar's zone and are cut towards zero:
// on 5 March 2026 at 07:00 in New York, a birth in 2030 is a few hours less than 4 years ahead,
// hence -3. A note that is not blank is trimmed and replaces the age. A date that does not exist
// or carries a time is dropped, leaving the note alone.
TEST(DiaryViewValuesTest, TheBirthdayLineCountsWholeYearsOrShowsTheNote) {
    const DiaryCalendar calendar("America/New_York", "en_US");
    using Birthday = core::AnimationCharacter::Birthday;
    const struct {
        Birthday birthday;
        const char* now;
        std::string text;
        std::optional<std::int64_t> age;
    } cases[] = {
        // Midnight of 5 March in New York is 05:00 UTC (standard time).
        {{"2001-03-05", std::nullopt}, "2025-03-05T05:00:00Z", "Mar 5 · 24 years old", 24},
        {{"2001-03-05", std::nullopt}, "2025-03-05T04:59:59Z", "Mar 5 · 23 years old", 23},
        {{"2001-03-05", std::nullopt}, "2025-03-04T12:00:00Z", "Mar 5 · 23 years old", 23},
        {{"2001-03-05", std::nullopt}, "2026-03-05T04:59:59Z", "Mar 5 · 24 years old", 24},
        {{"2030-03-05", std::nullopt}, "2026-03-05T12:00:00Z", "Mar 5 · -3 years old", -3},
        {{"2001-03-05", "  born in spring \n"}, "2025-03-05T12:00:00Z", "Mar 5, born in spring", std::nullopt},
        {{"2001/03/05", " a spring day "}, "2025-03-05T12:00:00Z", "a spring day", std::nullopt},
        {{"2001-02-30", std::nullopt}, "2025-03-05T12:00:00Z", "", std::nullopt},
        {{"2001-03-05T10:00:00Z", std::nullopt}, "2025-03-05T12:00:00Z", "", std::nullopt},
        {{std::nullopt, " \n\t "}, "2025-03-05T12:00:00Z", "", std::nullopt},
        {{std::nullopt, "%@ %lld <b>x</b>"}, "2025-03-05T12:00:00Z", "%@ %lld <b>x</b>", std::nullopt},
    };
    for (const auto& c : cases) {
        const DiaryBirthdayLine line = diaryBirthdayLine(c.birthday, calendar, at(c.now));
        EXPECT_EQ(line.text, c.text) << c.birthday.dateValue.value_or("-") << " " << c.now;
        EXPECT_EQ(line.age, c.age) << c.birthday.dateValue.value_or("-") << " " << c.now;
    }
}

// Units are cut, not rounded: 1 January 2023 is 2 years and 2 months back and reads as 2 years. A
// single day, week or month gets words such as yesterday or last week.
TEST(DiaryViewValuesTest, RelativeDatesNameTheLargestCalendarUnit) {
    const DiaryCalendar calendar("UTC", "en_US");
    const DiaryTime now = at("2025-03-05T12:00:00Z");
    const struct {
        const char* date;
        const char* text;
    } cases[] = {
        {"2025-03-05T12:00:00Z", "now"},
        {"2025-03-05T11:59:30Z", "30 seconds ago"},
        {"2025-03-05T11:15:00Z", "45 minutes ago"},
        {"2025-03-05T09:00:00Z", "3 hours ago"},
        {"2025-03-04T12:00:00Z", "yesterday"},
        {"2025-03-02T12:00:00Z", "3 days ago"},
        {"2025-02-21T12:00:00Z", "last week"},  // 12 days: one whole week
        {"2025-02-19T12:00:00Z", "2 weeks ago"},
        {"2025-01-20T12:00:00Z", "last month"},
        {"2024-11-01T12:00:00Z", "4 months ago"},
        {"2023-01-01T12:00:00Z", "2 years ago"},
        {"2025-03-07T12:00:00Z", "in 2 days"},
    };
    for (const auto& c : cases) EXPECT_EQ(diaryRelativeDate(at(c.date), now, calendar), c.text) << c.date;
    EXPECT_EQ(diaryStandardDate(at("2025-03-05T12:00:00Z"), calendar), "Mar 5, 2025");
    // The zone decides the day.
    EXPECT_EQ(diaryStandardDate(at("2025-03-05T02:00:00Z"), DiaryCalendar("America/New_York", "en_US")),
              "Mar 4, 2025");
}

// The card holds its tilt until 0.9 s, is straight at 1.1 s and is nearly back by 1.5 s. The
// comparisons at 1.0 s rely on the tilt of this id being negative, -1.60; with a positive one they
// would be reversed.
TEST(DiaryViewValuesTest, KeyframeTracksNudgeTheCardAndBobTheArrow) {
    const double tilt = diaryCardTilt("abc");
    const auto nudge = diaryCardNudgeTrack(tilt);
    EXPECT_DOUBLE_EQ(nudge.duration(), 1.5);
    EXPECT_DOUBLE_EQ(nudge.value(0), tilt);
    EXPECT_DOUBLE_EQ(nudge.value(0.9), tilt);
    EXPECT_NEAR(nudge.value(1.1), 0, 1e-12);
    // Straightening moves monotonically towards 0.
    EXPECT_GT(nudge.value(1.0), tilt);
    EXPECT_LT(nudge.value(1.0), 0);
    EXPECT_NEAR(nudge.value(1.5), tilt, 0.05 * std::abs(tilt));
    // 2.5 s wraps by the 1.5 s duration to 1.0 s.
    EXPECT_DOUBLE_EQ(nudge.repeatingValue(1.5 + 1.0), nudge.value(1.0));

    const auto& bob = diaryArrowBobTrack();
    EXPECT_NEAR(bob.duration(), 4.04, 1e-12);
    EXPECT_EQ(bob.value(0), 0);
    EXPECT_NEAR(bob.value(0.96), -2, 0.02);
    EXPECT_NEAR(bob.value(1.26), 0, 1e-12);
    EXPECT_NEAR(bob.value(4.04), 0, 1e-12);
}

TEST(DiaryEntryBoundsTest, PublishMoveWithdrawAndTheLaterPublisherWins) {
    DiaryEntryBoundsRegular bounds;
    int changes = 0;
    bounds.observers().add([&] { ++changes; });
    const auto first = bounds.makePublisher();
    const auto second = bounds.makePublisher();
    EXPECT_FALSE(bounds.rect("e1"));

    bounds.publish(first, "e1", {0, 10, 300, 250});
    EXPECT_EQ(bounds.rect("e1"), (DiaryCardRect{0, 10, 300, 250}));
    bounds.publish(first, "e1", {0, 10, 300, 250});
    EXPECT_EQ(changes, 1);  // the same rectangle again is no change
    bounds.publish(first, "e1", {0, 40, 300, 250});
    EXPECT_EQ(bounds.rect("e1"), (DiaryCardRect{0, 40, 300, 250}));

    bounds.publish(second, "e1", {5, 5, 10, 10});
    EXPECT_EQ(bounds.rect("e1"), (DiaryCardRect{5, 5, 10, 10}));
    // The earlier publisher moving changes nothing seen.
    const int seen = changes;
    // Rank belongs to the publisher, not to the latest call, so this rectangle stays covered.
    bounds.publish(first, "e1", {0, 80, 300, 250});
    EXPECT_EQ(changes, seen);
    EXPECT_EQ(bounds.rect("e1"), (DiaryCardRect{5, 5, 10, 10}));
    // Updates made while covered are kept, so the first publisher's latest rectangle comes back,
    // not the one it had when it was covered.
    bounds.withdraw(second);
    EXPECT_EQ(bounds.rect("e1"), (DiaryCardRect{0, 80, 300, 250}));

    // A publisher that shows another entry leaves its old id.
    bounds.publish(first, "e2", {1, 2, 3, 4});
    EXPECT_FALSE(bounds.rect("e1"));
    EXPECT_EQ(bounds.value().size(), 1U);
    bounds.withdraw(first);
    // A second withdrawal does nothing.
    bounds.withdraw(first);
    EXPECT_TRUE(bounds.value().empty());
}

}  // namespace
}  // namespace lumora::ui
