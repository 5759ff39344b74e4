/*
 * Pins down how C++ values become analytics values, how those print, and how the vocabulary
 * enumerations map to fixed texts and back through JSON. The expected texts are spelled out as
 * literals, so changing one in the code fails here. Several tests guard distinctions that are easy
 * to lose: integer against double, absent against empty parameters, and unknown text against a
 * known case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Analytics/AnalyticsEnvironment.h"
#include "Analytics/AnalyticsEvent.h"
#include "Analytics/AnalyticsInteractionSource.h"
#include "Analytics/AnalyticsValue.h"
#include "Analytics/PermissionResult.h"

using namespace lumora::analytics;

namespace {

TEST(AnalyticsValueTest, ConvertsEachConformingTypeToItsPlainForm) {
    // The conversion under test happens while the table is built, through the implicit
    // constructors of AnalyticsValue. The expected side is the raw storage, so a row checks the
    // stored kind as well as the value.
    struct Case {
        const char* what;
        AnalyticsValue converted;
        AnalyticsValue::Storage expected;
    };
    // The clamped row turns 18446744073709551615 into 9223372036854775807, where wrapping would
    // give -1. The set {3, 1} becomes the list 1, 3 because a set iterates in order, while the
    // vector keeps the order it was given.
    const std::vector<Case> cases = {
        {"text", std::string("hello"), std::string("hello")},
        {"C text", "hi", std::string("hi")},
        {"int", 42, std::int64_t{42}},
        {"negative int64", std::int64_t{-7}, std::int64_t{-7}},
        {"huge unsigned is clamped, not wrapped", std::numeric_limits<std::uint64_t>::max(),
         std::numeric_limits<std::int64_t>::max()},
        {"double", 0.25, 0.25},
        {"float", 1.5f, 1.5},
        {"bool", true, true},
        {"permission result", PermissionResult::denied, std::string("denied")},
        {"interaction source", AnalyticsInteractionSource::inCall, std::string("in_call")},
        {"set of two integers", std::set<int>{3, 1}, AnalyticsList{std::int64_t{1}, std::int64_t{3}}},
        {"list of enums keeps order",
         std::vector<AnalyticsInteractionSource>{AnalyticsInteractionSource::hotkey,
                                                 AnalyticsInteractionSource::appStart},
         AnalyticsList{std::string("hotkey"), std::string("app_start")}},
        {"map of enums", std::unordered_map<std::string, PermissionResult>{{"mic", PermissionResult::granted}},
         AnalyticsMap{{"mic", std::string("granted")}}},
        {"nested", std::vector<std::vector<bool>>{{true}, {}}, AnalyticsList{AnalyticsList{true}, AnalyticsList{}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.converted.storage(), c.expected) << c.what;
    }
}

TEST(AnalyticsValueTest, IntegersAndDoublesStayDistinctKinds) {
    EXPECT_TRUE(AnalyticsValue(0).is<std::int64_t>());
    EXPECT_TRUE(AnalyticsValue(0.0).is<double>());
    // Numerically equal values still differ when their kinds do, so 0 is not 0.0 and true is not
    // 1.
    EXPECT_NE(AnalyticsValue(0), AnalyticsValue(0.0));
    EXPECT_NE(AnalyticsValue(true), AnalyticsValue(1));
}

TEST(AnalyticsValueTest, NullCTextBecomesEmptyText) {
    // A typed variable makes this go through the C text conversion, which must check for null
    // before reading any characters.
    const char* nothing = nullptr;
    EXPECT_EQ(AnalyticsValue(nothing), AnalyticsValue(""));
}

TEST(AnalyticsValueTest, DescriptionIsReadable) {
    EXPECT_EQ(AnalyticsValue("plain").description(), "plain");
    EXPECT_EQ(AnalyticsValue(-3).description(), "-3");
    EXPECT_EQ(AnalyticsValue(0.1).description(), "0.1");
    EXPECT_EQ(AnalyticsValue(false).description(), "false");
    // Text is quoted inside a list or map but bare on its own, as "plain" shows. Map entries print
    // in key order, so "j" precedes "k" although it was added second.
    EXPECT_EQ(AnalyticsValue(std::vector<std::string>{"a", "b"}).description(), R"(["a", "b"])");
    EXPECT_EQ(AnalyticsValue(AnalyticsMap{{"k", 1}, {"j", "x"}}).description(), R"(["j": "x", "k": 1])");
    EXPECT_EQ(AnalyticsValue(AnalyticsMap{}).description(), "[:]");
}

TEST(AnalyticsEventTest, AbsentAndEmptyParametersDiffer) {
    AnalyticsEvent absent("sign_out");
    AnalyticsEvent empty("sign_out", AnalyticsProperties{});
    EXPECT_FALSE(absent.params.has_value());
    // Ends the test if the map is missing, since the next line dereferences it.
    ASSERT_TRUE(empty.params.has_value());
    EXPECT_TRUE(empty.params->empty());
    EXPECT_NE(absent, empty);
}

// The vocabularies' texts reach the analytics services and stored files.
TEST(AnalyticsVocabularyTest, RawTextsRoundTripThroughJson) {
    const std::vector<std::pair<AnalyticsInteractionSource, const char*>> sources = {
        {AnalyticsInteractionSource::settings, "settings"},
        {AnalyticsInteractionSource::contextMenu, "context_menu"},
        {AnalyticsInteractionSource::sideMenu, "side_menu"},
        {AnalyticsInteractionSource::dropdown, "dropdown"},
        {AnalyticsInteractionSource::autoBackground, "auto_background"},
        {AnalyticsInteractionSource::onboarding, "onboarding"},
        {AnalyticsInteractionSource::picker, "picker"},
        {AnalyticsInteractionSource::conversation, "conversation"},
        {AnalyticsInteractionSource::hotkey, "hotkey"},
        {AnalyticsInteractionSource::composer, "composer"},
        {AnalyticsInteractionSource::inCall, "in_call"},
        {AnalyticsInteractionSource::appStart, "app_start"},
    };
    for (const auto& [source, text] : sources) {
        nlohmann::json json = source;
        // A round trip alone would still pass if a text were changed, because encoding and
        // decoding would change together. Comparing with the literal first catches that.
        EXPECT_EQ(json, text);
        EXPECT_EQ(json.get<AnalyticsInteractionSource>(), source) << text;
    }
    EXPECT_EQ(nlohmann::json(PermissionResult::granted), "granted");
    EXPECT_EQ(nlohmann::json("denied").get<PermissionResult>(), PermissionResult::denied);
    for (auto environment :
         {AnalyticsEnvironment::local, AnalyticsEnvironment::development, AnalyticsEnvironment::production}) {
        EXPECT_EQ(nlohmann::json(environment).get<AnalyticsEnvironment>(), environment);
    }
    EXPECT_EQ(nlohmann::json(AnalyticsEnvironment::development), "development");
}

TEST(AnalyticsVocabularyTest, UnknownTextsFailAsOrdinaryDecodingErrors) {
    // Covers a text that names no case, a capitalised spelling, a number and null; each must raise
    // the library's own type_error, so callers can handle it like any other decoding failure.
    for (const nlohmann::json& bad :
         {nlohmann::json("staging"), nlohmann::json("Production"), nlohmann::json(1), nlohmann::json(nullptr)}) {
        EXPECT_THROW((void)bad.get<AnalyticsEnvironment>(), nlohmann::json::type_error) << bad.dump();
    }
    auto decoded = nlohmann::json::parse(R"({"environment": "local"})").at("environment").get<AnalyticsEnvironment>();
    EXPECT_EQ(decoded, AnalyticsEnvironment::local);
}

TEST(AnalyticsVocabularyTest, EnvironmentFromBuildFlagIsNeverLocal) {
    // The two possible flag values are both checked, so local cannot come from this function and
    // has to be chosen in another way.
    EXPECT_EQ(analyticsEnvironment(true), AnalyticsEnvironment::development);
    EXPECT_EQ(analyticsEnvironment(false), AnalyticsEnvironment::production);
}

TEST(AnalyticsVocabularyTest, ValueOutsideTheEnumerationHasNoText) {
    // 99 is representable in the enumeration's underlying int, so the cast is well defined; the
    // table lookup matches neither case and yields empty text. Decoding that text must not lead
    // back to a case either.
    EXPECT_EQ(rawText(static_cast<PermissionResult>(99)), "");
    EXPECT_FALSE(fromRawText<PermissionResult>("").has_value());
}

}  // namespace
