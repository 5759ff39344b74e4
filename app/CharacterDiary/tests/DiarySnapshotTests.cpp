/*
 * Checks the rules a DiarySnapshot keeps for its entries and its unread status. Construction
 * removes repeated ids and sorts newest first; status() takes the summary's status when there is
 * one and otherwise works it out from the locked entries; markRead reveals an entry and writes the
 * lowered status back into summaryStatus. The cases use entries from the test support header,
 * which are locked and have no emotion unless a test says so.
 */
#include <gtest/gtest.h>

#include <limits>

#include "CharacterDiary/DiarySnapshot.h"
#include "DiaryTestSupport.h"

namespace lumora::characterdiary {
namespace {

using testing::entry;
using Access = DiaryEntry::Access;

// Reduces a snapshot to its order of ids, so a sorting failure prints a short list.
std::vector<std::string> ids(const DiarySnapshot& snapshot) {
    std::vector<std::string> result;
    for (const auto& e : snapshot.entries) result.push_back(e.id);
    return result;
}

TEST(DiarySnapshotTests, EntriesAreUniqueByIdAndStablySortedNewestFirst) {
    const DiarySnapshot deduped({entry("a", "2024-03-01T10:00:00Z"), entry("a", "2024-03-01T10:00:00Z", Access::revealed)},
                                std::nullopt, std::nullopt);
    // Of the two copies of a, the second, revealed one is what remains.
    ASSERT_EQ(deduped.entries.size(), 1u);
    EXPECT_EQ(deduped.entries[0].access, Access::revealed);

    const DiarySnapshot sorted({entry("m1", "2024-03-01T10:00:00Z"), entry("m3", "2024-03-03T10:00:00Z"),
                                entry("m2", "2024-03-02T10:00:00Z"), entry("x", "2024-03-02T10:00:00Z"),
                                entry("y", "2024-03-02T10:00:00Z")},
                               DiaryStats{3, 2}, "thinking");
    // m2, x and y share one timestamp and keep the order they were passed in; an unstable sort
    // could shuffle them.
    EXPECT_EQ(ids(sorted), (std::vector<std::string>{"m3", "m2", "x", "y", "m1"}));
    EXPECT_EQ(sorted.stats, (DiaryStats{3, 2}));
    EXPECT_EQ(sorted.thought, "thinking");
    EXPECT_FALSE(sorted.summaryStatus);
    EXPECT_EQ(DiarySnapshot({}, std::nullopt, std::nullopt).status(), DiaryStatus::empty);
}

TEST(DiarySnapshotTests, StatusPrefersTheNewestUnreadEntryAndTheSummarysCount) {
    DiarySnapshot three({entry("new", "2024-03-03T10:00:00Z"), entry("mid", "2024-03-02T10:00:00Z", Access::locked, DiaryEmotion::wow),
                         entry("old", "2024-03-01T10:00:00Z")},
                        std::nullopt, std::nullopt);
    // All three are locked, hence 3. The emotion comes from the newest, which has none; the wow of
    // the older entry is not used in its place.
    EXPECT_EQ(three.status(), (DiaryStatus{3, std::nullopt}));
    three.summaryStatus = DiaryStatus{7, DiaryEmotion::love};
    // The summary replaces the count and the emotion together, even though only three entries are
    // held here.
    EXPECT_EQ(three.status(), (DiaryStatus{7, DiaryEmotion::love}));

    const DiarySnapshot read({entry("r", "2024-03-01T10:00:00Z", Access::revealed, DiaryEmotion::cry)}, std::nullopt, std::nullopt);
    // A revealed entry adds neither to the count nor to the emotion, so its cry does not show.
    EXPECT_EQ(read.status(), (DiaryStatus{0, std::nullopt}));

    EXPECT_NE((DiaryStatus{1, std::nullopt}), (DiaryStatus{1, DiaryEmotion::love}));
    EXPECT_EQ((DiaryStatus{1, std::nullopt}), (DiaryStatus{1, std::nullopt}));
}

TEST(DiarySnapshotTests, MarkReadRevealsOneLockedEntryAndNeverCountsBelowZero) {
    DiarySnapshot base({entry("new", "2024-03-03T10:00:00Z", Access::locked, DiaryEmotion::rage),
                        entry("old", "2024-03-01T10:00:00Z", Access::locked, DiaryEmotion::shy),
                        entry("read", "2024-02-01T10:00:00Z", Access::revealed)},
                       std::nullopt, std::nullopt);
    // An unknown id and an entry already revealed both report false and leave the whole snapshot
    // as it was, summaryStatus included.
    for (const char* id : {"missing", "read"}) {
        auto copy = base;
        EXPECT_FALSE(copy.markRead(id));
        EXPECT_EQ(copy, base);
    }

    auto newest = base;
    ASSERT_TRUE(newest.markRead("new"));
    EXPECT_EQ(newest.entries[0].access, Access::revealed);
    EXPECT_EQ(ids(newest), ids(base));
    // No summary was set, so the result starts from the entries: two locked minus the one read
    // leaves 1, and the newest still locked is old, with shy.
    EXPECT_EQ(newest.summaryStatus, (DiaryStatus{1, DiaryEmotion::shy}));

    // Taking one from 0 would give -1, and from the smallest int64 would overflow; both must end
    // at 0 with no emotion.
    for (const std::int64_t summaryCount : {std::int64_t{0}, std::numeric_limits<std::int64_t>::min()}) {
        DiarySnapshot only({entry("only", "2024-03-03T10:00:00Z", Access::locked, DiaryEmotion::love)}, std::nullopt, std::nullopt);
        only.summaryStatus = DiaryStatus{summaryCount, DiaryEmotion::love};
        ASSERT_TRUE(only.markRead("only"));
        EXPECT_EQ(only.summaryStatus, (DiaryStatus{0, std::nullopt}));
        EXPECT_EQ(only.status(), (DiaryStatus{0, std::nullopt}));
    }
}

}  // namespace
}  // namespace lumora::characterdiary
