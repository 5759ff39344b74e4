/*
 * Feeds hand-built service replies to one shared mapper and compares the resulting snapshots with
 * values written out here or parsed by the same helpers. List pages are turned into entries first;
 * summaries are then applied on top of such a snapshot, which is how the last test chains its
 * calls. The remaining cases pin the rules for persona matching, unreadable times, image addresses
 * and emotion words. The mapper is const and the tests leave no state behind, so they can run in
 * whatever order the runner picks.
 */
#include <gtest/gtest.h>

#include "CharacterDiaryLive/DiaryClientLiveError.h"
#include "CharacterDiaryLive/DiaryResponseMapper.h"
#include "Foundation/ISO8601.h"

namespace lumora::characterdiarylive {
namespace {

using characterdiary::DiaryEmotion;
using characterdiary::DiaryEntry;
using lumoraapi::DiaryEntryResponse;
using lumoraapi::DiaryListResponse;
using lumoraapi::DiarySummaryResponse;

// Title and body carry markup on purpose, so a mapper that copied the raw text would fail the
// comparisons. Id, time and read flag are what the tests vary.
DiaryEntryResponse response(std::string id, std::string createdAt, bool read = false) {
    return DiaryEntryResponse{std::move(id), "**Title**", "A *body*", "love", "https://cdn.example.com/a.png", read,
                              std::move(createdAt)};
}

const DiaryResponseMapper mapper;

TEST(DiaryResponseMapperTests, PagesMapEntryByEntry) {
    // The older entry is listed first, while the snapshot is expected to start with the newer one.
    const DiaryListResponse page{"char-1",
                                 {response("old", "2024-03-01T10:00:00Z", true), response("new", "2024-03-02T10:00:00.250Z")},
                                 true,
                                 "cursor"};
    const auto snapshot = mapper.snapshot(page, "char-1");
    ASSERT_EQ(snapshot.entries.size(), 2u);
    const DiaryEntry& newest = snapshot.entries[0];
    EXPECT_EQ(newest.id, "new");
    // Compares instants, not text: .250Z in the reply and .25Z here are the same moment.
    EXPECT_EQ(newest.date, *platform::parseISO8601DateTime("2024-03-02T10:00:00.25Z"));
    EXPECT_EQ(newest.title, markupparser::Parser().parse("**Title**"));
    EXPECT_EQ(newest.body.characters(), "A body");
    EXPECT_EQ(newest.imageURL, "https://cdn.example.com/a.png");
    EXPECT_EQ(newest.emotion, DiaryEmotion::love);
    // The read flag decides access: false gives locked here, and true gives revealed for the older
    // entry below.
    EXPECT_EQ(newest.access, DiaryEntry::Access::locked);
    EXPECT_EQ(snapshot.entries[1].access, DiaryEntry::Access::revealed);
    // A list page says nothing about these three, so they must stay unset until a summary is
    // applied.
    EXPECT_FALSE(snapshot.stats || snapshot.thought || snapshot.summaryStatus);

    EXPECT_TRUE(mapper.snapshot(DiaryListResponse{"char-1", {}, false, std::nullopt}, "char-1").entries.empty());
}

TEST(DiaryResponseMapperTests, AnUnreadableCreationTimeDropsOnlyThatEntry) {
    // A date without a time of day counts as unreadable, while an offset such as +01:00 is
    // accepted in place of Z.
    const DiaryListResponse page{"c", {response("bad", "2024-03-01"), response("good", "2024-03-01T10:00:00+01:00")}, false, {}};
    const auto snapshot = mapper.snapshot(page, "c");
    ASSERT_EQ(snapshot.entries.size(), 1u);
    EXPECT_EQ(snapshot.entries[0].id, "good");
    EXPECT_EQ(DiaryResponseMapper::createdAt("2024-03-01T10:00:00.123Z"), *platform::parseISO8601DateTime("2024-03-01T10:00:00.123Z"));
    EXPECT_EQ(DiaryResponseMapper::createdAt("2024-03-01T10:00:00Z"), *platform::parseISO8601DateTime("2024-03-01T10:00:00Z"));
}

TEST(DiaryResponseMapperTests, RepliesForAnotherPersonaAreRefused) {
    // The first pair differs in letter case alone, so it proves that the persona comparison is
    // case-sensitive.
    const std::pair<const char*, const char*> cases[] = {{"Char-1", "char-1"}, {"other", "char-1"}};
    for (const auto& [persona, character] : cases) {
        SCOPED_TRACE(persona);
        try {
            // The entry's time is unreadable as well, yet the error expected is the persona
            // mismatch.
            mapper.snapshot(DiaryListResponse{persona, {response("x", "bad")}, false, {}}, character);
            ADD_FAILURE() << "no error";
        } catch (const DiaryClientLiveError& error) {
            // The requested character comes first and the persona that replied second; swapping
            // them would break this equality.
            EXPECT_EQ(error, DiaryClientLiveError::personaMismatch(character, persona));
        }
        EXPECT_THROW(mapper.applying(DiarySummaryResponse{persona, 0, {}, 0, {}}, {}, character), DiaryClientLiveError);
    }
    // Canonically equivalent spellings are the same persona.
    EXPECT_NO_THROW(mapper.snapshot(DiaryListResponse{"caf\u00e9", {}, false, {}}, "cafe\u0301"));
    // Error equality takes the carried text into account, which the mismatch check above depends
    // on.
    EXPECT_NE(DiaryClientLiveError::invalidCreatedAt("a"), DiaryClientLiveError::invalidCreatedAt("b"));
    EXPECT_EQ(DiaryClientLiveError::invalidContinuation(), DiaryClientLiveError::invalidContinuation());
}

TEST(DiaryResponseMapperTests, ImageAddressesAndEmotionWords) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> images[] = {
        {"HTTPS://cdn.example.com/a.png", "HTTPS://cdn.example.com/a.png"},
        {"http://cdn.example.com/a.png?x=1", "http://cdn.example.com/a.png?x=1"},
        {"ftp://cdn.example.com/a.png", std::nullopt},
        {"/relative/a.png", std::nullopt},
        {"https:///a.png", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"not a url", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, url] : images) {
        SCOPED_TRACE(text.value_or("<none>"));
        EXPECT_EQ(DiaryResponseMapper::imageURL(text), url);
    }
    // Words match whole, after trimming and ignoring case. Trimming covers Unicode spaces such as
    // U+00A0 and U+2029, and "cry cry" gives no emotion because it is not a single known word.
    const std::pair<const char*, std::optional<DiaryEmotion>> words[] = {
        {" rage\n", DiaryEmotion::rage}, {"LOVE", DiaryEmotion::love}, {"shy", DiaryEmotion::shy},
        {"\u00a0Wow\u2029", DiaryEmotion::wow}, {"", std::nullopt}, {"grumpy", std::nullopt}, {"😍", std::nullopt},
        {"cry cry", std::nullopt},
    };
    for (const auto& [word, emotion] : words) {
        SCOPED_TRACE(word);
        EXPECT_EQ(DiaryResponseMapper::emotion(word), emotion);
    }
}

TEST(DiaryResponseMapperTests, SummariesReplaceStatsThoughtAndStatus) {
    characterdiary::DiarySnapshot snapshot = mapper.snapshot(DiaryListResponse{"c", {response("e", "2024-03-01T10:00:00Z")}, false, {}}, "c");
    // Gives the summary an earlier thought to overwrite.
    snapshot.thought = "old";
    const auto withThought = mapper.applying(
        DiarySummaryResponse{"c", 4, lumoraapi::DiaryCurrentThoughtResponse{"Thinking of you", " Shy "}, 30, 5}, snapshot, "c");
    EXPECT_EQ(withThought.entries, snapshot.entries);
    EXPECT_EQ(withThought.stats, (characterdiary::DiaryStats{30, 5}));
    EXPECT_EQ(withThought.thought, "Thinking of you");
    // The first number of the reply, 4, goes into the status together with the emotion; 30 and 5
    // go into the stats. The padded " Shy " shows that the trimming applies here too.
    EXPECT_EQ(withThought.summaryStatus, (characterdiary::DiaryStatus{4, DiaryEmotion::shy}));

    // Applied on top of the previous result, so missing values must clear old ones: the thought
    // disappears, and the 5 in the stats becomes empty instead of being carried over.
    const auto bare = mapper.applying(DiarySummaryResponse{"c", 2, std::nullopt, 7, std::nullopt}, withThought, "c");
    EXPECT_EQ(bare.stats, (characterdiary::DiaryStats{7, std::nullopt}));
    EXPECT_FALSE(bare.thought);
    EXPECT_EQ(bare.summaryStatus, (characterdiary::DiaryStatus{2, std::nullopt}));
}

}  // namespace
}  // namespace lumora::characterdiarylive
