#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/JSONCoding.h"

namespace lumora::platform {
namespace {

struct User {
    std::string id;
    std::optional<std::string> email;
    bool operator==(const User&) const = default;
};

void from_json(const nlohmann::json& json, User& user) {
    user.id = decodeField<std::string>(json, "id");
    user.email = decodeOptionalField<std::string>(json, "email");
}

struct Reply {
    std::vector<User> users;
    std::int32_t count = 0;
};

void from_json(const nlohmann::json& json, Reply& reply) {
    reply.users = decodeField<std::vector<User>>(json, "users");
    reply.count = decodeField<std::int32_t>(json, "count");
}

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(JSONCodingTest, DecodesRecordsWithOptionalsAbsentOrNull) {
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

TEST(JSONCodingTest, EncodingLeavesAbsentOptionalsOut) {
    nlohmann::json json = nlohmann::json::object();
    encodeOptionalField(json, "present", std::optional<int>(1));
    encodeOptionalField(json, "absent", std::optional<int>());
    EXPECT_EQ(json.dump(), R"({"present":1})");
}

TEST(JSONCodingTest, TextEscapesSlashesAndReadsBackUnchanged) {
    const nlohmann::json value = {{"path", "/a/b+c=="}, {"n", 0.25}, {"list", {1, "x/y"}}};
    const std::string text = encodeJSONText(value);
    EXPECT_EQ(text.find("\"/"), std::string::npos);
    EXPECT_NE(text.find(R"(\/a\/b+c==)"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(text), value);
}

TEST(JSONCodingTest, TextRefusesNonFiniteNumbersAnywhere) {
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_THROW(encodeJSONText(nlohmann::json{{"deep", {{"x", {1.0, bad}}}}}), JSONEncodingError);
    }
}

TEST(JSONCodingTest, TextReplacesInvalidUTF8) {
    const std::string text = encodeJSONText(nlohmann::json(std::string("a\xff")));
    EXPECT_EQ(nlohmann::json::parse(text).get<std::string>(), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace lumora::platform
