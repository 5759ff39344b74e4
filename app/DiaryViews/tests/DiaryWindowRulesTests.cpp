// The diary window's rules apart from its widgets.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CharacterDiary/DiaryContent.h"
#include "CharacterDiary/DiaryFeature.h"
#include "CharacterDiary/DiarySnapshot.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/FeatureStore/Store.h"
#include "Core/FeatureStore/testing/IssueTesting.h"
#include "Foundation/ISO8601.h"
#include "MarkupParser/Parser.h"
#include "DiaryViews/DiaryWindowRules.h"

namespace lumora::ui {
namespace diary_window_rules_tests {

namespace ck = concurrencykit;
using characterdiary::DiaryCalendar;
using characterdiary::DiaryContent;
using characterdiary::DiaryEmotion;
using characterdiary::DiaryFeature;
using characterdiary::DiarySnapshot;
using characterdiary::DiaryStatus;
using core::TelegramConnectionDisplayState;

// The parse result is dereferenced without a check, so pass only well-formed ISO 8601 date-times.
DiaryTime at(const char* iso) { return *platform::parseISO8601DateTime(iso); }

// Builds a revealed entry from an id and a time. The other arguments have defaults, so a test
// names only the text or emotion it depends on.
DiaryEntry entry(std::string id, const char* iso, std::string title = "A walk", std::string body = "By the river.",
                 std::optional<DiaryEmotion> emotion = std::nullopt) {
    return DiaryEntry{std::move(id),
                      at(iso),
                      markupparser::AttributedText(std::move(title)),
                      markupparser::AttributedText(std::move(body)),
                      std::nullopt,
                      emotion,
                      DiaryEntry::Access::revealed};
}

// Wraps entries in content as seen at noon UTC on 6 March 2025, with no stats and no thought. The
// fixed time, UTC calendar and Monday week start keep day boundaries independent of the machine
// that runs the tests.
DiaryContent contentOf(std::vector<DiaryEntry> entries) {
    const DiaryCalendar calendar("UTC", "en_US", characterdiary::Weekday::monday);
    return DiaryContent(DiarySnapshot(std::move(entries), std::nullopt, std::nullopt), at("2025-03-06T12:00:00Z"), calendar);
}

TEST(DiaryWindowRulesTest, TheNeighbourDayIsFoundByExactMatchAndStaysInsideThePagerDays) {
    const DiaryTime a = at("2025-03-01T00:00:00Z"), b = at("2025-03-03T00:00:00Z"), c = at("2025-03-06T00:00:00Z");
    const std::vector<DiaryTime> days{a, b, c};
    // The offset counts positions in the pager list, not calendar days: from 3 March, +1 gives 6
    // March. From the last day, -2 goes from index 2 to index 0, which is 1 March. A step past
    // either end gives nothing; it neither wraps nor clamps.
    const struct {
        std::vector<DiaryTime> days;
        std::optional<DiaryTime> selected;
        int offset;
        std::optional<DiaryTime> neighbour;
    } cases[] = {
        {days, std::nullopt, 1, std::nullopt},                    // nothing selected
        {days, at("2025-03-02T00:00:00Z"), 1, std::nullopt},      // not a pager day
        {days, at("2025-03-03T00:00:01Z"), -1, std::nullopt},     // exact match only
        {days, a, -1, std::nullopt},   {days, a, 1, b},           // the first day
        {days, b, -1, a},              {days, b, 1, c},
        {days, c, 1, std::nullopt},    {days, c, -1, b},          // the last day
        {days, c, -2, a},              {{}, a, 1, std::nullopt},  // no pager days
    };
    // The loop's c is a table row and hides the day c above. The rows already hold copies of the
    // days, so the hiding does not affect them.
    for (const auto& c : cases) {
        EXPECT_EQ(diaryNeighbourDay(c.days, c.selected, c.offset), c.neighbour) << c.offset;
    }
}

TEST(DiaryWindowRulesTest, TheExpandedEntryIsTheContentsLatestCopyOfThePresentedOne) {
    DiaryFeature::State state({"c1", "Ivy"});
    // Only e1 has a title of its own here, so the title checked below tells the content's copy
    // from the presented one.
    state.content = contentOf({entry("e1", "2025-03-05T09:00:00Z", "Newer title"), entry("e2", "2025-03-04T09:00:00Z")});
    // Nothing presented.
    EXPECT_EQ(diaryExpandedEntry(state, false), std::nullopt);
    // A stale copy presented: the content's copy is shown.
    state.presentedEntry = entry("e1", "2025-03-05T09:00:00Z", "Old title");
    // Asserts rather than expects, because the next statement dereferences the result and must not
    // run on an empty one.
    ASSERT_TRUE(diaryExpandedEntry(state, false));
    EXPECT_EQ(diaryExpandedEntry(state, false)->title.characters(), "Newer title");
    // With a transition namespace the column shows nothing itself.
    EXPECT_EQ(diaryExpandedEntry(state, true), std::nullopt);
    // An entry the content no longer holds opens nothing.
    state.presentedEntry = entry("gone", "2025-03-05T09:00:00Z");
    // The missing entry has the same time as e1, so this also shows that a matching time is not
    // enough to find an entry.
    EXPECT_EQ(diaryExpandedEntry(state, false), std::nullopt);
}

TEST(DiaryWindowRulesTest, ShortcutStatesAndEscapeRouting) {
    const DiaryTime a = at("2025-03-01T00:00:00Z"), b = at("2025-03-03T00:00:00Z"), c = at("2025-03-06T00:00:00Z");
    const std::vector<DiaryTime> days{a, b, c};
    const struct {
        bool expanded;
        bool onEscape;
        std::vector<DiaryTime> days;
        std::optional<DiaryTime> selected;
        // The flags stand for Escape, the left arrow and the right arrow, in that order. On the
        // first day the left arrow is off, on the last day the right one. A selection of 2 March
        // turns both off: it lies between two pager days but is not one itself.
        DiaryColumnShortcuts enabled;
        // An open entry takes Escape first, whether or not there is an onEscape handler. With
        // nothing open the handler gets the key, and without a handler the key has no route, which
        // matches the disabled Escape shortcut.
        DiaryEscapeRoute escape;
    } cases[] = {
        {false, false, days, b, {false, true, true}, DiaryEscapeRoute::none},
        {false, true, days, b, {true, true, true}, DiaryEscapeRoute::onEscape},
        {false, true, days, a, {true, false, true}, DiaryEscapeRoute::onEscape},
        {false, true, days, c, {true, true, false}, DiaryEscapeRoute::onEscape},
        {false, true, days, std::nullopt, {true, false, false}, DiaryEscapeRoute::onEscape},
        {false, true, days, at("2025-03-02T00:00:00Z"), {true, false, false}, DiaryEscapeRoute::onEscape},
        {false, false, {}, std::nullopt, {false, false, false}, DiaryEscapeRoute::none},
        // An expanded entry: the arrows rest, Escape dismisses and never runs onEscape.
        {true, true, days, b, {true, false, false}, DiaryEscapeRoute::dismissEntry},
        {true, false, days, b, {true, false, false}, DiaryEscapeRoute::dismissEntry},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diaryColumnShortcuts(c.expanded, c.onEscape, c.days, c.selected), c.enabled) << c.expanded << c.onEscape;
        EXPECT_EQ(diaryEscapeRoute(c.expanded, c.onEscape), c.escape);
    }
}

TEST(DiaryWindowRulesTest, TheDetailExpandsOutOfItsCardUnlessMotionIsReducedOrThereIsNoCard) {
    // The arguments are reduced motion, then whether a card is there to grow from. Expansion needs
    // motion allowed and a card; failing either one gives the fade.
    EXPECT_EQ(diaryDetailTransition(false, true), DiaryDetailTransition::expansion);
    EXPECT_EQ(diaryDetailTransition(true, true), DiaryDetailTransition::fade);
    EXPECT_EQ(diaryDetailTransition(false, false), DiaryDetailTransition::fade);
    EXPECT_DOUBLE_EQ(diaryDetailCurve(false).duration(), 0.45);
    EXPECT_DOUBLE_EQ(diaryDetailCurve(true).duration(), 0.18);
    // The curve through (0.05, 0.7) and (0.1, 1) is most of the way there early on.
    EXPECT_GT(diaryDetailCurve(false).fraction(0.1), 0.8);
    // The argument to fraction is elapsed time in the unit of the duration, not a share of it:
    // 0.09 is half of 0.18, so the fade is half done. In the same way, 0.1 above is only about 22%
    // of 0.45.
    EXPECT_NEAR(diaryDetailCurve(true).fraction(0.09), 0.5, 1e-6);
}

TEST(DiaryWindowRulesTest, ExpansionWeightsAndWindow) {
    // The two weights run one after the other. The background rises over progress 0 to 0.2, so 0.1
    // gives 0.5; the reveal starts at 0.2 and is full at 0.8, so 0.5 gives (0.5 - 0.2) / 0.6 =
    // 0.5. Progress outside 0 to 1 is held at the end values.
    const struct {
        double progress;
        double background;
        double reveal;
    } cases[] = {{0, 0, 0}, {0.1, 0.5, 0}, {0.2, 1, 0}, {0.5, 1, 0.5}, {0.8, 1, 1}, {1, 1, 1}, {-0.2, 0, 0}, {1.3, 1, 1}};
    for (const auto& c : cases) {
        const DiaryExpansionWeights weights = diaryExpansionWeights(c.progress);
        // The tolerance absorbs floating-point rounding, since fractions such as 0.1 and 0.8 have
        // no exact binary form.
        EXPECT_NEAR(weights.background, c.background, 1e-12) << c.progress;
        EXPECT_NEAR(weights.reveal, c.reveal, 1e-12) << c.progress;
    }
    const DiaryCardRect card{20, 100, 300, 200};
    EXPECT_EQ(diaryExpansionWindow(card, 459, 552, 0), card);
    EXPECT_EQ(diaryExpansionWindow(card, 459, 552, 1), (DiaryCardRect{0, 0, 459, 552}));
    // Each component is interpolated on its own between the card and the full area. Halfway, the
    // origin (20, 100) becomes (10, 50), the width is 300 + 159 / 2 = 379.5 and the height 200 +
    // 352 / 2 = 376.
    EXPECT_EQ(diaryExpansionWindow(card, 459, 552, 0.5), (DiaryCardRect{10, 50, 379.5, 376}));
    // A source larger than the area still moves in a straight line, shrinking.
    EXPECT_EQ(diaryExpansionWindow({-10, -10, 600, 700}, 400, 500, 0.5), (DiaryCardRect{-5, -5, 500, 600}));
}

TEST(DiaryWindowRulesTest, PanelGeometryAndChipText) {
    EXPECT_EQ(kDiaryPanelIdentityHeight, 334);
    // Equals the 24 between identity block and stats slot plus the slot's own height of 44, both
    // measured in the window tests.
    EXPECT_EQ(kDiaryPanelStatsSlot, 68);
    // Connect and pending share one key, so the chip's text changes only once the link is
    // connected.
    const struct {
        TelegramConnectionDisplayState state;
        const char* key;
    } cases[] = {{TelegramConnectionDisplayState::connect, "telegram_connect__connect_button"},
                 {TelegramConnectionDisplayState::pending, "telegram_connect__connect_button"},
                 {TelegramConnectionDisplayState::connected, "character_diary__telegram"}};
    for (const auto& c : cases) EXPECT_EQ(diaryTelegramChipText(c.state).key, c.key);
}

TEST(DiaryWindowRulesTest, RootLayoutBackdropAndPanelEmotion) {
    EXPECT_EQ(DiaryWindowLayout::width, 800);
    EXPECT_EQ(DiaryWindowLayout::height, 600);
    EXPECT_EQ(DiaryWindowLayout::panel, 340);
    EXPECT_EQ(DiaryWindowLayout::divider, 1);
    // The column takes what the panel and divider leave: 800 - 340 - 1 = 459. Changing one of
    // these widths means changing another to keep the sum.
    EXPECT_EQ(DiaryWindowLayout::column, 459);
    EXPECT_FALSE(diaryBackdropPaused(false, false));
    EXPECT_TRUE(diaryBackdropPaused(false, true));
    EXPECT_TRUE(diaryBackdropPaused(true, false));
    // Either reason alone pauses the backdrop; it runs only when both are false.
    EXPECT_TRUE(diaryBackdropPaused(true, true));
    EXPECT_EQ(diaryPanelEmotion(contentOf({})), std::nullopt);
    // The first entry, also the newer one, decides the emotion: wow is taken and the older cry
    // ignored.
    EXPECT_EQ(diaryPanelEmotion(contentOf({entry("e1", "2025-03-05T09:00:00Z", "t", "b", DiaryEmotion::wow),
                                           entry("e2", "2025-03-04T09:00:00Z", "t", "b", DiaryEmotion::cry)})),
              DiaryEmotion::wow);
    EXPECT_EQ(diaryPanelEmotion(contentOf({entry("e1", "2025-03-05T09:00:00Z")})), std::nullopt);
}

TEST(DiaryWindowRulesTest, TheHeaderShowsBadgeAndLabelFromOneUncappedAndTheStickerAlone) {
    core::CharacterMedia media;
    media.avatar = "https://cdn.example/ivy.png";
    const core::CharacterArt withMedia{"ivy", media};
    const core::CharacterArt withoutMedia{"ivy", std::nullopt};
    // The badge depends on the unread count alone, while the sticker follows the emotion even at
    // zero unread. The badge groups digits, as in "1,000", but the label writes plain "1000", and
    // a count of 1 keeps the plural wording.
    const struct {
        DiaryStatus status;
        core::CharacterArt art;
        DiarySideMenuHeaderRow row;
    } cases[] = {
        {{0, std::nullopt}, withMedia, {false, std::nullopt, "", "", "https://cdn.example/ivy.png"}},
        {{0, DiaryEmotion::shy}, withMedia, {false, DiaryEmotion::shy, "", "", "https://cdn.example/ivy.png"}},
        {{1, DiaryEmotion::love}, withoutMedia, {true, DiaryEmotion::love, "1", "1 new entries", std::nullopt}},
        {{1000, std::nullopt}, withoutMedia, {true, std::nullopt, "1,000", "1000 new entries", std::nullopt}},
    };
    // The locale is passed explicitly so that the expected digit grouping does not depend on the
    // user's settings.
    for (const auto& c : cases) EXPECT_EQ(diarySideMenuHeaderRow(c.status, c.art, "en_US"), c.row) << c.status.unreadCount;
}

TEST(DiaryWindowRulesTest, TheCopyTextIsTitleTwoLineFeedsAndBodyInVisibleCharacters) {
    // The two line feeds stay even when the title or body is empty, so the copied text always has
    // the same shape.
    const struct {
        std::string title;
        std::string body;
        std::string copied;
    } cases[] = {{"A walk", "By the river.", "A walk\n\nBy the river."},
                 {"A walk", "", "A walk\n\n"},
                 {"", "By the river.", "\n\nBy the river."}};
    for (const auto& c : cases) {
        EXPECT_EQ(diaryEntryCopyText(entry("e", "2025-03-05T09:00:00Z", c.title, c.body)), c.copied);
    }
    // Styled spans give their visible characters only.
    const markupparser::Parser parser;
    DiaryEntry marked = entry("e", "2025-03-05T09:00:00Z");
    marked.title = parser.parse("a **very** good ~~day~~");
    marked.body = parser.parse("We *walked*.");
    // More than one run proves that the parser really split the title by style, so the comparison
    // below covers joining text across runs.
    ASSERT_GT(marked.title.runs().size(), 1u);
    EXPECT_EQ(diaryEntryCopyText(marked), "a very good day\n\nWe walked.");
}

}  // namespace diary_window_rules_tests
}  // namespace lumora::ui
