/*
 * Checks snake-case key conversion, generated UUID strings and the depth limit of the JSON parser.
 * The single-key rules are pinned in a table first, so the whole-document test needs just one
 * nested sample to show that objects inside arrays are reached. No state is shared between the
 * tests.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Foundation/JSONKeyConversion.h"
#include "Foundation/UUID.h"

namespace lumora::platform {
namespace {

TEST(JSONKeyConversion, ConvertsSnakeCaseKeys) {
    // Underscores at the ends stay and those between words go: "__a_b" keeps its first two and
    // joins the rest to "aB", while the doubled one in "a__b" adds no empty word.
    const std::pair<const char*, const char*> cases[] = {
        {"call_id", "callId"},
        {"audio_start_ms", "audioStartMs"},
        {"callId", "callId"},
        {"CallId", "CallId"},          // no inner underscore: unchanged
        {"URL_value", "urlValue"},     // first word lower-cased
        {"user_ID", "userId"},         // later words: capital, then lower case
        {"_private_key_", "_privateKey_"},
        {"__a_b", "__aB"},
        {"a__b", "aB"},
        {"_", "_"},
        {"", ""},
        {"type", "type"},
        {"_leading", "_leading"},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(convertFromSnakeCase(key), expected) << key;
}

TEST(JSONKeyConversion, ConvertsKeysAtEveryDepthButNotValues) {
    const auto converted = convertingKeysFromSnakeCase(nlohmann::json::parse(
        R"({"call_id":"a_b","data":{"step_id":"s","list":[{"ttl_ms":1}]},"card":"bio_confirm"})"));
    EXPECT_EQ(converted, nlohmann::json::parse(
                             R"({"callId":"a_b","data":{"stepId":"s","list":[{"ttlMs":1}]},"card":"bio_confirm"})"));
}

TEST(UUIDString, IsAnUpperCaseVersion4UUIDAndRandom) {
    // The fixed 4 is the version digit, and [89AB] the four values the variant bits allow.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const auto uuid = makeUUIDString();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so 64 entries mean that no two calls agreed.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace lumora::platform

#include "Foundation/UntrustedJSON.h"

namespace lumora::platform {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(UntrustedJSON, RefusesDeepNestingButReadsDocumentsWithinTheLimit) {
    const std::string deep(100000, '[');
    EXPECT_THROW(parseUntrustedJSON(bytesOf(deep)), DecodingError);
    // The limit is inclusive: four nested arrays pass a limit of 4, five do not.
    const std::string atLimit = std::string(4, '[') + std::string(4, ']');
    EXPECT_EQ(parseUntrustedJSON(bytesOf(atLimit), 4), nlohmann::json::parse(atLimit));
    EXPECT_THROW(parseUntrustedJSON(bytesOf("[[[[[]]]]]"), 4), DecodingError);
    EXPECT_THROW(parseUntrustedJSON(bytesOf("{\"a\":")), DecodingError);
    EXPECT_EQ(parseUntrustedJSON(bytesOf(R"({"a":{"b":[1]}})")), nlohmann::json::parse(R"({"a":{"b":[1]}})"));
}

}  // namespace
}  // namespace lumora::platform
