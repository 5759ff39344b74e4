/*
 * Checks the value types that the rest of the module compares and stores: emotions and their raw
 * texts, the equality and hash of entries, and reveal actions together with the standard policy
 * that picks one for a layout.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "Analytics/AnalyticsValue.h"
#include "CharacterDiary/DiaryEntry.h"
#include "CharacterDiary/DiaryRevealPolicy.h"
#include "DiaryTestSupport.h"

namespace lumora::characterdiary {
namespace {

using testing::entry;

TEST(DiaryEntryTests, EmotionsAreTheirExactRawTexts) {
    // Matching is exact: a capital letter, a leading space or a trailing line break gives no
    // emotion, just as an unknown word does.
    const std::pair<const char*, std::optional<DiaryEmotion>> cases[] = {
        {"love", DiaryEmotion::love}, {"shy", DiaryEmotion::shy}, {"wow", DiaryEmotion::wow},
        {"cry", DiaryEmotion::cry},   {"rage", DiaryEmotion::rage}, {"Love", std::nullopt},
        {" shy", std::nullopt},       {"rage\n", std::nullopt},     {"happy", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, emotion] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(diaryEmotion(text), emotion);
        // The way back from emotion to text exists only for the recognised rows.
        if (emotion) EXPECT_EQ(rawText(*emotion), text);
    }
    EXPECT_EQ(analytics::AnalyticsValue(DiaryEmotion::wow), analytics::AnalyticsValue("wow"));
}

TEST(DiaryEntryTests, EqualityAndHashCoverEveryField) {
    const DiaryEntry plain = entry("a", "2024-03-01T10:00:00Z");
    const std::hash<DiaryEntry> hash;
    EXPECT_EQ(plain, entry("a", "2024-03-01T10:00:00Z"));
    EXPECT_EQ(hash(plain), hash(entry("a", "2024-03-01T10:00:00Z")));

    auto revealed = plain;
    revealed.access = DiaryEntry::Access::revealed;
    auto withEmotion = plain;
    withEmotion.emotion = DiaryEmotion::love;
    auto withImage = plain;
    withImage.imageURL = "https://example.com/a.png";
    auto otherBody = plain;
    otherBody.body = markupparser::AttributedText("other");
    auto otherDate = plain;
    // One microsecond is enough to make two entries differ, so dates must not be rounded when they
    // are compared or hashed.
    otherDate.date += std::chrono::microseconds(1);
    for (const DiaryEntry* changed : {&revealed, &withEmotion, &withImage, &otherBody, &otherDate}) {
        EXPECT_NE(plain, *changed);
        // Unequal values are not required to hash differently in general; this check shows that
        // the changed field feeds the hash. A field left out of it would give the same value as
        // the plain entry.
        EXPECT_NE(hash(plain), hash(*changed));
    }
}

TEST(DiaryEntryTests, RevealActionsAndTheStandardPolicy) {
    using RevealAction = DiaryEntry::RevealAction;
    EXPECT_EQ(RevealAction::reveal(), RevealAction::reveal());
    EXPECT_NE(RevealAction::openAndReveal(std::chrono::seconds(1)), RevealAction::openAndReveal(std::chrono::seconds(2)));
    // A zero delay is still a different action from an immediate reveal, because the kind of
    // action counts and not just the wait.
    EXPECT_NE(RevealAction::openAndReveal(std::chrono::seconds(0)), RevealAction::reveal());

    const auto policy = DiaryRevealPolicy::standard();
    EXPECT_EQ(policy.action(DiaryLayout::regular), RevealAction::reveal());
    EXPECT_EQ(policy.action(DiaryLayout::compact), RevealAction::openAndReveal(std::chrono::seconds(1)));
    EXPECT_EQ(policy.action(DiaryLayout::compact), policy.action(DiaryLayout::compact));
}

}  // namespace
}  // namespace lumora::characterdiary
