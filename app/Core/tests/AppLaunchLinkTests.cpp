/*
 * Checks which URLs AppLink::fromURL accepts as app-launch links and what source it takes from
 * them. The path must decode to exactly /app-launch, while scheme and host may be anything or
 * missing. A table feeds one parameterised test, which separates no link, a link without a source
 * and a link with one; a second test covers equality.
 */
#include "Core/App/AppLaunchLink.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

namespace lumora::core {
namespace {

struct LinkCase {
    const char* url;
    // Absent: no link; otherwise the link's source (itself optional).
    std::optional<std::optional<std::string>> expected;
};

// Typed as the inner optional on purpose. Passed to LinkCase it fills the outer optional and means
// a link without a source, whereas a bare std::nullopt leaves the outer one empty and means no
// link.
const std::optional<std::string> noSource = std::nullopt;

// Shows the URL, with bytes outside printable ASCII escaped.
void PrintTo(const LinkCase& c, std::ostream* os) {
    // GoogleTest finds PrintTo through the namespace of LinkCase, so both must stay together. Byte
    // 0xC3 is written as \xc3: the high four bits pick 'c' and the low four pick '3'.
    static constexpr char digits[] = "0123456789abcdef";
    for (const char ch : std::string_view(c.url)) {
        // A plain char may be signed; without the cast a byte such as 0xC3 would be negative and
        // index outside digits.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte < 0x7f) {
            *os << ch;
        } else {
            *os << "\\x" << digits[byte >> 4] << digits[byte & 0xf];
        }
    }
}

class AppLinkFromURLTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(AppLinkFromURLTest, Parses) {
    const LinkCase& c = GetParam();
    const std::optional<AppLink> link = AppLink::fromURL(c.url);
    if (!c.expected) {
        EXPECT_FALSE(link) << c.url;
        return;
    }
    ASSERT_TRUE(link) << c.url;
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(link->appLaunch(), nullptr);
    EXPECT_EQ(link->appLaunch()->source, *c.expected) << c.url;
}

// The first source item wins, its name is case-sensitive, and "source=" gives empty text where
// "source" alone gives none. A malformed part rejects the whole URL: %zz in the query yields no
// link, not a link without a source.
INSTANTIATE_TEST_SUITE_P(
    Links, AppLinkFromURLTest,
    ::testing::Values(
        LinkCase{"lumora:///app-launch", noSource},
        LinkCase{"lumora://open/app-launch", noSource},
        LinkCase{"https://lumora.app/app-launch?source=email", std::optional<std::string>("email")},
        LinkCase{"/app-launch?source=widget", std::optional<std::string>("widget")},
        LinkCase{"lumora:/app-launch#top", noSource},
        LinkCase{"lumora:///app-launch?", noSource},
        LinkCase{"lumora:///app-launch?utm=1&source=menu&source=other", std::optional<std::string>("menu")},
        LinkCase{"lumora:///app-launch?source", noSource},
        LinkCase{"lumora:///app-launch?source=", std::optional<std::string>("")},
        LinkCase{"lumora:///app-launch?Source=x", noSource},
        LinkCase{"lumora:///app-launch?source=a%20b%26c", std::optional<std::string>("a b&c")},
        LinkCase{"lumora:///app%2Dlaunch", noSource},  // escapes decode before the comparison
        // Not app-launch links.
        LinkCase{"lumora://app-launch", std::nullopt},  // host, not path
        LinkCase{"lumora://app-launch?source=x", std::nullopt},
        LinkCase{"lumora:///app-launch/", std::nullopt},
        LinkCase{"lumora:///App-Launch", std::nullopt},
        LinkCase{"lumora:///app-launch/more", std::nullopt},
        LinkCase{"lumora:app-launch", std::nullopt},
        LinkCase{"lumora:///", std::nullopt},
        // Malformed text.
        LinkCase{"", std::nullopt},
        LinkCase{"lumora:///app launch", std::nullopt},
        LinkCase{"lumora:///app-launch?source=a b", std::nullopt},
        LinkCase{"lumora:///app-launch?source=%zz", std::nullopt},
        LinkCase{"lumora:///app-launch?source=%4", std::nullopt},
        LinkCase{"lumora://host:port/app-launch", std::nullopt},
        LinkCase{"lumora://[::1/app-launch", std::nullopt},
        LinkCase{"1lumora:///app-launch", std::nullopt},
        LinkCase{"lumora:///app-launch#a#b", std::nullopt},
        LinkCase{"lumora:///app-launch?source=\xC3\xA9", std::nullopt},
        LinkCase{"lumora:///app-launch\n", std::nullopt},
        LinkCase{"lumora:///app-launch?source=x\\y", std::nullopt}));

// Scheme and host play no part in equality, so links from different origins are equal when their
// sources match. An empty source differs from an absent one.
TEST(AppLinkTest, LinksCompareBySourceOnly) {
    const auto a = AppLink::fromURL("lumora:///app-launch?source=x");
    const auto b = AppLink::fromURL("https://example.test/app-launch?source=x");
    const auto c = AppLink::fromURL("https://example.test/app-launch");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    EXPECT_EQ(AppLaunchLink{}, AppLaunchLink{std::nullopt});
    EXPECT_NE(AppLaunchLink{""}, AppLaunchLink{std::nullopt});
}

}  // namespace
}  // namespace lumora::core
