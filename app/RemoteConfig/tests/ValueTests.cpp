/*
 * Checks the types that resolution is built on: the option set, the keys, raw values with their
 * JSON form, the payload coder and the URL type. The rule that links the coder tests is how
 * failure is reported. A plain type that cannot be decoded gives nullopt, while an optional type
 * gives a present result that holds nothing, which is why some expectations nest one optional in
 * another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "RemoteConfig/ConfigOptions.h"
#include "RemoteConfig/ConfigPayloadCoder.h"
#include "RemoteConfig/FeatureConfigKey.h"
#include "RemoteConfig/FeatureConfigKeys.h"
#include "RemoteConfig/URLRepresentable.h"
#include "RemoteConfig/RawConfigValue.h"
#include "RemoteConfigTestSupport.h"

using namespace lumora::remoteconfig;
using testsupport::bytes;
using testsupport::raw;

namespace {

// A small type of the test's own, to show that the coder decodes any type for which nlohmann's
// from_json can be found by argument-dependent lookup.
struct Camera {
    int index = 0;
    bool operator==(const Camera&) const = default;
};
// The at call throws when the member is missing, and the coder reports that as a failed decode.
// Without the throw, a missing index would pass as the initial 0.
void from_json(const nlohmann::json& json, Camera& camera) { camera.index = json.at("index").get<int>(); }

}  // namespace

TEST(ConfigOptionsTest, SetOperationsWorkBitwiseOnTheRawValue) {
    // The two sets share bit 1 only, so each operation gives a different result: 7 for the union,
    // 2 for the intersection, 5 for the symmetric difference and 1 for a without b.
    const ConfigOptions a(0b0011), b(0b0110);
    EXPECT_EQ(a.unionWith(b).rawValue, 0b0111);
    EXPECT_EQ(a.intersection(b).rawValue, 0b0010);
    EXPECT_EQ(a.symmetricDifference(b).rawValue, 0b0101);
    EXPECT_EQ(a.subtracting(b).rawValue, 0b0001);
    EXPECT_TRUE(ConfigOptions(0b0010).isSubset(a));
    EXPECT_FALSE(b.isSubset(a));
    EXPECT_TRUE(ConfigOptions(0b1000).isDisjoint(a));
    EXPECT_TRUE(ConfigOptions{}.isEmpty());
    // A list of options is merged into one set: freeze is 1, and 1 with 4 gives 5.
    EXPECT_EQ((ConfigOptions{ConfigOptions::freeze, ConfigOptions(4)}).rawValue, 5);

    ConfigOptions set;
    EXPECT_FALSE(set.contains(ConfigOptions::freeze));
    EXPECT_TRUE(set.insert(ConfigOptions::freeze));
    // The result tells whether the option was new, so a repeated insert returns false and changes
    // nothing.
    EXPECT_FALSE(set.insert(ConfigOptions::freeze));
    EXPECT_EQ(set.update(ConfigOptions(3)), ConfigOptions::freeze);  // bit 0 was there already
    EXPECT_EQ(set.rawValue, 3);
    // Removing returns the part that was really there. From 3, removing 6 gives back 2 and leaves
    // 1.
    EXPECT_EQ(set.remove(ConfigOptions(6)), ConfigOptions(2));
    // Nothing in common gives nullopt rather than an empty set, and the set keeps its value.
    EXPECT_EQ(set.remove(ConfigOptions(8)), std::nullopt);
    EXPECT_EQ(set, ConfigOptions::freeze);
}

TEST(FeatureConfigKeyTest, ConstructorsFillTheDefault) {
    // Giving only a value makes the key enabled by default, whereas the optional key below, given
    // no value, starts switched off and empty.
    FeatureConfigKey<std::int64_t> plain("plain", 7);
    EXPECT_EQ(plain.byDefault, DefaultConfigValue<std::int64_t>(true, 7));
    EXPECT_TRUE(plain.options.isEmpty());

    FeatureConfigKey<std::optional<std::string>> optional("optional", ConfigOptions::freeze);
    EXPECT_EQ(optional.byDefault, DefaultConfigValue<std::optional<std::string>>(false, std::nullopt));
    EXPECT_EQ(optional.options, ConfigOptions::freeze);

    // For a flag the boolean is the default switch itself, as there is no value to give.
    FeatureConfigKey<EmptyValue> flag("flag", false);
    EXPECT_FALSE(flag.byDefault.enabled);

    FeatureConfigKey<std::optional<std::int64_t>> full("full", ConfigOptions{},
                                                       DefaultConfigValue<std::optional<std::int64_t>>(true, 5));
    EXPECT_EQ(full.byDefault.value, 5);
    EXPECT_EQ(full, full);
}

TEST(RawConfigValueTest, AbsentDiffersFromEmpty) {
    EXPECT_EQ(raw(true), raw(true));
    EXPECT_NE(raw(true), raw(false));
    EXPECT_NE(raw(true, std::nullopt), raw(true, ""));
    EXPECT_NE(raw(true, std::nullopt, std::nullopt), raw(true, std::nullopt, ""));
    EXPECT_EQ(raw(true, "a", "1"), raw(true, "a", "1"));
    // Payloads compare byte by byte, not by meaning: a trailing space makes them differ even
    // though both are the JSON number 1.
    EXPECT_NE(raw(true, "a", "1"), raw(true, "a", "1 "));
}

TEST(RawConfigValueTest, JSONFormWritesOnlyWhatIsPresentAndReadsItBack) {
    // Absent members are left out, not written as null.
    EXPECT_EQ(nlohmann::json(raw(false)).dump(), R"({"enabled":false})");

    RawConfigValue full = raw(true, "blue", R"({"a":1})");
    nlohmann::json json = full;
    // The payload is written as base64, so it can hold any bytes. Its 7 bytes fill two groups of
    // three with one left over, hence the two padding signs. Comparing text works because nlohmann
    // sorts object members by name.
    EXPECT_EQ(json.dump(), R"({"enabled":true,"payload":"eyJhIjoxfQ==","variant":"blue"})");
    EXPECT_EQ(json.get<RawConfigValue>(), full);

    // Every padding length, and bytes that are not text.
    for (const PayloadBytes& payload : {bytes(""), bytes("a"), bytes("ab"), bytes("abc"), PayloadBytes{0, 255, 128, 7}}) {
        // The empty payload matters here as well: it must come back as present with no bytes, not
        // as absent.
        RawConfigValue value{true, std::nullopt, payload};
        EXPECT_EQ(nlohmann::json(value).get<RawConfigValue>(), value);
    }
}

TEST(RawConfigValueTest, ReadingRequiresEnabledAndValidMembers) {
    struct Case {
        const char* json;
        std::optional<RawConfigValue> expected;  // absent: reading fails
    };
    // Unknown members are ignored and null counts as absent, but a member of the wrong type makes
    // the whole read fail, even the number 1 for enabled. Base64 is read strictly, so missing or
    // misplaced padding is refused.
    const Case cases[] = {
        {R"({"enabled":true,"other":1})", raw(true)},
        {R"({"enabled":false,"variant":null,"payload":null})", raw(false)},
        {R"({"variant":"a"})", std::nullopt},
        {R"({"enabled":1})", std::nullopt},
        {R"({"enabled":true,"variant":3})", std::nullopt},
        {R"({"enabled":true,"payload":"not base64!"})", std::nullopt},
        {R"({"enabled":true,"payload":"YWJj"})", raw(true, std::nullopt, "abc")},
        {R"({"enabled":true,"payload":"YWI"})", std::nullopt},
        {R"({"enabled":true,"payload":"Y=Jj"})", std::nullopt},
        {R"([true])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Every row is valid JSON, so an exception in the check below comes from the conversion
        // and not from the parser.
        auto json = nlohmann::json::parse(c.json);
        if (c.expected) {
            EXPECT_EQ(json.get<RawConfigValue>(), *c.expected);
        } else {
            // One error type covers each kind of failure, including a top level that is not an
            // object.
            EXPECT_THROW(json.get<RawConfigValue>(), RawConfigValueFormatError);
        }
    }
}

TEST(ConfigPayloadCoderTest, DecodesTopLevelScalarsAndFallsBackByType) {
    ConfigPayloadCoder coder;
    using OptionalInt = std::optional<std::int64_t>;

    EXPECT_EQ(coder.decode<OptionalInt>(bytes("5")), OptionalInt(5));
    // The expected value spells out both layers, present outside and empty inside. A bare nullopt
    // would mean that the outer layer is absent, which is the result for plain types.
    EXPECT_EQ(coder.decode<OptionalInt>(bytes("null")), std::optional<OptionalInt>(OptionalInt()));
    EXPECT_EQ(coder.decode<OptionalInt>(bytes("\"5\"")), std::optional<OptionalInt>(OptionalInt()));
    EXPECT_EQ(coder.decode<OptionalInt>(bytes("{oops")), std::optional<OptionalInt>(OptionalInt()));

    EXPECT_EQ(coder.decode<std::int64_t>(bytes("5")), 5);
    // A number written with a fraction is accepted when it is whole, so 5.0 gives 5 while 5.5
    // below is refused.
    EXPECT_EQ(coder.decode<std::int64_t>(bytes("5.0")), 5);
    EXPECT_EQ(coder.decode<std::int64_t>(bytes("\"5\"")), std::nullopt);
    EXPECT_EQ(coder.decode<std::int64_t>(bytes("5.5")), std::nullopt);
    EXPECT_EQ(coder.decode<std::int64_t>(bytes("true")), std::nullopt);
    EXPECT_EQ(coder.decode<std::int64_t>(bytes("")), std::nullopt);
    EXPECT_EQ(coder.decode<std::int64_t>(bytes("5 6")), std::nullopt);
    // Range is checked before narrowing. A plain conversion would turn 300 into 44 for eight bits,
    // and -1 into 4294967295 for the unsigned type.
    EXPECT_EQ(coder.decode<std::int8_t>(bytes("300")), std::nullopt);
    EXPECT_EQ(coder.decode<std::uint32_t>(bytes("-1")), std::nullopt);
    EXPECT_EQ(coder.decode<double>(bytes("0.25")), 0.25);
    EXPECT_EQ(coder.decode<double>(bytes("false")), std::nullopt);
    EXPECT_EQ(coder.decode<bool>(bytes("true")), true);
    // Numbers and booleans do not stand in for each other in either direction.
    EXPECT_EQ(coder.decode<bool>(bytes("1")), std::nullopt);
    EXPECT_EQ(coder.decode<std::string>(bytes("\"hi\"")), "hi");
    EXPECT_EQ(coder.decode<std::string>(bytes("42")), std::nullopt);

    EXPECT_EQ(coder.decode<Camera>(bytes(R"({"index":1,"extra":true})")), Camera{1});
    EXPECT_EQ(coder.decode<Camera>(bytes(R"({"other":1})")), std::nullopt);
    EXPECT_EQ(coder.decode<std::optional<Camera>>(bytes(R"({"other":1})")),
              std::optional<std::optional<Camera>>(std::optional<Camera>()));

    // A flag has no payload form, so even an empty object does not decode. Its state comes from
    // the switch alone.
    EXPECT_EQ(coder.decode<EmptyValue>(bytes("true")), std::nullopt);
    EXPECT_EQ(coder.decode<EmptyValue>(bytes("{}")), std::nullopt);
}

TEST(ConfigPayloadCoderTest, NormalisesJSONTextToCompactSortedBytes) {
    ConfigPayloadCoder coder;
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Members are sorted at every depth while array elements keep their order. Blank text, text
    // that is not JSON and anything left after the first value give nullopt.
    const Case cases[] = {
        {"{ \"b\": [1, 2],  \"a\": {\"d\": null, \"c\": \"x\"} }\n", R"({"a":{"c":"x","d":null},"b":[1,2]})"},
        {"42", "42"},
        {"  \t\"text\"\r\n", "\"text\""},
        {"\xC2\xA0true\xE2\x80\xA8", "true"},  // Unicode spaces and line separators are trimmed too
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"{\"a\":1} x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<PayloadBytes> expected;
        // Converted only when present, so a row without an expected text is compared with an
        // absent payload and not with an empty one.
        if (c.expected) expected = bytes(*c.expected);
        EXPECT_EQ(coder.payload(c.text), expected);
    }
}

TEST(ConfigPayloadCoderTest, EncodedPayloadsOfEqualValuesAreEqualBytes) {
    // The two objects list their members in opposite order, yet must give the same bytes, because
    // raw values compare payloads by bytes.
    auto first = ConfigPayloadCoder::encodePayload(nlohmann::json::parse(R"({"b":1,"a":"é"})"));
    auto second = ConfigPayloadCoder::encodePayload(nlohmann::json{{"a", "é"}, {"b", 1}});
    // Two failed encodings would also compare equal, so success is checked first.
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, bytes(R"({"a":"é","b":1})"));
    EXPECT_EQ(ConfigPayloadCoder::encodePayload(nlohmann::json("\xFF")), std::nullopt);  // not UTF-8
}

TEST(ConfigPayloadCoderTest, RefusesPayloadsNestedTooDeeplyToWriteBack) {
    ConfigPayloadCoder coder;
    // For example, nested(2) gives "[[]]", so the argument is the number of arrays inside one
    // another.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The limit is inclusive: 512 levels pass and come back unchanged, and 513 is refused.
    EXPECT_EQ(coder.payload(nested(512)), bytes(nested(512)));
    EXPECT_EQ(coder.payload(nested(513)), std::nullopt);
    EXPECT_EQ(coder.payload(nested(200000)), std::nullopt);  // would exhaust the stack when written
}

TEST(URLRepresentableTest, DecodesAddressesAndRefusesWhatIsNoURL) {
    ConfigPayloadCoder coder;
    using OptionalURL = std::optional<URLRepresentable>;
    EXPECT_EQ(coder.decode<OptionalURL>(bytes(R"("https://cdn.example.com/intro.webm")")),
              std::optional<OptionalURL>(URLRepresentable{"https://cdn.example.com/intro.webm"}));
    // Not a string, or not a URL: the optional key holds nothing.
    for (const char* payload : {"42", R"({"url":"https://a.example"})", R"("not a url")", R"("https://a.example/%zz")"}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(coder.decode<OptionalURL>(bytes(payload)), std::optional<OptionalURL>(OptionalURL()));
    }

    // The coder turns a failure into an empty value and so hides its cause. The kind and text of
    // the error are therefore checked on decodeValue, which throws.
    try {
        (void)lumora::platform::decodeValue<URLRepresentable>(nlohmann::json("two words"));
        FAIL() << "decoded";
    } catch (const lumora::platform::DecodingError& error) {
        EXPECT_EQ(error.kind(), lumora::platform::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.detail(), "Invalid URL string: two words");
    }
}

TEST(URLRepresentableTest, TheOnboardingVideoKeyIsOffWithoutAValue) {
    EXPECT_EQ(RemoteConfig::onboardingVideo.name, "onboarding-video");
    EXPECT_FALSE(RemoteConfig::onboardingVideo.byDefault.enabled);
    // The key has no address by default, so code that reads it must handle an empty value.
    EXPECT_EQ(RemoteConfig::onboardingVideo.byDefault.value, std::nullopt);
}
