/*
 * Checks how a process is matched to a tap target by name, pid text and running pid. The first two
 * tests walk tables whose rows pair an input with its expected answer, traced so that a failure
 * names the row. The last one asks the operating system about live pids, so it depends on the
 * running test binary itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "ProcessIdentity/ProcessIdentity.h"
#include "plugins/soundtap/ProcessMatch.h"

namespace soundtap {
namespace {

TEST(ProcessMatch, HelperBundles) {
    struct Case {
        const char* target;
        std::optional<std::string_view> candidate;
        bool expected;
    };
    // A helper suffix has to end there or go on with a dot: "helper.renderer" matches, "helperx"
    // does not. For Safari the WebKit GPU and WebContent processes match instead.
    const Case cases[] = {
        {"firefox", std::nullopt, false},
        {"firefox", "firefox", true},                    // browser helpers run the same executable
        {"firefox", "Firefox", false},                   // case counts only past the exact comparison
        {"com.example.web", "com.example.web.helper", true},
        {"com.example.web", "com.example.web.helper.renderer", true},
        {"com.example.web", "com.example.web.helperx", false},
        {"com.example.web", "COM.Example.Web.Helper.GPU", true},
        {"com.example.web", "com.example.webhelper", false},
        {"com.example.web", "", false},
        {"COM.APPLE.SAFARI", "com.apple.WebKit.GPU", true},
        {"com.apple.Safari", "COM.APPLE.WEBKIT.WEBCONTENT", true},
        {"com.apple.safari", "com.apple.safari.helper", false},
        {"com.apple.safari", "com.apple.webkit.networking", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " / " + std::string(c.candidate.value_or("<none>")));
        EXPECT_EQ(isBrowserHelperBundle(c.target, c.candidate), c.expected);
    }
}

TEST(ProcessMatch, PidPropertiesAreStrictDecimals) {
    // Nothing is skipped or cut short: " 12" and "12a" both give no pid, and 99999999999 does not
    // fit a 32-bit int.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"4242", 4242}, {"1", 1},      {"0", std::nullopt},  {"-3", std::nullopt}, {"12a", std::nullopt},
        {" 12", std::nullopt}, {"", std::nullopt}, {nullptr, std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text != nullptr ? text : "<null>");
        EXPECT_EQ(parsePid(text), expected);
    }
}

TEST(ProcessMatch, BundleIdIsTheExecutableBaseName) {
    // Ties the test to its executable's name: renaming the binary fails this line.
    EXPECT_EQ(lumora::platform::bundleIdForRunningPid(static_cast<int>(::getpid())), std::optional<std::string>("SoundTapCoreTests"));
    EXPECT_EQ(lumora::platform::bundleIdForRunningPid(0), std::nullopt);
    EXPECT_EQ(lumora::platform::bundleIdForRunningPid(-5), std::nullopt);
    // Positive, so its sign does not rule it out, but far above the pids Linux hands out.
    EXPECT_EQ(lumora::platform::bundleIdForRunningPid(0x3fffffff), std::nullopt);
}

}  // namespace
}  // namespace soundtap
