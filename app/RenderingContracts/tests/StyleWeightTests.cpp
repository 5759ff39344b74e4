/*
 * Pins down how StyleWeight reads from JSON, writes back to it, compares and hashes. Each test
 * stands alone and goes through platform::decodeValue or the type's own operators; the failure
 * cases compare the kind of the DecodingError, not its text.
 */
#include "RenderingContracts/StyleWeight.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"

namespace lumora::renderingcontracts {
namespace {

using nlohmann::json;
using platform::DecodingError;

TEST(StyleWeightTest, DecodesBothRequiredKeys) {
    // The extra "x" shows that unknown keys are ignored, and 0.25 is exact in binary, so a plain
    // equality check on the float holds.
    const StyleWeight value = platform::decodeValue<StyleWeight>(json::parse(R"({"style": -4, "weight": 0.25, "x": 1})"));
    EXPECT_EQ(value.style, -4);
    EXPECT_EQ(value.weight, 0.25f);
}

TEST(StyleWeightTest, RejectsMalformedObjects) {
    struct Case {
        const char* text;
        DecodingError::Kind kind;
    };
    // A missing key and a null value are different kinds, and so are a number that does not fit an
    // int (2147483648, 1.5) and a value of the wrong JSON type.
    const Case cases[] = {
        {R"({"weight": 1})", DecodingError::Kind::keyNotFound},
        {R"({"style": 1})", DecodingError::Kind::keyNotFound},
        {R"({"style": 2147483648, "weight": 1})", DecodingError::Kind::dataCorrupted},
        {R"({"style": -2147483649, "weight": 1})", DecodingError::Kind::dataCorrupted},
        {R"({"style": 1.5, "weight": 1})", DecodingError::Kind::dataCorrupted},
        {R"({"style": "1", "weight": 1})", DecodingError::Kind::typeMismatch},
        {R"({"style": 1, "weight": "1"})", DecodingError::Kind::typeMismatch},
        {R"({"style": 1, "weight": null})", DecodingError::Kind::valueNotFound},
        {R"([1, 2])", DecodingError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        try {
            platform::decodeValue<StyleWeight>(json::parse(c.text));
            // Non-fatal, so the remaining cases still run after one decodes unexpectedly.
            ADD_FAILURE() << c.text << " decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.text << ": " << error.what();
        }
    }
}

TEST(StyleWeightTest, AcceptsTheEdgesOfTheStyleRange) {
    EXPECT_EQ(platform::decodeValue<StyleWeight>(json::parse(R"({"style": 2147483647, "weight": 0})")).style,
              2147483647);
    // Written as a subtraction to stay an int: the literal 2147483648 does not fit one.
    EXPECT_EQ(platform::decodeValue<StyleWeight>(json::parse(R"({"style": -2147483648, "weight": 0})")).style,
              -2147483647 - 1);
}

TEST(StyleWeightTest, EncodesBothKeysAndRoundTrips) {
    const StyleWeight value{7, 0.1f};
    const json encoded = value;
    EXPECT_EQ(encoded.size(), 2u);
    EXPECT_EQ(encoded.at("style"), 7);
    // 0.1f has no exact binary form, so this fails if the text form loses digits.
    EXPECT_EQ(platform::decodeValue<StyleWeight>(json::parse(encoded.dump())), value);
}

TEST(StyleWeightTest, EqualityAndHashingTreatBothZerosAlike) {
    const StyleWeight positive{3, 0.0f};
    const StyleWeight negative{3, -0.0f};
    EXPECT_EQ(positive, negative);
    // The two zeros differ in their sign bit, so hashing raw bits would give equal values
    // different hashes and break unordered containers.
    EXPECT_EQ(std::hash<StyleWeight>{}(positive), std::hash<StyleWeight>{}(negative));
    EXPECT_NE((StyleWeight{3, 0.5f}), (StyleWeight{4, 0.5f}));
    EXPECT_NE((StyleWeight{3, 0.5f}), (StyleWeight{3, 0.25f}));
}

}  // namespace
}  // namespace lumora::renderingcontracts
