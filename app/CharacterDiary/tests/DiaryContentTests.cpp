/*
 * Builds DiaryContent values from snapshots, a fixed current time and a calendar, and checks what
 * is derived from them: the shown entries, the days to page through and the calendar weeks. Days
 * are identified by the instant at which they start in the calendar's time zone, so the same entry
 * can fall on different days under different calendars. An upsert returns a new content and leaves
 * the old one as it was, which lets one test start several updates from the same value.
 */
#include <gtest/gtest.h>

#include "CharacterDiary/DiaryContent.h"
#include "DiaryTestSupport.h"

namespace lumora::characterdiary {
namespace {

using testing::at;
using testing::entry;
using Access = DiaryEntry::Access;

const DiaryCalendar utc("UTC", "en_GB");

// Keeps the collection's order, so comparing the result checks the sorting as well as the
// membership.
std::vector<std::string> ids(const IdentifiedCollection<DiaryEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& e : entries) result.push_back(e.id);
    return result;
}

TEST(DiaryContentTests, AnEmptySnapshotShowsTodayAlone) {
    const DiaryContent content(DiarySnapshot({}, std::nullopt, std::nullopt), at("2024-03-13T10:00:00Z"), utc);
    EXPECT_TRUE(content.entries().empty());
    EXPECT_TRUE(content.entriesByDay().empty());
    // Today gets a page even without entries, which is also what sets this content apart from
    // empty(), where there are no pages at all.
    EXPECT_EQ(content.pagerDays(), std::vector<DiaryTime>{at("2024-03-13T00:00:00Z")});
    EXPECT_EQ(content.weeks().size(), 1u);
    EXPECT_NE(content, DiaryContent::empty());
    EXPECT_TRUE(DiaryContent::empty().pagerDays().empty());
}

TEST(DiaryContentTests, DaysFollowTheCalendarAndFutureEntriesAreDropped) {
    const DiarySnapshot snapshot({entry("later-today", "2024-03-13T22:00:00Z"), entry("tomorrow", "2024-03-14T08:00:00Z"),
                                  entry("a", "2024-03-10T09:00:00Z", Access::revealed), entry("b", "2024-03-10T08:00:00Z")},
                                 DiaryStats{5, std::nullopt}, "hm");
    const DiaryContent content(snapshot, at("2024-03-13T10:00:00Z"), utc);
    // The cut-off is the end of today and not the current time: at 10:00 the entry for 22:00 is
    // kept, while the one for the next morning is dropped.
    EXPECT_EQ(ids(content.entries()), (std::vector<std::string>{"later-today", "a", "b"}));
    EXPECT_EQ(content.pagerDays(), (std::vector<DiaryTime>{at("2024-03-10T00:00:00Z"), at("2024-03-13T00:00:00Z")}));
    // Any time within the day finds its entries; one second before midnight gives the same result
    // as the day's start.
    const auto sunday = content.entries(at("2024-03-10T23:59:59Z"));
    ASSERT_EQ(sunday.size(), 2u);
    EXPECT_EQ(sunday[0].id, "a");
    EXPECT_EQ(content.entries(at("2024-03-10T00:00:00Z")), sunday);
    EXPECT_TRUE(content.entries(at("2024-03-11T12:00:00Z")).empty());
    EXPECT_EQ(content.thought(), "hm");

    // Without this flag the check on the 14th would pass unnoticed if the weeks did not contain
    // that day.
    bool sawTomorrow = false;
    for (const auto& week : content.weeks()) {
        for (const auto& day : week.days) {
            // One of the two entries on this day is revealed and the other locked, so a single
            // locked entry is enough to mark the day.
            if (day.date == at("2024-03-10T00:00:00Z")) EXPECT_TRUE(day.hasEntry && day.hasLockedEntry);
            if (day.date == at("2024-03-14T00:00:00Z")) {
                sawTomorrow = true;
                EXPECT_FALSE(day.hasEntry);
            }
            EXPECT_FALSE(day.isInStreak);  // stats without a streak count as no streak
        }
    }
    EXPECT_TRUE(sawTomorrow);

    // Two hours ahead of UTC, 23:30 UTC is already the next day.
    const DiaryCalendar ahead("Etc/GMT-2", "en_GB");
    const DiaryContent shifted(DiarySnapshot({entry("late", "2024-03-12T23:30:00Z")}, std::nullopt, std::nullopt),
                               at("2024-03-13T10:00:00Z"), ahead);
    // 23:30 UTC on the 12th is 01:30 on the 13th here, and that day starts at 22:00 UTC on the
    // 12th.
    EXPECT_EQ(shifted.entriesByDay().begin()->first, at("2024-03-12T22:00:00Z"));
}

TEST(DiaryContentTests, UpsertDerivesEverythingAgain) {
    const DiarySnapshot snapshot({entry("new", "2024-03-12T10:00:00Z"), entry("old", "2024-03-10T10:00:00Z")},
                                 DiaryStats{3, 2}, std::nullopt);
    const DiaryContent content(snapshot, at("2024-03-13T10:00:00Z"), utc);
    EXPECT_EQ(content, DiaryContent(snapshot, at("2024-03-13T10:00:00Z"), utc));

    // The id is already present, so the upsert replaces that entry and the list keeps its length.
    auto revealed = entry("old", "2024-03-10T10:00:00Z", Access::revealed);
    const DiaryContent afterReveal = content.upsert(revealed, at("2024-03-13T10:00:00Z"));
    EXPECT_NE(afterReveal, content);
    EXPECT_EQ(ids(afterReveal.entries()), (std::vector<std::string>{"new", "old"}));
    EXPECT_EQ(afterReveal.stats(), (DiaryStats{3, 2}));
    for (const auto& week : afterReveal.weeks()) {
        for (const auto& day : week.days) {
            if (day.date == at("2024-03-10T00:00:00Z")) EXPECT_FALSE(day.hasLockedEntry);
        }
    }

    const DiaryContent added = content.upsert(entry("middle", "2024-03-11T10:00:00Z"), at("2024-03-13T10:00:00Z"));
    // A new id is placed by its date, between the 12th and the 10th, and not at either end.
    EXPECT_EQ(ids(added.entries()), (std::vector<std::string>{"new", "middle", "old"}));

    // The update reads the clock it is given: a day earlier drops the newest entry again.
    const DiaryContent earlier = content.upsert(entry("middle", "2024-03-11T10:00:00Z"), at("2024-03-11T12:00:00Z"));
    EXPECT_EQ(ids(earlier.entries()), (std::vector<std::string>{"middle", "old"}));
}

}  // namespace
}  // namespace lumora::characterdiary
