/*
 * Fixes the text format of a defaults file from both sides: values are encoded and compared with
 * the expected JSON, and good, damaged and hostile texts are decoded. Decoding comes in two forms.
 * With the text alone, one unreadable member makes the call throw; with a list as second argument,
 * such members are left out and named there, and only a text that is no dictionary as a whole
 * still throws. The last test ties both sides together at the depth limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "UserDefaults/DefaultsFileFormat.h"

using namespace lumora::platform;
using nlohmann::json;

namespace {

// The JSON the file holds for `value` under one key, in compact form.
std::string storedForm(const DefaultsValue& value) {
    // Parsing and dumping again removes whatever layout the encoder chose, so a row compares only
    // the content.
    return json::parse(encodeDefaultsFile({{"v", value}})).at("v").dump();
}

// Wraps the integer 1 in `levels` arrays: nested(0) is 1 and nested(2) is [[1]].
DefaultsValue nested(int levels) {
    DefaultsValue value = 1;
    for (int i = 0; i < levels; ++i) value = DefaultsArray{value};
    return value;
}

}  // namespace

// Each row is one value and the exact JSON it must become. In the pair list the keys follow the
// dictionary's byte order, which is why "ok" stands before the key that starts with 0xC0.
TEST(DefaultsFileFormatTest, KeepsTheKindsApartInTheFile) {
    struct Case {
        const char* name;
        DefaultsValue value;
        const char* json;  // compact; integers never have a fraction, doubles always do
    } const cases[] = {
        {"bool", true, "true"},
        {"integer", 2, "2"},
        {"double with an integral value", 2.0, "2.0"},
        {"double", 0.1, "0.1"},
        {"large double", 1e300, "1e+300"},
        {"text", "2", "\"2\""},
        {"data", DefaultsData{1, 2, 3}, R"({"$data":"AQID"})"},
        {"one byte of data", DefaultsData{0xFF}, R"({"$data":"/w=="})"},
        {"empty data", DefaultsData{}, R"({"$data":""})"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), R"({"$double":"nan"})"},
        {"minus infinity", -std::numeric_limits<double>::infinity(), R"({"$double":"-inf"})"},
        {"text that is not UTF-8", std::string("a\xFF"), R"({"$string":"Yf8="})"},
        {"dictionary whose lone key looks like a tag", DefaultsDictionary{{"$data", "AQID"}},
         R"({"$dict":{"$data":"AQID"}})"},
        {"dictionary with a tag-like key among others", DefaultsDictionary{{"$data", 1}, {"b", 2}}, R"({"$data":1,"b":2})"},
        {"dictionary with a key that is not UTF-8", DefaultsDictionary{{"\xC0", 1}, {"ok", 2}},
         R"({"$dict":[["ok",2],[{"$string":"wA=="},1]]})"},
        {"array of everything", DefaultsArray{false, 1, 1.5, "x", DefaultsData{}}, R"([false,1,1.5,"x",{"$data":""}])"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The expected text takes the same way through parse and dump, so spacing and number style
        // cannot cause a difference.
        EXPECT_EQ(storedForm(row.value), json::parse(row.json).dump());
    }
}

TEST(DefaultsFileFormatTest, ThatWhichIsNotADefaultsFileIsRejected) {
    // A decoder that recursed once per bracket could run out of stack on this text, so it has to
    // be refused with the ordinary exception.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // One array more than the limit: 101 arrays at a limit of 100. The surrounding top-level
    // object does not count.
    const std::string tooDeep =
        "{\"a\":" + std::string(kMaxDefaultsDepth + 1, '[') + std::string(kMaxDefaultsDepth + 1, ']') + "}";
    struct Case {
        const char* name;
        // A std::string because one row contains a NUL byte; its explicit length, 8 + 1 + 8 = 17,
        // keeps the text behind the NUL.
        std::string text;
    } const cases[] = {
        {"empty file", ""},
        {"not JSON", "prefs = yes"},
        {"cut short", R"({"a": [1, 2)"},
        {"trailing text", R"({} {})"},
        {"a NUL byte before more text", std::string("{\"a\": 1}\0{\"b\": 2}", 17)},
        {"top level array", "[1]"},
        {"top level number", "42"},
        {"top level tag", R"({"$data": "AQID"})"},
        {"null member", R"({"a": null})"},
        {"null in an array", R"({"a": [1, null]})"},
        {"text that is not UTF-8", "{\"a\": \"\xFF\"}"},
        {"base64 of a wrong length", R"({"a": {"$data": "AQI"}})"},
        {"base64 with a foreign character", R"({"a": {"$data": "A*ID"}})"},
        {"padding in the middle", R"({"a": {"$data": "AQ==AQID"}})"},
        {"data that is not text", R"({"a": {"$data": 5}})"},
        {"unknown double", R"({"a": {"$double": "huge"}})"},
        {"string tag with bad base64", R"({"a": {"$string": "?"}})"},
        {"dict tag of a number", R"({"a": {"$dict": 3}})"},
        {"dict pair of one", R"({"a": {"$dict": [["k"]]}})"},
        {"dict pair with a number key", R"({"a": {"$dict": [[1, 2]]}})"},
        {"nested too deep", tooDeep},
        {"nested a hundred thousand deep", deep},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // This form gives up the whole text for one bad member, such as {"a": null}.
        EXPECT_THROW(decodeDefaultsFile(row.text), DefaultsFormatError);
    }
}

TEST(DefaultsFileFormatTest, AMemberThatDoesNotReadIsLeftOutAndNamed) {
    std::vector<UnreadableDefault> unreadable;
    // Damage costs the whole top-level member: "c" is dropped entirely although its first element,
    // true, is readable.
    const DefaultsDictionary values =
        decodeDefaultsFile(R"({"a": 1, "b": {"$data": "A*ID"}, "c": [true, null], "d": "x"})", unreadable);
    EXPECT_EQ(values, (DefaultsDictionary{{"a", 1}, {"d", "x"}}));
    ASSERT_EQ(unreadable.size(), 2u);
    EXPECT_EQ(unreadable[0].key, "b");
    EXPECT_EQ(unreadable[1].key, "c");
    EXPECT_FALSE(unreadable[0].reason.empty());

    // Nothing to read at all is still an error of the whole text.
    for (const char* text : {"", "[1]", "{\"a\": 1, oops", R"({"$data": "AQID"})"}) {
        SCOPED_TRACE(text);
        unreadable.clear();
        // The last text is valid JSON, but a lone known tag at the top level stands for data and
        // not for a dictionary, so there are no members to save.
        EXPECT_THROW(decodeDefaultsFile(text, unreadable), DefaultsFormatError);
    }
}

// A file of one ordinary member holds that member, read as in any other
// file: a value that does not read costs only itself, not the file.
TEST(DefaultsFileFormatTest, AFileOfOneOrdinaryMemberIsReadAsThatMember) {
    struct Row {
        const char* name;
        const char* text;
        DefaultsDictionary values;
        // The keys expected in the list of unreadable members, in order.
        std::vector<std::string> unreadable;
    };
    const Row rows[] = {
        {"a number", R"({"volume": 3})", {{"volume", 3}}, {}},
        {"a dictionary", R"({"window": {"x": 1}})", {{"window", DefaultsDictionary{{"x", 1}}}}, {}},
        {"a value that does not read", R"({"volume": null})", {}, {"volume"}},
        {"data that does not read", R"({"token": {"$data": "A*ID"}})", {}, {"token"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<UnreadableDefault> unreadable;
        DefaultsDictionary values;
        EXPECT_NO_THROW(values = decodeDefaultsFile(row.text, unreadable));
        EXPECT_EQ(values, row.values);
        std::vector<std::string> keys;
        // Only the keys are compared, which leaves the wording of the reasons free to change.
        for (const auto& member : unreadable) keys.push_back(member.key);
        EXPECT_EQ(keys, row.unreadable);
    }
}

TEST(DefaultsFileFormatTest, ReadsWhatAHandEditedOrNewerFileMayHold) {
    const DefaultsDictionary values = decodeDefaultsFile(R"({
        "unknown tag": {"$future": 1},
        "int64 max": 9223372036854775807,
        "beyond int64": 18446744073709551615,
        "pairs": {"$dict": [["a", 1], [{"$string": "/w=="}, 2]]},
        "escaped": "\u00e9\u0000"
    })");
    // An unknown tag is kept as an ordinary dictionary, so its content is not lost when the file
    // is written again.
    EXPECT_EQ(values.at("unknown tag"), DefaultsValue(DefaultsDictionary{{"$future", 1}}));
    EXPECT_EQ(values.at("int64 max"), DefaultsValue(std::numeric_limits<std::int64_t>::max()));
    // 2^64 - 1 does not fit a signed 64-bit integer and is read as the nearest double, which is
    // 2^64.
    EXPECT_EQ(values.at("beyond int64"), DefaultsValue(18446744073709551615.0));
    EXPECT_EQ(values.at("pairs"), DefaultsValue(DefaultsDictionary{{"a", 1}, {"\xFF", 2}}));
    // Three bytes, two for the accented letter and one for the NUL, so the length is given
    // explicitly.
    EXPECT_EQ(values.at("escaped"), DefaultsValue(std::string("\xC3\xA9\0", 3)));
}

TEST(DefaultsFileFormatTest, DepthLimitIsTheSameForWritingAndReading) {
    EXPECT_FALSE(exceedsDefaultsDepth(nested(kMaxDefaultsDepth)));
    EXPECT_TRUE(exceedsDefaultsDepth(nested(kMaxDefaultsDepth + 1)));
    // Here the dictionary is itself the value being measured and counts as a level: 1 + 100 = 101.
    EXPECT_TRUE(exceedsDefaultsDepth(DefaultsDictionary{{"a", nested(kMaxDefaultsDepth)}}));
    EXPECT_FALSE(exceedsDefaultsDepth("scalar"));

    const DefaultsDictionary deepest{{"a", nested(kMaxDefaultsDepth)}};
    // The same dictionary as the content of a file is allowed, because the file's top level is not
    // counted; otherwise a value that set accepts at the limit could not be read back.
    EXPECT_EQ(decodeDefaultsFile(encodeDefaultsFile(deepest)), deepest);
}
