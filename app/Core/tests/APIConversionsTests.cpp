/*
 * Compares the app's own values with the backend responses they are converted from: animation
 * settings, characters, messages, messenger links and accounts. The tests mostly fill response
 * structs by hand, while the roster test starts from JSON, so it covers decoding and conversion in
 * one pass. Expected values are compared whole where the type allows it, and neighbouring fields
 * mostly get different values, so a swapped or dropped field shows up. The tests share no state
 * and can run in any order.
 */
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/Backend/APIConversions.h"
#include "Core/Backend/AnimationConfigAPI.h"
#include "Foundation/JSONCoding.h"
#include "LumoraAPI/CharacterListEndpoint.h"

namespace lumora::core {
namespace {

using nlohmann::json;
using renderingcontracts::StyleWeight;
using Entries = BackendStyleEntries;
using BackendSection = lumoraapi::Character::Bio::Section;

// dominantStyle picks the id with the greatest weight, and the earliest one on a tie. styleMix
// keeps the entries in their order with float weights, but gives nothing for an empty list, a
// single entry or an id that does not fit in 32 bits.
TEST(AnimationConfigAPITest, DominantStyleAndMix) {
    struct Case {
        const char* label;
        Entries entries;
        std::int64_t style;
        std::optional<std::vector<StyleWeight>> mix;
    };
    // Weights -1 and 0 must pick style 2: a search that began at weight 0 and asked for more would
    // find nothing and return 0. 5000000000 is above 4294967295, so the mix is dropped whole
    // instead of carrying a cut-off id, while the dominant style keeps all 64 bits. 1e300 is
    // clamped because converting a double outside the float range to float is undefined behaviour.
    const Case cases[] = {
        {"heavier later entry", {{3, 0.25}, {5, 0.75}}, 5, std::vector<StyleWeight>{{3, 0.25f}, {5, 0.75f}}},
        {"single entry", {{7, 1.0}}, 7, std::nullopt},
        {"tie keeps the first", {{1, 0.5}, {2, 0.5}}, 1, std::vector<StyleWeight>{{1, 0.5f}, {2, 0.5f}}},
        {"later tie does not replace", {{4, 0.2}, {9, 0.5}, {2, 0.5}}, 9,
         std::vector<StyleWeight>{{4, 0.2f}, {9, 0.5f}, {2, 0.5f}}},
        {"negative and zero weights", {{1, -1.0}, {2, 0.0}}, 2, std::vector<StyleWeight>{{1, -1.0f}, {2, 0.0f}}},
        {"empty", {}, 0, std::nullopt},
        {"weight rounded to the nearest float", {{1, 0.1}, {2, 0.9}}, 2,
         std::vector<StyleWeight>{{1, 0.1f}, {2, 0.9f}}},
        {"64-bit dominant style kept", {{5000000000LL, 1.0}}, 5000000000LL, std::nullopt},
        {"style beyond 32 bits drops the mix", {{5000000000LL, 0.9}, {2, 0.1}}, 5000000000LL, std::nullopt},
        {"weight beyond the float range clamped", {{1, 1e300}, {2, -1e300}}, 1,
         std::vector<StyleWeight>{{1, std::numeric_limits<float>::max()}, {2, -std::numeric_limits<float>::max()}}},
    };
    // Both functions get the same entries, so a row also shows where they differ: one may give a
    // style while the other gives no mix.
    for (const Case& c : cases) {
        EXPECT_EQ(dominantStyle(c.entries), c.style) << c.label;
        EXPECT_EQ(styleMix(c.entries), c.mix) << c.label;
    }
}

TEST(AnimationConfigAPITest, ConvertsBothListsAndKeepsTheSteps) {
    // The first list becomes style 5 with a two-entry mix, and the second, with its single entry,
    // becomes style 2 without a mix. The step counts 12 and 8 differ so that swapping body and
    // face would fail.
    const lumoraapi::AnimationConfig backend{12, 8, {{3, 0.25}, {5, 0.75}}, {{2, 1.0}}};
    EXPECT_EQ(makeAnimationConfig(backend),
              (AnimationConfig{12, 8, 5, 2, std::vector<StyleWeight>{{3, 0.25f}, {5, 0.75f}}, std::nullopt}));
}

// The decoder takes bytes, so the text is copied into a vector without its closing NUL. Text that
// does not decode throws, which fails the calling test.
lumoraapi::CharacterListResponse roster(const char* text) {
    const std::string body = text;
    return platform::decodeJSON<lumoraapi::CharacterListResponse>(std::vector<std::uint8_t>(body.begin(), body.end()));
}

// Character a has every optional part, b has none, and c has parts that are empty or unusable. One
// bad part must not cost the character or the rest of the list.
TEST(CharacterConversionTest, RosterKeepsOrderAndAbsentParts) {
    const auto response = roster(R"({"characters": [
        {"id": "a", "assetId": "aa", "title": "A", "animation": {"bodyDenoiseSteps": 1, "faceDenoiseSteps": 2,
         "animationStyle": 3, "faceAnimationStyle": 4},
         "bio": {"tags": [{"text": "t", "backgroundColor": "not-a-colour", "contentColor": "#fff"}], "intro": "hi",
                 "sections": [{"type": "qa", "question": "q", "answer": "a"},
                              {"type": "highlight", "label": "l", "labelColor": "#f00", "text": "x"},
                              {"type": "preferences", "likes": ["sun"], "dislikes": ["rain"]}],
                 "date_str": "May 1"},
         "media": {"avatar": "a.png", "music": "m.mp3"},
         "theme": {"id": "halloween", "outfit": {"cloth": "c", "defaultCloth": "d", "hair": "h"},
                   "media": {"music": "spooky.mp3", "avatar": "ignored.png"}}},
        {"id": "b", "assetId": "bb", "title": "B", "animation": {"bodyDenoiseSteps": 1, "faceDenoiseSteps": 2,
         "animationStyle": 3, "faceAnimationStyle": 4}},
        {"id": "c", "assetId": "cc", "title": "C", "animation": {"bodyDenoiseSteps": 1, "faceDenoiseSteps": 2,
         "animationStyle": 3, "faceAnimationStyle": 4}, "bio": {}, "media": "garbage",
         "theme": {"id": "Halloween", "outfit": {"cloth": "c", "defaultCloth": "d"}}}]})");
    // Stops the test here if a character is missing, since the checks below index up to 2.
    ASSERT_EQ(response.characters.size(), 3u);
    std::vector<AnimationCharacter> characters;
    for (const auto& character : response.characters) characters.push_back(makeAnimationCharacter(character));

    EXPECT_EQ(characters[0].id, "a");
    EXPECT_EQ(characters[0].assetId, "aa");
    EXPECT_EQ(characters[0].title, "A");
    // The reply gives plain style numbers here instead of weighted lists, so both mixes stay
    // absent.
    EXPECT_EQ(characters[0].animation, (AnimationConfig{1, 2, 3, 4, std::nullopt, std::nullopt}));
    // Colours are passed on as text without a check, so "not-a-colour" arrives unchanged. The
    // three section types must come out in the order of the reply.
    EXPECT_EQ(characters[0].bio,
              (CharacterBio{{{"t", "not-a-colour", "#fff"}},
                            "hi",
                            {CharacterBio::Section::qa("q", "a"), CharacterBio::Section::highlight("l", "#f00", "x"),
                             CharacterBio::Section::preferences({"sun"}, {"rain"})}}));
    // The birthday is taken from the biography's date_str and fills the second member; the first
    // is for dateValue, which this reply lacks.
    EXPECT_EQ(characters[0].birthday, (AnimationCharacter::Birthday{std::nullopt, "May 1"}));
    EXPECT_EQ(characters[0].media, (CharacterMedia{std::nullopt, std::nullopt, std::nullopt, "a.png", "m.mp3"}));
    // Of the theme's own media just the music is kept, so "ignored.png" appears nowhere in the
    // result.
    EXPECT_EQ(characters[0].theme, (CharacterTheme{CharacterTheme::Kind::halloween,
                                                   {"c", "d", "h", std::nullopt, std::nullopt}, "spooky.mp3"}));

    EXPECT_EQ(characters[1].id, "b");
    EXPECT_FALSE(characters[1].bio || characters[1].birthday || characters[1].media || characters[1].theme);

    // An empty object is still a biography, so c gets a default one where b has none. It holds no
    // date, hence no birthday.
    EXPECT_EQ(characters[2].bio, CharacterBio{});
    EXPECT_FALSE(characters[2].birthday);
    // Media that is a string instead of an object reads as empty media, present but without
    // values, and does not fail the list.
    EXPECT_EQ(characters[2].media, CharacterMedia{});
    // "Halloween" with a capital letter is not the known kind, so the theme is dropped although
    // its outfit is complete.
    EXPECT_FALSE(characters[2].theme);
}

TEST(CharacterConversionTest, ThemeNeedsTheExactKindAndAnOutfit) {
    using Theme = lumoraapi::CharacterThemeResponse;
    // Hair is left out between filled members, so a conversion that shifts the outfit by one place
    // gives a different result.
    const Theme::Outfit outfit{"c", "d", std::nullopt, "dh", "bg"};
    const lumoraapi::CharacterMediaResponse music{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "m.mp3"};
    struct Case {
        const char* label;
        Theme theme;
        std::optional<CharacterTheme> expected;
    };
    const CharacterTheme::Outfit converted{"c", "d", std::nullopt, "dh", "bg"};
    const Case cases[] = {
        {"halloween without media", {"halloween", outfit, std::nullopt},
         CharacterTheme{CharacterTheme::Kind::halloween, converted, std::nullopt}},
        {"halloween with music", {"halloween", outfit, music},
         CharacterTheme{CharacterTheme::Kind::halloween, converted, "m.mp3"}},
        {"halloween, media without music", {"halloween", outfit, lumoraapi::CharacterMediaResponse{}},
         CharacterTheme{CharacterTheme::Kind::halloween, converted, std::nullopt}},
        {"capital H", {"Halloween", outfit, music}, std::nullopt},
        {"other kind", {"christmas", outfit, music}, std::nullopt},
        {"no id", {std::nullopt, outfit, music}, std::nullopt},
        {"no outfit", {"halloween", std::nullopt, music}, std::nullopt},
    };
    // The id and the outfit decide whether there is a theme at all; missing music merely leaves
    // that member empty.
    for (const Case& c : cases) EXPECT_EQ(makeCharacterTheme(c.theme), c.expected) << c.label;
}

// The same character is filled in step by step: without a biography, then with one that has no
// date, then with a date. The first two must give no birthday, not an empty one.
TEST(CharacterConversionTest, BirthdayOnlyWithABiographyAndADate) {
    lumoraapi::Character character;
    character.id = "x";
    EXPECT_FALSE(makeAnimationCharacter(character).birthday);
    character.bio = lumoraapi::Character::Bio{};
    EXPECT_FALSE(makeAnimationCharacter(character).birthday);
    character.bio->dateValue = "2001-02-03";
    EXPECT_EQ(makeAnimationCharacter(character).birthday, (AnimationCharacter::Birthday{"2001-02-03", std::nullopt}));
}

// The newer message, id 2 created at 20, comes before id 1 created at 10. The conversion must keep
// that order and not sort by id or time.
TEST(MessageConversionTest, CopiesEveryFieldInOrder) {
    const lumoraapi::MessageListResponse response{
        {{2, "bot", "c1", "second", "text", "s1", "call", "seq", 20},
         {1, "user", "u1", "first", "voice", "s1", std::nullopt, std::nullopt, 10}},
        true,
        "next"};
    const MessagePage page = makeMessagePage(response);
    ASSERT_EQ(page.messages.size(), 2u);
    const Message& first = page.messages[0];
    EXPECT_EQ(first.id, 2);
    EXPECT_EQ(first.authorType, "bot");
    EXPECT_EQ(first.authorId, "c1");
    EXPECT_EQ(first.content, "second");
    EXPECT_EQ(first.messageType, "text");
    EXPECT_EQ(first.sessionId, "s1");
    EXPECT_EQ(first.callId, "call");
    EXPECT_EQ(first.sequenceUid, "seq");
    EXPECT_EQ(first.createdAt, 20);
    EXPECT_EQ(page.messages[1].id, 1);
    // A missing call id stays absent and does not turn into an empty string.
    EXPECT_FALSE(page.messages[1].callId);
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.cursor, "next");

    // An empty last page is valid: no messages, nothing more to load and no cursor to continue
    // from.
    const MessagePage empty = makeMessagePage({{}, false, std::nullopt});
    EXPECT_TRUE(empty.messages.empty());
    EXPECT_FALSE(empty.hasMore);
    EXPECT_FALSE(empty.cursor);
}

TEST(MessengerConversionTest, OnlyActiveBotsInReplyOrder) {
    // The status is compared exactly, so "Active" is skipped just like "pending". The two bots
    // left, b1 and b4, keep their order and lose the status, which the app's type does not hold.
    const lumoraapi::TelegramManagedBotsStatusResponse response{{{"b1", "one", "c1", "active"},
                                                                  {"b2", "two", "c2", "pending"},
                                                                  {"b3", "three", "c3", "Active"},
                                                                  {"b4", "four", "c4", "active"}}};
    EXPECT_EQ(makeTelegramBots(response),
              (std::vector<TelegramBot>{{"b1", "one", "c1"}, {"b4", "four", "c4"}}));
    EXPECT_TRUE(makeTelegramBots({}).empty());
}

TEST(MessengerConversionTest, LinkNeedsAURL) {
    EXPECT_EQ(makeTelegramLinkInit({"https://t.me/newbot/abc?start=x", "user_bot", "Ann", "lt"}),
              (TelegramLinkInit{"https://t.me/newbot/abc?start=x", "user_bot", "Ann", "lt"}));
    // An empty link, one with spaces and one with a broken percent escape ("zz" is not
    // hexadecimal) each refuse the whole result, even though the other three values are present.
    const char* invalid[] = {"", "not a url", "https://t.me/%zz"};
    for (const char* link : invalid) EXPECT_FALSE(makeTelegramLinkInit({link, "u", "n", "t"})) << link;
}

TEST(AccountConversionTest, UserAndSessionCredentials) {
    EXPECT_EQ(makeCurrentUser({"u1", std::nullopt, "ann"}), (CurrentUser{"u1", std::nullopt, "ann"}));

    // The two sign-in replies have different shapes, with the token direct in one and nested in
    // the other, but lead to the same type. Token, user id and e-mail are kept; the other user
    // fields are dropped, and a missing e-mail stays absent.
    const lumoraapi::SessionCredentialsResponse social{"tok", {"u1", std::nullopt, "Ann", "c", "u"}};
    EXPECT_EQ(makeSessionCredentials(social), (api::SessionCredentials{"tok", "u1", std::nullopt}));
    const lumoraapi::VerifyOneTimeTokenResponse verified{{"tok2"}, {"u2", "e@example.test", {}, {}, {}}};
    EXPECT_EQ(makeSessionCredentials(verified), (api::SessionCredentials{"tok2", "u2", "e@example.test"}));
}

}  // namespace
}  // namespace lumora::core
