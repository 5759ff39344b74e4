/*
 * Checks how fact markup in a server card becomes plain text plus markers, first through parse and
 * compose on their own, then through from, which reads the summary when it has content and falls
 * back to the fact list when it is blank. A marker is a range over the resulting text together
 * with the fact's number. The last two tests feed oversized input and expect capped results or
 * untouched text, not an error.
 */
#include <gtest/gtest.h>

#include "UI/Onboarding/MemoryCard.h"

namespace lumora::ui {
namespace {

using Marker = MemoryCard::Marker;

struct ParseCase {
    const char* name;
    std::string summary;
    std::string text;
    // Start, end and fact number, counted in the text after the tags are gone, with the end
    // exclusive. In the first case seven characters precede the fact and it has twelve, which
    // gives 7 to 19.
    std::vector<Marker> markers;
};

TEST(MemoryCardTests, ParsesFactMarkup) {
    // Tags that do not pair stay in the text and count towards later offsets: in the second case
    // 21 characters remain before the x, so fact 12 starts at 22. The empty pair there vanishes
    // without a marker. In the nested case the first opening tag takes the nearest closing one, so
    // the inner opening tag becomes content.
    const std::vector<ParseCase> cases = {
        {"two facts", "I know <fact1>you like tea</fact1> and <fact2>you live by the sea</fact2>.",
         "I know you like tea and you live by the sea.", {{7, 19, 1}, {24, 43, 2}}},
        {"unpaired, empty and multi-line", "<fact2>a</fact3> and <fact4></fact4>x<fact12>line1\nline2</fact12>",
         "<fact2>a</fact3> and xline1\nline2", {{22, 33, 12}}},
        {"nested same number", "<fact1>x<fact1>y</fact1>z</fact1>", "x<fact1>yz</fact1>", {{0, 9, 1}}},
        {"zero", "<fact0>a</fact0>", "<fact0>a</fact0>", {}},
        {"leading zero", "<fact01>a</fact01>", "<fact01>a</fact01>", {}},
        {"upper case", "<FACT1>a</FACT1>", "<FACT1>a</FACT1>", {}},
        {"beyond 64 bits", "<fact99999999999999999999>a</fact99999999999999999999> <fact3>b</fact3>",
         "<fact99999999999999999999>a</fact99999999999999999999> b", {{55, 56, 3}}},
        {"graphemes not bytes", "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD <fact1>hi</fact1>", "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD hi",
         {{2, 4, 1}}},
        {"repeated numbers", "<fact5>a</fact5><fact5>b</fact5>", "ab", {{0, 1, 5}, {1, 2, 5}}},
        // A combining mark after a tag belongs to the tag's last character: no match there.
        {"match inside a character", "<fact1>a</fact1>\xCC\x81", "<fact1>a</fact1>\xCC\x81", {}},
    };
    for (const auto& c : cases) {
        const auto content = MemoryCard::parse(c.summary);
        EXPECT_EQ(content.text, c.text) << c.name;
        EXPECT_EQ(content.markers, c.markers) << c.name;
    }
}

TEST(MemoryCardTests, ComposesFacts) {
    // An empty fact keeps its place and its separator but gets no marker. The third fact therefore
    // starts at 3 + 2 + 0 + 2 = 7 and is still number 3.
    const auto content = MemoryCard::compose({"tea", "", "the sea"});
    EXPECT_EQ(content.text, "tea, , the sea");
    EXPECT_EQ(content.markers, (std::vector<Marker>{{0, 3, 1}, {7, 14, 3}}));
    EXPECT_EQ(MemoryCard::compose({}).text, "");
}

TEST(MemoryCardTests, BuildsCardsFromServerCards) {
    socket::OnboardingCard spaces{.stepId = "s1", .facts = {"tea"}, .summary = "  \n "};
    EXPECT_EQ(MemoryCard::from(spaces), (MemoryCard{"s1", "tea", {{0, 3, 1}}}));

    // The raw summary is not blank, so the fact list is not used in its place, and the blank text
    // it leaves gives no card.
    socket::OnboardingCard emptyTags{.stepId = "s2", .facts = {"tea"}, .summary = "<fact1>  </fact1>"};
    EXPECT_EQ(MemoryCard::from(emptyTags), std::nullopt);

    EXPECT_EQ(MemoryCard::from(socket::OnboardingCard{.stepId = "s3"}), std::nullopt);

    // The summary is trimmed before it is read, the text it leaves is not.
    socket::OnboardingCard summary{.stepId = "s4", .facts = {"x"}, .summary = "  I see <fact1>you</fact1>  "};
    EXPECT_EQ(MemoryCard::from(summary), (MemoryCard{"s4", "I see you", {{6, 9, 1}}}));
}

TEST(MemoryCardTests, BoundsHostileCards) {
    socket::OnboardingCard many{.stepId = "s"};
    for (int i = 0; i < 100; ++i) many.facts.push_back("f");
    const auto card = MemoryCard::from(many);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->markers.size(), MemoryCard::maximumFacts);
    // Numbers start at 1, so a last number of 32 means the first facts are kept and the rest
    // dropped.
    EXPECT_EQ(card->markers.back().factIndex, 32);

    std::string summary = "<fact1>" + std::string(5000, 'a') + "</fact1>";
    const auto longCard = MemoryCard::from(socket::OnboardingCard{.stepId = "s", .summary = summary});
    ASSERT_TRUE(longCard);
    EXPECT_EQ(longCard->text.size(), MemoryCard::maximumTextLength);
    // The marker is cut together with the text, or its end would point past the last character.
    EXPECT_EQ(longCard->markers, (std::vector<Marker>{{0, MemoryCard::maximumTextLength, 1}}));

    std::string tags;
    for (int i = 0; i < 40; ++i) tags += "<fact" + std::to_string(i + 1) + ">x</fact" + std::to_string(i + 1) + ">";
    const auto tagged = MemoryCard::from(socket::OnboardingCard{.stepId = "s", .summary = tags});
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->markers.size(), MemoryCard::maximumFacts);
}

TEST(MemoryCardTests, UnclosedTagsOverLongTextEndInTime) {
    // Every opening tag scans to the end for its closing one: quadratic work
    // that the matcher's limit cuts short, leaving the text as it came.
    std::string summary;
    for (int i = 0; i < 200000; ++i) summary += "<fact1>";
    const auto content = MemoryCard::parse(summary);
    EXPECT_EQ(content.text, summary);
    EXPECT_TRUE(content.markers.empty());
}

}  // namespace
}  // namespace lumora::ui
