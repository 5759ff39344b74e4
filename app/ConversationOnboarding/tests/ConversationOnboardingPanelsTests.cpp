/*
 * Checks where the two panels land on a single screen, and how the onboarding texts are escaped,
 * resolved and stopped when their table is missing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ConversationOnboarding/ConversationOnboardingPanels.h"
#include "ConversationOnboarding/ConversationOnboardingStrings.h"

namespace lumora::conversationonboarding {
namespace {

namespace ws = windowsystem;
namespace wm = windowmanagement;

// The second rectangle is the visible part. With y counted from the bottom, its height of 1050
// leaves the top 30 out of reach.
const std::vector<wm::ScreenFrames> kScreen{{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}}};
const wm::ScreenLayout kLayout{kScreen, 0};

// Character frames 400 × 600: the head line is 90 below the top, the body 148 in from each side.
TEST(ConversationOnboardingPanels, ThePillSitsTwelveAboveTheHeadCentredAndOnScreen) {
    // Mid screen, x is 100 + 200 - 60 = 240 and y is 200 + 600 - 90 + 12 = 722. Near the top, y
    // would be 1082, so it drops to 1050 - 28 = 1022. Off the left edge, x would be -160 and
    // becomes 0.
    struct Case {
        const char* name;
        ws::Rect character;
        ws::Point expected;
    } cases[] = {
        {"mid screen", {100, 200, 400, 600}, {240, 722}},
        {"near the top: clamped under the visible top", {100, 560, 400, 600}, {240, 1022}},
        {"off the left edge", {-300, 200, 400, 600}, {0, 722}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(headPillOrigin(each.character, {120, 28}, kLayout), each.expected) << each.name;
    }
    EXPECT_EQ(headPillOrigin({100, 560, 400, 600}, {120, 28}, {}), (ws::Point{240, 1082})) << "no screens: unclamped";
}

TEST(ConversationOnboardingPanels, TheCardGoesBesideTheBodyTopOnTheHeadLine) {
    // On the right, x is 100 + 400 - 148 + 16 = 368 and y is 710 - 200 = 510. From 1500 the card
    // would end at 1768 + 302 = 2070, past 1920, so it goes left to 1500 + 148 - 16 - 302 = 1330.
    // In the low case y would be -90 and becomes 0.
    struct Case {
        const char* name;
        ws::Rect character;
        ws::Point expected;
    } cases[] = {
        {"right of the body", {100, 200, 400, 600}, {368, 510}},
        {"near the right edge: left of the body", {1500, 200, 400, 600}, {1330, 510}},
        {"near the left edge: stays right", {-200, 200, 400, 600}, {68, 510}},
        {"past the left edge: right, clamped in", {-400, 200, 400, 600}, {0, 510}},
        {"low: clamped above the bottom", {100, -400, 400, 600}, {368, 0}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(memoryCardOrigin(each.character, {302, 200}, kLayout), each.expected) << each.name;
    }
}

TEST(ConversationOnboardingTexts, TheKeyLabelIsEscapedAndTheArgumentKeysDefaultToTheirArgument) {
    EXPECT_EQ(escapedForMarkdown("Ctrl *"), "Ctrl \\*");
    EXPECT_EQ(escapedForMarkdown("a_b[c]`"), "a\\_b\\[c\\]\\`");
    EXPECT_EQ(holdToTalkText("Ctrl").resolved(), "Hold **Ctrl** to talk");
    EXPECT_EQ(holdToTalkText("*").arguments.front(), core::LocalizedArgument(std::string("\\*")));
    EXPECT_EQ(memoryTitle("Ivy").resolved(), "Ivy remembers");
    EXPECT_EQ(conversationOnboardingText("conversation_onboarding__save").resolved(), "Save");
    // Without a table the one-argument texts are their argument.
    EXPECT_EQ((core::LocalizedText{"conversation_onboarding__memory_title", nullptr, {std::string("Ivy")}}.resolved()), "Ivy");
    EXPECT_EQ(HeadPillContent::holdToTalk("Ctrl"), HeadPillContent::holdToTalk("Ctrl"));
    EXPECT_NE(HeadPillContent::holdToTalk("Ctrl"), HeadPillContent::holdToTalk("Alt"));
    EXPECT_NE(HeadPillContent::holdToTalk("Ctrl"), HeadPillContent::openMenu());
}

TEST(ConversationOnboardingTextsDeathTest, AMissingTableStopsTheProcess) {
    // The call runs in a child process, so its abort does not end the test run; the text is
    // matched against what the child wrote to stderr.
    EXPECT_DEATH(requireStringTable(nullptr), "unable to find bundle named ZuzerIdavuvad_ConversationOnboarding");
}

}  // namespace
}  // namespace lumora::conversationonboarding
