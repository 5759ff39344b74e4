/*
 * Checks the value types the app shares: an error made from a text, a colour parser, a link
 * validator and a JSON setting read through remote configuration. The tables give input and exact
 * result, and SCOPED_TRACE names the row that failed. The colour, link and error tests need no
 * set-up. The setting's test works on the process-wide remote configuration, so its fixture resets
 * that before and after, and the test changes the payload through the source the fixture
 * installed.
 */
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Core/Settings/DiscordCommunityConfiguration.h"
#include "CoreBase/GenericError.h"
#include "CoreBase/HexColor.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "UserDefaults/UserDefaults.h"

using namespace lumora::core;
using lumora::remoteconfig::testsupport::raw;
using lumora::remoteconfig::testsupport::TestRemoteSource;
namespace RemoteConfig = lumora::remoteconfig::RemoteConfig;

namespace lumora::core {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to sit in the
// namespace of the type they print; elsewhere a failed comparison would show raw bytes instead of
// the fields.
inline void PrintTo(const RGBAComponents& c, std::ostream* out) {
    *out << "{r " << c.red << ", g " << c.green << ", b " << c.blue << ", a " << c.alpha << "}";
}
inline void PrintTo(const DiscordCommunityConfiguration& c, std::ostream* out) { *out << "{url \"" << c.url << "\"}"; }
}  // namespace lumora::core

namespace {

TEST(GenericErrorTest, IsThrownFromATextAndCarriesIt) {
    try {
        throw GenericError("Something went wrong");
    } catch (const std::exception& error) {
        // Caught by its base class first, the error shows that a general handler for
        // std::exception gets the text as well.
        const auto* generic = dynamic_cast<const GenericError*>(&error);
        ASSERT_NE(generic, nullptr);
        EXPECT_EQ(generic->text, "Something went wrong");
        EXPECT_STREQ(error.what(), "Something went wrong");
    }
    // A null pointer is accepted and becomes an empty text.
    EXPECT_EQ(GenericError(nullptr).text, "");
}

TEST(HexColorTest, ParsesEightDigitsAlphaFirst) {
    struct Case {
        const char* text;
        std::optional<RGBAComponents> expected;
    };
    // The first pair is alpha, then red, green and blue, each divided by 255, with one optional
    // leading #. #aBcDeF12 gives alpha 0xAB, red 0xCD, green 0xEF and blue 0x12. Signs, spaces and
    // an 0x prefix are rejected, although library calls such as strtoul take them.
    const std::vector<Case> cases = {
        {"#FF000000", RGBAComponents{0, 0, 0, 1}},
        {"80FFFFFF", RGBAComponents{1, 1, 1, 128.0 / 255.0}},
        {"#00ff8040", RGBAComponents{1, 128.0 / 255.0, 64.0 / 255.0, 0}},
        {"#aBcDeF12", RGBAComponents{0xCD / 255.0, 0xEF / 255.0, 0x12 / 255.0, 0xAB / 255.0}},
        {"#FFFFFF", std::nullopt},
        {"##FF000000", std::nullopt},
        {"#FF0000000", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"GG000000", std::nullopt},
        {"+FFFFFFF", std::nullopt},
        {"-0000000", std::nullopt},
        {" FF00000", std::nullopt},
        {"0xFF0000", std::nullopt},
        {"FF00000\xC3\xA9", std::nullopt},          // é: eight characters, nine bytes
        {"FF00000\xEF\xBC\x90", std::nullopt},      // a full-width zero
        {"FF000000\xCC\x81", std::nullopt},         // a combining accent on the last digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexColor::parseHexColor(c.text), c.expected);
    }
    // The explicit length keeps the NUL as the eighth character; a view built from the pointer
    // alone would stop after seven.
    EXPECT_EQ(HexColor::parseHexColor(std::string_view("FF00000\0", 8)), std::nullopt);
}

TEST(DiscordCommunityTest, OnlyAnHTTPSAddressWithAHostIsALink) {
    struct Case {
        const char* url;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"https://discord.gg/lumora", true},
        {"HTTPS://discord.gg/lumora", true},
        {"HtTpS://discord.gg", true},
        {"https://user@discord.gg:8443/invite?x=1#top", true},
        {"https://disc%6Frd.gg/a", true},
        {"http://discord.gg/lumora", false},
        {"ftp://discord.gg", false},
        {"https:/discord.gg/lumora", false},
        {"https:///lumora", false},
        {"https:discord.gg", false},
        {"discord.gg/lumora", false},
        {"//discord.gg/lumora", false},
        {"https://discord gg", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const DiscordCommunityConfiguration configuration{c.url};
        EXPECT_EQ(configuration.validatedHTTPSURL(), c.valid ? std::optional<std::string>(c.url) : std::nullopt);
    }
}

struct DiscordCommunityKeyTest : ::testing::Test {
    std::shared_ptr<TestRemoteSource> remote = std::make_shared<TestRemoteSource>();
    DiscordCommunityKeyTest() {
        // Clears what an earlier test in the process left before this test's source goes in.
        RemoteConfig::resetForTesting();
        RemoteConfig::configure(remote, lumora::platform::makeInMemoryUserDefaults());
    }
    ~DiscordCommunityKeyTest() override { RemoteConfig::resetForTesting(); }
};

TEST_F(DiscordCommunityKeyTest, ThePayloadNeedsAStringURL) {
    struct Case {
        const char* what;
        std::optional<const char*> payload;
        std::optional<DiscordCommunityConfiguration> expected;
    };
    const std::vector<Case> cases = {
        {"no remote value", std::nullopt, std::nullopt},
        {"url only", R"({"url":"https://discord.gg/lumora"})", DiscordCommunityConfiguration{"https://discord.gg/lumora"}},
        {"other members ignored", R"({"label":"Join","url":"https://discord.gg/x","v":2})",
         DiscordCommunityConfiguration{"https://discord.gg/x"}},
        {"no url", R"({"link":"https://discord.gg/x"})", std::nullopt},
        {"url not a string", R"({"url":5})", std::nullopt},
        {"url null", R"({"url":null})", std::nullopt},
        {"a bare string", R"("https://discord.gg/x")", std::nullopt},
        {"an array", R"([{"url":"https://discord.gg/x"}])", std::nullopt},
        {"not JSON", "{url:", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.payload) {
            // The source is the object given to configure, so the next value call sees the new
            // payload without another configure.
            remote->set("discord-community", raw(true, std::nullopt, *c.payload));
        } else {
            remote->remove("discord-community");
        }
        const auto resolved = RemoteConfig::value(RemoteConfig::discordCommunity);
        // A missing or malformed payload costs only the value; the flag stays true.
        EXPECT_TRUE(resolved.enabled);
        EXPECT_EQ(resolved.value, c.expected);
    }
}

}  // namespace
