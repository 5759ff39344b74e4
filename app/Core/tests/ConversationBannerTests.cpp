/*
 * Checks which of several optional banners wins: a failed connection beats a denied microphone,
 * which beats a theme, wherever each stands in the list. Empty slots are passed over, and a list
 * without banners gives none.
 */
#include "Core/Conversation/ConversationBanner.h"

#include <gtest/gtest.h>

#include <vector>

using lumora::core::CharacterTheme;
using lumora::core::ConversationBanner;

TEST(ConversationBanner, HighestPriorityPicksTheStrongestAndTiesGoToTheFirst) {
    const auto failed = ConversationBanner::connectionFailed();
    const auto mic = ConversationBanner::microphoneDenied();
    const auto theme = ConversationBanner::theme(CharacterTheme::Kind::halloween);
    using List = std::vector<std::optional<ConversationBanner>>;
    const struct {
        List banners;
        std::optional<ConversationBanner> expected;
    } cases[] = {
        {{}, std::nullopt},
        {{std::nullopt, std::nullopt}, std::nullopt},
        {{theme}, theme},
        {{theme, mic}, mic},
        {{mic, failed}, failed},
        {{failed, mic, theme}, failed},
        {{mic, std::nullopt, theme}, mic},
        {{theme, std::nullopt, failed}, failed},
        {{mic, mic}, mic},
    };
    for (const auto& c : cases) EXPECT_EQ(ConversationBanner::highestPriority(c.banners), c.expected);

    // Banners compare by value, which the table relies on: two made separately from the same theme
    // are equal.
    EXPECT_EQ(theme, ConversationBanner::theme(CharacterTheme::Kind::halloween));
    EXPECT_NE(theme, mic);
}
