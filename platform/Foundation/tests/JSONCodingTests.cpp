/*
 * Exercises the JSON layer from both sides: decoding into records through from_json readers, and
 * encoding back to text. Most decoding tests provoke a fault and then check the kind and the path
 * carried by the DecodingError, since callers see those instead of the parser's or reader's own
 * exceptions. The small record types here exist to fail in chosen ways: through the field helpers,
 * through nlohmann's own access, or with unrelated exceptions. The rest covers raw NUL bytes,
 * number limits and what the encoder escapes, replaces or refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Foundation/JSONCoding.h"
#include "Foundation/UntrustedJSON.h"

namespace lumora::platform {
namespace jsoncodingtests {
namespace {

struct User {
    std::string id;
    std::optional<std::string> email;
    bool operator==(const User&) const = default;
};

// Found by nlohmann through argument-dependent lookup, so it has to stay in the same namespace as
// the record.
void from_json(const nlohmann::json& json, User& user) {
    user.id = decodeField<std::string>(json, "id");
    user.email = decodeOptionalField<std::string>(json, "email");
}

struct Reply {
    std::vector<User> users;
    std::int32_t count = 0;
};

// The fields are read in order and the first fault ends the decode, so a document lacking both
// keys would be reported under "users".
void from_json(const nlohmann::json& json, Reply& reply) {
    reply.users = decodeField<std::vector<User>>(json, "users");
    reply.count = decodeField<std::int32_t>(json, "count");
}

// Copies by the view's length, so a NUL inside the text reaches the decoder.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(JSONCodingTest, DecodesRecordsWithOptionalsAbsentOrNull) {
    // Two tolerances are covered along the way: the unknown key "extra" is ignored, and 3.0 is
    // accepted for an integer because it has no fractional part.
    const auto reply = decodeJSON<Reply>(bytes(
        R"({"users":[{"id":"a","email":"a@x"},{"id":"b"},{"id":"c","email":null,"extra":1}],"count":3.0})"));
    EXPECT_EQ(reply.users, (std::vector<User>{{"a", "a@x"}, {"b", std::nullopt}, {"c", std::nullopt}}));
    EXPECT_EQ(reply.count, 3);
}

TEST(JSONCodingTest, ErrorsNameTheKindAndThePath) {
    struct Case {
        const char* body;
        DecodingError::Kind kind;
        const char* path;
    };
    // A number that the field cannot hold is dataCorrupted, not typeMismatch: 1.5 is not whole,
    // and 4294967296 is 2^32, beyond a 32-bit integer. A string or a boolean is a typeMismatch
    // even where it looks like a number. Text that does not parse at all has an empty path, since
    // no field was reached.
    const Case cases[] = {
        {"", DecodingError::Kind::dataCorrupted, ""},
        {"{\"users\":[", DecodingError::Kind::dataCorrupted, ""},
        {"[]", DecodingError::Kind::typeMismatch, ""},
        {R"({"count":1})", DecodingError::Kind::keyNotFound, "users"},
        {R"({"users":[{"id":"a"},{"email":"x"}],"count":1})", DecodingError::Kind::keyNotFound, "users[1].id"},
        {R"({"users":[{"id":7}],"count":1})", DecodingError::Kind::typeMismatch, "users[0].id"},
        {R"({"users":[],"count":null})", DecodingError::Kind::valueNotFound, "count"},
        {R"({"users":[],"count":1.5})", DecodingError::Kind::dataCorrupted, "count"},
        {R"({"users":[],"count":4294967296})", DecodingError::Kind::dataCorrupted, "count"},
        {R"({"users":[],"count":"1"})", DecodingError::Kind::typeMismatch, "count"},
        {R"({"users":[],"count":true})", DecodingError::Kind::typeMismatch, "count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            decodeJSON<Reply>(bytes(c.body));
            // Reached only if nothing was thrown; without it a decoder that accepted the text
            // would pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_EQ(error.codingPath(), c.path) << error.what();
        }
    }
}

TEST(JSONCodingTest, TheMessageCarriesKeyAndPath) {
    try {
        decodeJSON<Reply>(bytes(R"({"users":[{"email":"x"}],"count":1})"));
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_STREQ(error.what(), R"(keyNotFound: No value associated with key "id" (at "users[0].id"))");
    }
}

struct Legacy {
    std::string url;
};

// A reader written against nlohmann directly, as older records are.
void from_json(const nlohmann::json& json, Legacy& value) {
    // Here at() throws nlohmann's own exception, which knows nothing of coding paths. The mapping
    // still yields keyNotFound, but the path ends at the element, "[1]", where decodeField would
    // have added the key.
    value.url = json.at("url").get<std::string>();
}

TEST(JSONCodingTest, HandWrittenReadersUsingAtAreMappedToo) {
    try {
        decodeValue<std::vector<Legacy>>(nlohmann::json::parse(R"([{"url":"a"},{}])"));
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.codingPath(), "[1]");
    }
}

// Readers that fail in ways of their own.
struct Picky {
    // The order matters: the tests write these values into the JSON as the numbers 0, 1 and 2.
    enum class How { outOfRange, custom, outOfMemory };
    How how = How::custom;
};

// Derives from neither nlohmann's exceptions nor DecodingError, so it stands for a failure the
// decoding layer has no particular knowledge of.
struct PickyReaderError : std::runtime_error {
    PickyReaderError() : std::runtime_error("not to my taste") {}
};

void from_json(const nlohmann::json& json, Picky& value) {
    // Unlike the throws below, a missing or mistyped "how" already fails here as a DecodingError.
    value.how = static_cast<Picky::How>(decodeField<int>(json, "how"));
    switch (value.how) {
    case Picky::How::outOfRange: throw std::out_of_range("index out of range");
    case Picky::How::custom: throw PickyReaderError();
    case Picky::How::outOfMemory: throw std::bad_alloc();
    }
}

TEST(JSONCodingTest, EveryFaultOfTheInputIsADecodingErrorButOutOfMemoryPassesAsItself) {
    // Leaves out 2, the out-of-memory case, which must not be turned into a DecodingError and is
    // checked after the loop.
    for (int how : {0, 1}) {
        SCOPED_TRACE(how);
        const auto json = nlohmann::json::parse(R"({"picky": {"how": )" + std::to_string(how) + "}}");
        try {
            decodeField<Picky>(json, "picky");
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.codingPath(), "picky");
        }
        // Directly too, without a field around it.
        EXPECT_THROW(decodeValue<Picky>(json["picky"]), DecodingError);
        // Inside a vector the reader is called for an element, a separate way in that has to map
        // the exception as well.
        EXPECT_THROW(decodeValue<std::vector<Picky>>(nlohmann::json::array({json["picky"]})), DecodingError);
    }
    EXPECT_THROW(decodeValue<Picky>(nlohmann::json::parse(R"({"how": 2})")), std::bad_alloc);
    // The same through a field: adding the path must not swallow or convert the allocation
    // failure.
    EXPECT_THROW(decodeField<Picky>(nlohmann::json::parse(R"({"p": {"how": 2}})"), "p"), std::bad_alloc);
}

// nlohmann's parser takes a raw 0x00 for the end of the input: "6\0" would read
// as 6 and a frame with a NUL before its tail as the part before it.
TEST(JSONCodingTest, ARawNULByteIsNeverPartOfADocument) {
    using namespace std::string_literals;
    // The s suffix keeps the full length of each literal; as plain C strings these would end at
    // the NUL, and several would become valid documents.
    const std::string refused[] = {
        "6\0"s, "{\"hello\":{\"protocolVersion\":21}}\0x"s, "\"a\0b\""s, "\0{}"s, "[1,\0 2]"s, "\0"s,
    };
    const struct {
        const char* name;
        // One common type for the four lambdas, so that each entry point meets the same texts and
        // expectations.
        std::function<nlohmann::json(std::string_view)> parse;
    } entryPoints[] = {
        {"parseJSON bytes", [](std::string_view text) { return parseJSON(bytes(text)); }},
        {"parseJSON text", [](std::string_view text) { return parseJSON(text); }},
        {"parseUntrustedJSON bytes", [](std::string_view text) { return parseUntrustedJSON(bytes(text)); }},
        {"parseUntrustedJSON text", [](std::string_view text) { return parseUntrustedJSON(text); }},
    };
    for (const auto& entry : entryPoints) {
        for (const auto& text : refused) {
            try {
                const auto json = entry.parse(text);
                // Wrapping the text in a json value prints its NUL as an escape, so the failure
                // message stays readable.
                ADD_FAILURE() << entry.name << " read " << json.dump() << " from " << nlohmann::json(text).dump();
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << entry.name;
                // The offset counts from the start of the text: 1 for "6\0", and 2 for the quoted
                // string, whose opening quote counts.
                EXPECT_NE(std::string(error.what()).find("NUL byte at offset " + std::to_string(text.find('\0'))),
                          std::string::npos)
                    << entry.name << ": " << error.what();
            }
        }
        // The escaped form is a character like any other.
        EXPECT_EQ(entry.parse(R"(["a\u0000b"])").at(0).get<std::string>(), "a\0b"s) << entry.name;
        // The control: without the NUL the same digit is a whole document.
        EXPECT_EQ(entry.parse("6"), 6) << entry.name;
    }
    EXPECT_THROW(decodeJSON<std::int32_t>(bytes("6\0"s)), DecodingError);
    EXPECT_THROW(decodeUntrustedJSON<std::int32_t>(bytes("6\0"s)), DecodingError);
}

// Numbers written with a fraction part (1e19, 9.0) must still land exactly in range.
TEST(JSONCodingTest, IntegralFloatsAreReadUpToTheLimitsOfTheType) {
    // The limits differ per type: 127.0 fits all three, -129.0 only the 64-bit signed one.
    struct Case {
        const char* text;
        bool fitsInt64;
        bool fitsUInt64;
        bool fitsInt8;
    };
    const Case cases[] = {
        {"-9223372036854775808.0", true, false, false},  // -2^63
        {"9223372036854774784.0", true, true, false},    // the largest double below 2^63
        {"9223372036854775808.0", false, true, false},   // 2^63
        {"18446744073709549568.0", false, true, false},  // the largest double below 2^64
        {"18446744073709551616.0", false, false, false}, // 2^64
        {"-128.0", true, false, true},
        {"127.0", true, true, true},
        {"128.0", true, true, false},
        {"-129.0", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto json = nlohmann::json::parse(c.text);
        // Makes sure the row takes the floating-point path; a literal parsed as an integer would
        // leave the conversion untested.
        ASSERT_TRUE(json.is_number_float());
        auto fits = [&](auto decode) {
            try {
                decode();
                return true;
            } catch (const DecodingError&) {
                // Only a DecodingError counts as not fitting; another exception would escape and
                // fail the test.
                return false;
            }
        };
        // The largest int64, 2^63 - 1, has no exact double and rounds up to 2^63. A check for "not
        // above the maximum" done in doubles would therefore let 2^63 through, and the conversion
        // would be undefined.
        EXPECT_EQ(fits([&] { return decodeValue<std::int64_t>(json); }), c.fitsInt64);
        EXPECT_EQ(fits([&] { return decodeValue<std::uint64_t>(json); }), c.fitsUInt64);
        EXPECT_EQ(fits([&] { return decodeValue<std::int8_t>(json); }), c.fitsInt8);
    }
    // Fitting is not enough at the edges: the value must also arrive exactly, with no clamping or
    // rounding.
    EXPECT_EQ(decodeValue<std::int64_t>(nlohmann::json::parse("-9223372036854775808.0")), INT64_MIN);
    EXPECT_EQ(decodeValue<std::uint64_t>(nlohmann::json::parse("18446744073709549568.0")), 18446744073709549568u);
}

TEST(JSONCodingTest, EncodingLeavesAbsentOptionalsOut) {
    nlohmann::json json = nlohmann::json::object();
    encodeOptionalField(json, "present", std::optional<int>(1));
    encodeOptionalField(json, "absent", std::optional<int>());
    // The absent key is missing altogether, not written as null.
    EXPECT_EQ(json.dump(), R"({"present":1})");
}

TEST(JSONCodingTest, TextEscapesSlashesAndReadsBackUnchanged) {
    const nlohmann::json value = {{"path", "/a/b+c=="}, {"n", 0.25}, {"list", {1, "x/y"}}};
    const std::string text = encodeJSONText(value);
    // The path value begins with a slash, so an unescaped one would stand right after its opening
    // quote.
    EXPECT_EQ(text.find("\"/"), std::string::npos);
    EXPECT_NE(text.find(R"(\/a\/b+c==)"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(text), value);
}

TEST(JSONCodingTest, TextRefusesNonFiniteNumbersAnywhere) {
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        // The bad number sits in an array within two objects, so checking only the top level would
        // miss it. nlohmann's dump would write it as null without complaint.
        EXPECT_THROW(encodeJSONText(nlohmann::json{{"deep", {{"x", {1.0, bad}}}}}), JSONEncodingError);
    }
}

TEST(JSONCodingTest, TextReplacesInvalidUTF8) {
    // The byte FF occurs in no UTF-8 text, and nlohmann's dump throws on it by default; here it
    // must come out as U+FFFD.
    const std::string text = encodeJSONText(nlohmann::json(std::string("a\xff")));
    EXPECT_EQ(nlohmann::json::parse(text).get<std::string>(), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace jsoncodingtests
}  // namespace lumora::platform
