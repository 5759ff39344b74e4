#include "LMErrorTrackingAdapter/ErrorTrackingConfiguration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "LMErrorTrackingAdapter/ErrorTrackingConfigurationError.h"
#include "LMErrorTrackingAdapter/tests/ErrorTrackingTestSupport.h"

namespace lumora::lmerrortrackingadapter {
namespace {

using nlohmann::json;
using Kind = ErrorTrackingConfigurationError::Kind;

json sampleJSON() { return json::parse(encodeConfigurationJSON(testing::sampleConfiguration())); }

Kind decodeFailure(const json& value) {
    try {
        decodeConfigurationJSON(value.dump());
    } catch (const ErrorTrackingConfigurationError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded: " << value.dump();
    return Kind::encodingFailed;
}

TEST(ErrorTrackingConfigurationTest, DefaultsAreTheRemoteKeysDefaults) {
    EXPECT_EQ(ErrorTrackingSampling::defaultValue(), (ErrorTrackingSampling{0.1, 0.1, 0.0, 1.0}));
    EXPECT_EQ(ErrorTrackingDiagnostics::defaultValue(), (ErrorTrackingDiagnostics{true, true, false, false, false}));
}

TEST(ErrorTrackingConfigurationTest, EncodesEveryKeyAsSpelledAndReadsItBack) {
    auto configuration = testing::sampleConfiguration();
    std::string text = encodeConfigurationJSON(configuration);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    json encoded = json::parse(text);
    EXPECT_EQ(encoded, (json{
                           {"releaseName", "com.fernhollow.lumora@2.4.0+2400"},
                           {"dsn", "https://key@errors.example.com/1"},
                           {"environment", "development"},
                           {"appVersion", "2.4.0"},
                           {"appBuild", "2400"},
                           {"platform", "Linux"},
                           {"osName", "Debian GNU/Linux"},
                           {"languageCode", "de"},
                           {"distributionChannel", "direct"},
                           {"sampling",
                            {{"tracesSampleRate", 0.25},
                             {"profilesSampleRate", 0.5},
                             {"replaysSessionSampleRate", 0.0},
                             {"replaysOnErrorSampleRate", 1.0}}},
                           {"diagnostics",
                            {{"enableAppHangTracking", true},
                             {"enableReportNonFullyBlockingAppHangs", false},
                             {"enableMetricKit", true},
                             {"enableFileIOTracing", false},
                             {"enableDataSwizzling", true}}},
                       }));
    EXPECT_EQ(decodeConfigurationJSON(text), configuration);

    configuration.releaseName.reset();
    configuration.distributionChannel.reset();
    configuration.environment = analytics::AnalyticsEnvironment::local;
    json minimal = json::parse(encodeConfigurationJSON(configuration));
    EXPECT_FALSE(minimal.contains("releaseName"));
    EXPECT_FALSE(minimal.contains("distributionChannel"));
    EXPECT_EQ(minimal["environment"], "local");
    EXPECT_EQ(decodeConfigurationJSON(minimal.dump()), configuration);
}

TEST(ErrorTrackingConfigurationTest, ReadingIsLenientWhereAllowed) {
    json input = sampleJSON();
    input["releaseName"] = nullptr;
    input["somethingNew"] = {1, 2};
    input["sampling"]["tracesSampleRate"] = 1;  // an integer is a number
    auto decoded = decodeConfigurationJSON(input.dump());
    EXPECT_FALSE(decoded.releaseName);
    EXPECT_EQ(decoded.sampling.tracesSampleRate, 1.0);
}

TEST(ErrorTrackingConfigurationTest, DiagnosticsSwitchesFallBackOneByOne) {
    struct Case {
        json diagnostics;
        ErrorTrackingDiagnostics expected;
    };
    const Case cases[] = {
        {json::object(), ErrorTrackingDiagnostics::defaultValue()},
        {{{"enableMetricKit", "yes"}}, ErrorTrackingDiagnostics::defaultValue()},
        {{{"enableAppHangTracking", 0}}, ErrorTrackingDiagnostics::defaultValue()},
        {{{"enableAppHangTracking", false}, {"enableFileIOTracing", true}, {"enableDataSwizzling", nullptr}},
         {false, true, false, true, false}},
    };
    for (const auto& c : cases) {
        json input = sampleJSON();
        input["diagnostics"] = c.diagnostics;
        EXPECT_EQ(decodeConfigurationJSON(input.dump()).diagnostics, c.expected) << c.diagnostics.dump();
        EXPECT_EQ(c.diagnostics.get<ErrorTrackingDiagnostics>(), c.expected);  // the remote key's payload
    }
}

TEST(ErrorTrackingConfigurationTest, StrictReadingFailsTheWholeDecode) {
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        Kind kind;
    };
    const Case cases[] = {
        {"no dsn", [](json& j) { j.erase("dsn"); }, Kind::keyNotFound},
        {"no languageCode", [](json& j) { j.erase("languageCode"); }, Kind::keyNotFound},
        {"no sampling", [](json& j) { j.erase("sampling"); }, Kind::keyNotFound},
        {"no diagnostics", [](json& j) { j.erase("diagnostics"); }, Kind::keyNotFound},
        {"no replaysOnErrorSampleRate", [](json& j) { j["sampling"].erase("replaysOnErrorSampleRate"); }, Kind::keyNotFound},
        {"rate as text", [](json& j) { j["sampling"]["profilesSampleRate"] = "0.1"; }, Kind::typeMismatch},
        {"rate as null", [](json& j) { j["sampling"]["profilesSampleRate"] = nullptr; }, Kind::typeMismatch},
        {"appBuild as number", [](json& j) { j["appBuild"] = 2400; }, Kind::typeMismatch},
        {"distributionChannel as bool", [](json& j) { j["distributionChannel"] = true; }, Kind::typeMismatch},
        {"diagnostics as list", [](json& j) { j["diagnostics"] = json::array(); }, Kind::typeMismatch},
        {"environment unknown", [](json& j) { j["environment"] = "staging"; }, Kind::dataCorrupted},
        {"environment in capitals", [](json& j) { j["environment"] = "Production"; }, Kind::dataCorrupted},
        {"top level list", [](json& j) { j = json::array({1}); }, Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        json input = sampleJSON();
        c.change(input);
        EXPECT_EQ(decodeFailure(input), c.kind) << c.what;
    }
    for (const char* text : {"", "{", "not json", "{\"dsn\": \"\xff\"}"}) {
        EXPECT_THROW(decodeConfigurationJSON(text), ErrorTrackingConfigurationError) << text;
    }
}

TEST(ErrorTrackingConfigurationTest, SamplingPayloadNeedsAllFourRates) {
    json payload = {{"tracesSampleRate", 0.2}, {"profilesSampleRate", 0.3}, {"replaysSessionSampleRate", 0.0},
                    {"replaysOnErrorSampleRate", 0.5}};
    EXPECT_EQ(payload.get<ErrorTrackingSampling>(), (ErrorTrackingSampling{0.2, 0.3, 0.0, 0.5}));
    payload.erase("replaysSessionSampleRate");
    EXPECT_THROW(payload.get<ErrorTrackingSampling>(), ErrorTrackingConfigurationError);
    EXPECT_THROW(json(42).get<ErrorTrackingSampling>(), ErrorTrackingConfigurationError);
}

TEST(ErrorTrackingConfigurationTest, UnwritableValuesFailToEncode) {
    auto configuration = testing::sampleConfiguration();
    configuration.sampling.tracesSampleRate = std::numeric_limits<double>::quiet_NaN();
    try {
        encodeConfigurationJSON(configuration);
        ADD_FAILURE() << "encoded a NaN rate";
    } catch (const ErrorTrackingConfigurationError& error) {
        EXPECT_EQ(error.kind(), Kind::encodingFailed);
    }
    configuration = testing::sampleConfiguration();
    configuration.osName = "Linux \xc3";  // cut-off UTF-8
    EXPECT_THROW(encodeConfigurationJSON(configuration), ErrorTrackingConfigurationError);
}

}  // namespace
}  // namespace lumora::lmerrortrackingadapter
