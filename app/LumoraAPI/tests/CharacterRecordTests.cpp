/*
 * Checks how character JSON is decoded into records and how the two character endpoints become
 * HTTP requests. The decoding tests mostly take a small valid character, change one field, dump it
 * to text and decode that text, so parsing is covered together with field reading. Strictness
 * depends on the level: a list skips a malformed character with a warning, while the same
 * character decoded by itself is an error. Where warnings matter, the log capture is installed
 * before the decoding it observes. The request tests compare method, path, query and body.
 */
#include <gtest/gtest.h>

#include "API/Endpoint.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "LumoraAPI/CharacterConfigEndpoint.h"
#include "LumoraAPI/CharacterListEndpoint.h"
#include "RecordTesting.h"

namespace lumora::lumoraapi {
namespace {

using namespace lumoraapi::testing;
using fernhollowlogger::testing::CapturingLog;
using nlohmann::json;
using Kind = platform::DecodingError::Kind;
using Section = Character::Bio::Section;
using StyleEntry = AnimationConfig::StyleEntry;

// Checked while compiling, so an endpoint that loses its input or its reply type stops the build
// instead of failing a test.
static_assert(api::InOutEndpoint<CharacterListEndpoint>);
static_assert(api::InOutEndpoint<CharacterConfigEndpoint>);

// Builds the smallest character that decodes: the optional bio, media and theme are left out. The
// texts derive from the id, so character("a") has assetId "asset-a" and title "Title a".
json character(const std::string& id) {
    return {{"id", id},
            {"assetId", "asset-" + id},
            {"title", "Title " + id},
            {"animation", {{"bodyDenoiseSteps", 4}, {"faceDenoiseSteps", 6}, {"animationStyle", 3},
                           {"faceAnimationStyle", 1}}}};
}

// A character whose one field is replaced (or removed, for a discarded value).
json characterWith(const std::string& key, const json& value) {
    json result = character("c");
    // A discarded value has no valid JSON form, so storing it would spoil the dumped text. It
    // serves as the signal to erase the key.
    if (value.is_discarded()) {
        result.erase(key);
    } else {
        result[key] = value;
    }
    return result;
}

// Reaches the nested style field, which characterWith cannot do because it sets top-level keys.
json withAnimationStyle(const json& style) {
    json result = character("c");
    result["animation"]["animationStyle"] = style;
    return result;
}

// Pass this to characterWith to test a missing key. A nullptr is a different case: the key stays
// and holds null.
const json kRemoved = json(json::value_t::discarded);

// Five elements go in and three are unusable: one without a title, a null and a number. The other
// two must survive in their original order.
TEST(CharacterListResponseTest, DropsMalformedCharactersWithOneWarningEach) {
    // Must come before the decode call, since the warnings are written while the list is being
    // read.
    const auto log = CapturingLog::install();
    json reply = {{"characters", {character("a"), characterWith("title", kRemoved), character("c"), nullptr, 5}}};
    const auto response = decode<CharacterListResponse>(reply.dump());

    ASSERT_EQ(response.characters.size(), 2u);
    EXPECT_EQ(response.characters[0].id, "a");
    EXPECT_EQ(response.characters[1].id, "c");
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 3u);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the line
    // starts with this prefix.
    for (const auto& line : lines) EXPECT_EQ(line.rfind("CharacterList: Skipping malformed character: ", 0), 0u) << line;
    // The first warning belongs to the character without a title, and it has to name the key so
    // that the log shows what was wrong.
    EXPECT_NE(lines[0].find("title"), std::string::npos) << lines[0];
}

// Leniency applies to the elements, not to the list. An empty list is a valid, silent reply, but a
// reply without a usable list is an error.
TEST(CharacterListResponseTest, TheListItselfIsRequired) {
    const auto log = CapturingLog::install();
    EXPECT_TRUE(decode<CharacterListResponse>(R"({"characters": []})").characters.empty());
    EXPECT_TRUE(log->lines().empty());

    struct Case {
        const char* text;
        Kind kind;
    };
    // Missing key, null and wrong type are told apart by kind. The last case has a list where the
    // reply object belongs.
    const Case cases[] = {
        {"{}", Kind::keyNotFound},
        {R"({"characters": null})", Kind::valueNotFound},
        {R"({"characters": {}})", Kind::typeMismatch},
        {R"([])", Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        const auto error = decodingError<CharacterListResponse>(c.text);
        // Stops the test here when decoding succeeded, because the next line dereferences the
        // result.
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->kind(), c.kind) << c.text;
    }
}

// A plain integer is shorthand for one entry of full weight: 3 decodes to {3, 1.0}. A list keeps
// its order and the weights it was given.
TEST(CharacterTest, StyleListIsAnIntegerOrANonEmptyListOfEntries) {
    struct Case {
        const char* label;
        json style;
        std::vector<StyleEntry> entries;  // empty: the character fails
    };
    const Case cases[] = {
        {"integer", 3, {{3, 1.0}}},
        {"list in order", json::parse(R"([{"style": 2, "weight": 0.25}, {"style": 5, "weight": 0.75}])"),
         {{2, 0.25}, {5, 0.75}}},
        {"empty list", json::array(), {}},
        {"fraction", 2.5, {}},
        {"text", "3", {}},
        {"entry without weight", json::parse(R"([{"style": 2}])"), {}},
        {"null", nullptr, {}},
    };
    for (const Case& c : cases) {
        const std::string text = withAnimationStyle(c.style).dump();
        // No entries can stand for "must fail" because an empty style list is itself refused, so
        // it is never a successful result.
        if (c.entries.empty()) {
            EXPECT_TRUE(decodingError<Character>(text)) << c.label;
        } else {
            EXPECT_EQ(decode<Character>(text).animation.animationStyle, c.entries) << c.label;
        }
    }
    // Decoded once more to look at the details. The value has the right JSON type but unacceptable
    // content, hence dataCorrupted and not typeMismatch.
    const auto empty = decodingError<Character>(withAnimationStyle(json::array()).dump());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind(), Kind::dataCorrupted);
    EXPECT_EQ(empty->detail(), "empty style list");
    // The path runs from the character down to the field. It carries no index, since the list as a
    // whole is at fault.
    EXPECT_EQ(empty->codingPath(), "animation.animationStyle");
}

TEST(CharacterTest, RequiredFieldsAndUnknownKeys) {
    // The additional "rating" key must be ignored, so a reply may gain fields without breaking the
    // decoder.
    const auto decoded = decode<Character>(characterWith("rating", 5).dump());
    EXPECT_EQ(decoded.id, "c");
    EXPECT_EQ(decoded.assetId, "asset-c");
    EXPECT_EQ(decoded.animation.bodyDenoiseSteps, 4);
    EXPECT_EQ(decoded.animation.faceAnimationStyle, (std::vector<StyleEntry>{{1, 1.0}}));
    // One expectation covers three fields: it fails as soon as one of them is present.
    EXPECT_FALSE(decoded.bio || decoded.media || decoded.theme);

    const char* required[] = {"id", "assetId", "title", "animation"};
    // Each round starts from a fresh valid character and erases one key, so the error can come
    // from that key alone.
    for (const char* key : required) {
        const auto error = decodingError<Character>(characterWith(key, kRemoved).dump());
        ASSERT_TRUE(error) << key;
        EXPECT_EQ(error->kind(), Kind::keyNotFound) << key;
    }
    // A gap inside the nested animation object fails the character too; it is not replaced by a
    // default.
    json noSteps = character("c");
    noSteps["animation"].erase("faceDenoiseSteps");
    EXPECT_TRUE(decodingError<Character>(noSteps.dump()));
}

// An absent or null bio leaves the character without one, while an empty object gives a bio with
// default fields. Comparing whole optionals keeps these two results apart.
TEST(CharacterTest, Biography) {
    struct Case {
        const char* label;
        json bio;
        std::optional<Character::Bio> expected;  // absent: the character fails, or has no bio (see `fails`)
        // Needed because `expected` is empty both for a failing character and for one that has no
        // bio.
        bool fails;
    };
    // A section is dropped only when its type is a text that is not recognised. "QA" counts as
    // such, so its question and answer are lost and the bio ends up empty. A section whose type is
    // missing or is not a text fails the character, as does a recognised type with a field
    // missing.
    const Case cases[] = {
        {"absent", kRemoved, std::nullopt, false},
        {"null", nullptr, std::nullopt, false},
        {"empty object", json::object(), Character::Bio{}, false},
        {"full",
         json::parse(R"({"tags": [{"text": "t", "backgroundColor": "#000", "contentColor": "#fff"}], "intro": "hi",
                         "date_value": "2001-02-03", "date_str": "Feb 3"})"),
         Character::Bio{{{"t", "#000", "#fff"}}, "hi", {}, "2001-02-03", "Feb 3"}, false},
        {"camel-case date keys are not read", json::parse(R"({"dateValue": "2001-02-03", "dateString": "x"})"),
         Character::Bio{}, false},
        {"unknown section kind dropped",
         json::parse(R"({"sections": [{"type": "qa", "question": "q", "answer": "a", "label": "ignored"},
                                      {"type": "poll", "options": []},
                                      {"type": "highlight", "label": "l", "labelColor": "#f00", "text": "x"},
                                      {"type": "preferences", "likes": ["a"], "dislikes": []}]})"),
         Character::Bio{{}, "", {Section::qa("q", "a"), Section::highlight("l", "#f00", "x"),
                                 Section::preferences({"a"}, {})}, std::nullopt, std::nullopt},
         false},
        {"qa without answer", json::parse(R"({"sections": [{"type": "qa", "question": "q"}]})"), std::nullopt, true},
        {"section without type", json::parse(R"({"sections": [{"question": "q", "answer": "a"}]})"), std::nullopt,
         true},
        {"type in other case", json::parse(R"({"sections": [{"type": "QA", "question": "q", "answer": "a"}]})"),
         Character::Bio{}, false},
        {"type not a text", json::parse(R"({"sections": [{"type": 3}]})"), std::nullopt, true},
        {"section not an object", json::parse(R"({"sections": ["qa"]})"), std::nullopt, true},
        {"tag without contentColor", json::parse(R"({"tags": [{"text": "t", "backgroundColor": "#000"}]})"),
         std::nullopt, true},
        {"intro not a string", json::parse(R"({"intro": 4})"), std::nullopt, true},
        {"sections not a list", json::parse(R"({"sections": {}})"), std::nullopt, true},
        {"bio not an object", "text", std::nullopt, true},
    };
    const auto log = CapturingLog::install();
    for (const Case& c : cases) {
        const std::string text = characterWith("bio", c.bio).dump();
        if (c.fails) {
            EXPECT_TRUE(decodingError<Character>(text)) << c.label;
        } else {
            EXPECT_EQ(decode<Character>(text).bio, c.expected) << c.label;
        }
    }
    // Sections of unknown kinds disappear without a warning, unlike malformed characters in a
    // list.
    EXPECT_TRUE(log->lines().empty());
}

// Dropping belongs to reading the list of sections. A single section has nothing to fall back on,
// so an unknown type is thrown as an error.
TEST(CharacterTest, ASectionOfAnUnknownTypeReadAloneIsADecodingError) {
    try {
        platform::decodeValue<Section>(json::parse(R"({"type": "poll"})"));
        // Reached only if nothing was thrown; without it the test would pass when the section
        // decoded.
        ADD_FAILURE() << "decoded";
    } catch (const platform::DecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
        // The path is relative to the value being decoded, here the section itself, so no
        // "bio.sections" prefix appears.
        EXPECT_EQ(error.codingPath(), "type");
    }
}

// The index counts positions in the received list. The dropped "poll" still occupies 0, so the
// faulty section is reported as sections[1] and can be found in the raw reply.
TEST(CharacterTest, SectionErrorsCarryTheirPath) {
    const auto error = decodingError<Character>(
        characterWith("bio", json::parse(R"({"sections": [{"type": "poll"}, {"type": "qa", "question": "q"}]})"))
            .dump());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::keyNotFound);
    EXPECT_EQ(error->codingPath(), "bio.sections[1].answer");
}

TEST(CharacterEndpointsTest, RequestsCarryBothQueryItemsAndNoBody) {
    const auto list = api::request(CharacterListEndpoint({"1.2.3", "3.1.5"}), kBaseURL);
    EXPECT_EQ(list.httpMethod, "GET");
    EXPECT_EQ(encodedPath(list), "/api/characters");
    // Compared as a vector, so the order of the items is fixed as well as their values.
    EXPECT_EQ(queryItems(list), (std::vector<platform::URLQueryItem>{{"buildNumber", "1.2.3"}, {"modelVersion", "3.1.5"}}));
    EXPECT_FALSE(list.body);

    // Empty texts are still sent as items with empty values; they are not treated as absent.
    const auto emptyTexts = api::request(CharacterListEndpoint({"", ""}), kBaseURL);
    EXPECT_EQ(queryItems(emptyTexts), (std::vector<platform::URLQueryItem>{{"buildNumber", ""}, {"modelVersion", ""}}));

    const auto config = api::request(CharacterConfigEndpoint("abc", {"b", "m"}), kBaseURL);
    EXPECT_EQ(config.httpMethod, "GET");
    // This path has no "/api" prefix, in contrast to the list endpoint above.
    EXPECT_EQ(encodedPath(config), "/characters/abc");
    EXPECT_EQ(queryItems(config), (std::vector<platform::URLQueryItem>{{"buildNumber", "b"}, {"modelVersion", "m"}}));
    EXPECT_FALSE(config.body);
    EXPECT_TRUE(api::requiresAuthentication(CharacterListEndpoint({"", ""})));
    EXPECT_TRUE(api::requiresAuthentication(CharacterConfigEndpoint("abc", {"", ""})));
}

// The identifier is escaped before it joins the path. Otherwise a slash would split it into two
// segments, "?" or "#" would end the path, and ".." could be resolved away together with the
// segment before it. A percent sign becomes %25 so that it is not read as the start of an escape.
// Colon and "@" are legal inside a segment and stay as they are.
TEST(CharacterEndpointsTest, AnIdentifierStaysOnePathSegment) {
    struct Case {
        const char* id;
        const char* path;
    };
    const Case cases[] = {
        {"a/b", "/characters/a%2Fb"},
        {"a?b#c", "/characters/a%3Fb%23c"},
        {"100%", "/characters/100%25"},
        {"..", "/characters/%2E%2E"},
        {"a b", "/characters/a%20b"},
        {"x:y@z", "/characters/x:y@z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodedPath(api::request(CharacterConfigEndpoint(c.id, {"", ""}), kBaseURL)), c.path) << c.id;
    }
}

}  // namespace
}  // namespace lumora::lumoraapi
