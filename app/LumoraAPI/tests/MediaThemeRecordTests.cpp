/*
 * Checks the lenient side of character decoding: media links, the theme and the URL test for
 * texts. The records are mostly decoded as part of a whole character, so a fault that escaped from
 * them would show up as a failed character. Unusable parts are expected to become absent values,
 * with the outfit as the one piece that is kept or lost as a whole.
 */
#include <gtest/gtest.h>

#include "LumoraAPI/Character.h"
#include "LumoraAPI/URLText.h"
#include "RecordTesting.h"

namespace lumora::lumoraapi {
namespace mediathemerecordtests {
namespace {

using namespace lumoraapi::testing;
using nlohmann::json;
using Outfit = CharacterThemeResponse::Outfit;

// Builds a valid character and sets one top-level key, adding or replacing it. Unlike the helper
// of the same name in the character tests, it cannot remove a key.
json characterWith(const std::string& key, const json& value) {
    json result = {{"id", "c"},
                   {"assetId", "a"},
                   {"title", "t"},
                   {"animation", {{"bodyDenoiseSteps", 1}, {"faceDenoiseSteps", 1}, {"animationStyle", 1},
                                  {"faceAnimationStyle", 1}}}};
    result[key] = value;
    return result;
}

// Of the inputs tried, only null leaves the character without a media record. A text, a list or a
// number in its place gives a record with no links.
TEST(CharacterMediaResponseTest, DecodesLenientlyAndNeverFailsTheCharacter) {
    struct Case {
        const char* label;
        json media;
        // An empty optional means no record at all; CharacterMediaResponse{} means a record whose
        // five links are absent.
        std::optional<CharacterMediaResponse> expected;
    };
    // Each link is judged separately: with introVideo 5 and avatar "a/b.png", the first becomes
    // absent and the second is kept. Relative references count as URLs; empty texts and texts with
    // spaces do not.
    const Case cases[] = {
        {"null", nullptr, std::nullopt},
        {"all five", json::parse(R"({"introVideo": "https://cdn.example.test/v.mp4", "introImage": "i.png",
                                     "portraitFull": "p.png", "avatar": "a.png", "music": "m.mp3", "x": 1})"),
         CharacterMediaResponse{"https://cdn.example.test/v.mp4", "i.png", "p.png", "a.png", "m.mp3"}},
        {"number and relative URL", json::parse(R"({"introVideo": 5, "avatar": "a/b.png"})"),
         CharacterMediaResponse{std::nullopt, std::nullopt, std::nullopt, "a/b.png", std::nullopt}},
        {"empty text is no URL", json::parse(R"({"music": ""})"), CharacterMediaResponse{}},
        {"text with spaces is no URL", json::parse(R"({"avatar": "not a url"})"), CharacterMediaResponse{}},
        {"a text", "garbage", CharacterMediaResponse{}},
        {"an empty list", json::array(), CharacterMediaResponse{}},
        {"a number", 12, CharacterMediaResponse{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode<Character>(characterWith("media", c.media).dump()).media, c.expected) << c.label;
    }
}

TEST(CharacterMediaResponseTest, EncodesOnlyPresentLinks) {
    json encoded = CharacterMediaResponse{std::nullopt, std::nullopt, std::nullopt, "a.png", std::nullopt};
    // Absent links are left out of the object and not written as null.
    EXPECT_EQ(encoded, json::parse(R"({"avatar": "a.png"})"));
    encoded = CharacterMediaResponse{"v", "i", "p", "a", "m"};
    // The size of a JSON object is its number of keys, so each of the five links got one.
    EXPECT_EQ(encoded.size(), 5u);
    // A record without links encodes to an empty object, not to null, which would decode to no
    // record.
    EXPECT_EQ(json(CharacterMediaResponse{}), json::object());
}

// Id and media tolerate faults, but the outfit is all or nothing. A missing defaultCloth or a
// numeric hair drops the outfit and leaves the rest of the theme standing; a null hair merely
// counts as missing.
TEST(CharacterThemeResponseTest, DecodesLenientlyWithAStrictOutfit) {
    // The record form of outfitJSON below. Both are used by the two cases about the id and must be
    // changed together.
    const Outfit outfit{"witch", "dress", std::nullopt, std::nullopt, std::nullopt};
    const json outfitJSON = {{"cloth", "witch"}, {"defaultCloth", "dress"}};
    struct Case {
        const char* label;
        json theme;
        std::optional<CharacterThemeResponse> expected;
    };
    // The id is not matched against known names, so "Halloween" is kept with its capital, while a
    // numeric id becomes absent. A list in place of the theme gives an empty theme; null gives
    // none.
    const Case cases[] = {
        {"null", nullptr, std::nullopt},
        {"full",
         {{"id", "halloween"}, {"outfit", {{"cloth", "c"}, {"defaultCloth", "d"}, {"hair", "h"}, {"defaultHair", "dh"},
                                           {"background", "bg"}}}, {"media", {{"music", "m.mp3"}}}},
         CharacterThemeResponse{"halloween", Outfit{"c", "d", "h", "dh", "bg"},
                                CharacterMediaResponse{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "m.mp3"}}},
        {"unknown id kept", {{"id", "Halloween"}, {"outfit", outfitJSON}},
         CharacterThemeResponse{"Halloween", outfit, std::nullopt}},
        {"numeric id", {{"id", 3}, {"outfit", outfitJSON}}, CharacterThemeResponse{std::nullopt, outfit, std::nullopt}},
        {"outfit without defaultCloth", {{"id", "halloween"}, {"outfit", {{"cloth", "c"}}}, {"media", json::object()}},
         CharacterThemeResponse{"halloween", std::nullopt, CharacterMediaResponse{}}},
        {"hair null, background missing",
         {{"outfit", {{"cloth", "c"}, {"defaultCloth", "d"}, {"hair", nullptr}}}},
         CharacterThemeResponse{std::nullopt, Outfit{"c", "d", std::nullopt, std::nullopt, std::nullopt}, std::nullopt}},
        {"hair of another type", {{"outfit", {{"cloth", "c"}, {"defaultCloth", "d"}, {"hair", 3}}}},
         CharacterThemeResponse{}},
        {"garbage media", {{"media", "x"}}, CharacterThemeResponse{std::nullopt, std::nullopt, CharacterMediaResponse{}}},
        {"a list", json::array({1, 2}), CharacterThemeResponse{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode<Character>(characterWith("theme", c.theme).dump()).theme, c.expected) << c.label;
    }
}

// Relative references and schemes other than https are accepted. The last text fails because a
// percent sign must be followed by two hexadecimal digits.
TEST(URLTextTest, AcceptsURLReferencesOnly) {
    EXPECT_TRUE(isURLText("https://example.test/a?b=c#d"));
    EXPECT_TRUE(isURLText("a/b.png"));
    EXPECT_TRUE(isURLText("tg://resolve?domain=bot"));
    EXPECT_FALSE(isURLText(""));
    EXPECT_FALSE(isURLText("has space"));
    EXPECT_FALSE(isURLText("100%"));
}

}  // namespace
}  // namespace mediathemerecordtests
}  // namespace lumora::lumoraapi
