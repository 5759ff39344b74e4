/*
 * Pins down how URL text is split into components, built back from them and resolved against a
 * base. Parsing yields an optional, so malformed text is an empty result and not an exception, and
 * string() is optional too, since components set one by one may not form a URL. Several tests go
 * both ways, text to components and back, which catches a loss that a check in one direction would
 * miss. The tests share no state.
 */
#include "Foundation/URLComponents.h"

#include <gtest/gtest.h>

namespace lumora::platform {
namespace {

TEST(URLComponentsTest, SplitsAnAbsoluteURL) {
    const auto url = URLComponents::parse("https://user:pw@api.example.test:8443/v1/a%20b?x=1&y#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "api.example.test");
    EXPECT_EQ(url->port(), 8443);
    // path() is percent-decoded while percentEncodedPath() keeps the text as written, so the two
    // differ here at %20.
    EXPECT_EQ(url->path(), "/v1/a b");
    EXPECT_EQ(url->percentEncodedPath(), "/v1/a%20b");
    EXPECT_EQ(url->percentEncodedQuery(), "x=1&y");
    EXPECT_EQ(url->percentEncodedFragment(), "frag");
    // "y" has no equals sign, so its value is absent, not empty.
    EXPECT_EQ(url->queryItems(), (std::vector<URLQueryItem>{{"x", "1"}, {"y", std::nullopt}}));
    EXPECT_EQ(url->string(), "https://user:pw@api.example.test:8443/v1/a%20b?x=1&y#frag");
}

TEST(URLComponentsTest, ComponentsThatAreNotThereAreAbsent) {
    struct Case {
        const char* text;
        std::optional<std::string> scheme;
        std::optional<std::string> host;
        const char* path;
        bool hasQuery;
    };
    const Case cases[] = {
        {"/just/a/path", std::nullopt, std::nullopt, "/just/a/path", false},
        {"relative", std::nullopt, std::nullopt, "relative", false},
        {"mailto:someone@example.test", "mailto", std::nullopt, "someone@example.test", false},
        {"http://example.test", "http", "example.test", "", false},
        {"http://[::1]:80/x", "http", "[::1]", "/x", false},
        {"lumora:///?", "lumora", "", "/", true},
        {"?only=query", std::nullopt, std::nullopt, "", true},
    };
    for (const Case& c : cases) {
        const auto url = URLComponents::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->percentEncodedQuery().has_value(), c.hasQuery) << c.text;
        EXPECT_EQ(url->string(), c.text) << c.text;
    }
}

TEST(URLComponentsTest, RejectsMalformedText) {
    // Covers broken escapes ("%", "%g0", "%0"), ports that are not a number or exceed 65535,
    // unclosed or empty brackets, a second "@" or "#", schemes that start with a digit or a
    // hyphen, and raw spaces, control characters and non-ASCII bytes.
    for (const char* text : {
             "", " ", "http://exa mple/", "http://example.test/a b", "http://example.test/%", "http://example.test/%g0",
             "http://example.test/%0", "http://example.test:80x/", "http://example.test:99999/",
             "http://example.test:123456/", "http://[::1/", "http://[]/", "http://a@b@c/", "http://exa[mple/",
             "1http://example.test/", ":nothing", "-a:b", "a{b}", "http://example.test/<>",
             "http://example.test/\"", "http://example.test/^", "http://example.test/`", "http://example.test/|",
             "http://example.test/\\", "http://example.test/#a#b", "http://example.test/\x7f",
             "http://example.test/\t", "http://example.test/\xC3\xA9", "http://ex\xC3\xA9mple.test/",
         }) {
        EXPECT_FALSE(URLComponents::parse(text)) << '"' << text << '"';
    }
}

TEST(URLComponentsTest, QueryItemsDecodeAndKeepTheirOrder) {
    // Splitting comes before decoding, so %3D%26 gives the value "=&" without starting a new item.
    // The first equals sign ends the name ("c=x=y"), the empty stretch in "&&" is an item without
    // a value, "+" stays a plus, and the byte FF, which is no UTF-8, becomes U+FFFD.
    const auto url = URLComponents::parse("x:?a=1&&b=%3D%26&a=2&c=x=y&d=%FF&e=a+b");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->queryItems(), (std::vector<URLQueryItem>{{"a", "1"},
                                                            {"", std::nullopt},
                                                            {"b", "=&"},
                                                            {"a", "2"},
                                                            {"c", "x=y"},
                                                            {"d", "\xEF\xBF\xBD"},
                                                            {"e", "a+b"}}));
    // No query gives no list; an empty query gives an empty list.
    EXPECT_EQ(URLComponents::parse("x:")->queryItems(), std::nullopt);
    EXPECT_EQ(URLComponents::parse("x:?")->queryItems(), std::vector<URLQueryItem>{});
}

TEST(URLComponentsTest, BuildingEncodesWhatTheComponentsCannotHold) {
    URLComponents mail;
    mail.setScheme("mailto");
    mail.setPath("help desk@example.test");
    // Inside a value "&" and "=" would split the item and "#" would end the query, so they are
    // escaped; "/" and "?" may stand in a query as they are.
    mail.setQueryItems(std::vector<URLQueryItem>{{"subject", "a&b=c+d #1?/"}, {"body", "line\n\xC3\xA9%"}, {"flag", {}}});
    const auto text = mail.string();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "mailto:help%20desk@example.test?subject=a%26b%3Dc%2Bd%20%231?/&body=line%0A%C3%A9%25&flag");
    // And it reads back as it was built.
    const auto parsed = URLComponents::parse(*text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->path(), "help desk@example.test");
    EXPECT_EQ(parsed->queryItems(),
              (std::vector<URLQueryItem>{{"subject", "a&b=c+d #1?/"}, {"body", "line\n\xC3\xA9%"}, {"flag", {}}}));
}

TEST(URLComponentsTest, ComponentsThatCannotFormAURLGiveNothing) {
    URLComponents badScheme;
    badScheme.setScheme("1x");
    EXPECT_EQ(badScheme.string(), std::nullopt);

    // After a host the path must be empty or begin with a slash, otherwise "example.test" and
    // "no-slash" would run together.
    URLComponents relativeAfterHost;
    relativeAfterHost.setScheme("http");
    relativeAfterHost.setHost("example.test");
    relativeAfterHost.setPath("no-slash");
    EXPECT_EQ(relativeAfterHost.string(), std::nullopt);

    // Written out, this would be "x:" followed by two slashes, which reads back as a host and no
    // path.
    URLComponents doubleSlash;
    doubleSlash.setScheme("x");
    doubleSlash.setPath("//looks-like-a-host");
    EXPECT_EQ(doubleSlash.string(), std::nullopt);

    // Without a scheme, "a:b" would read back as scheme "a" and path "b".
    URLComponents colonFirst;
    colonFirst.setPath("a:b");
    EXPECT_EQ(colonFirst.string(), std::nullopt);
}

}  // namespace
}  // namespace lumora::platform

namespace lumora::platform {
namespace {

// Resolves one text against another. A text that does not parse gives nullopt, so a comparison in
// the tables below fails instead of the test reading an empty optional.
std::optional<std::string> resolved(const char* reference, const char* base) {
    const auto parsedReference = URLComponents::parse(reference);
    const auto parsedBase = URLComponents::parse(base);
    if (!parsedReference || !parsedBase) return std::nullopt;
    return URLComponents::resolve(*parsedReference, *parsedBase).string();
}

TEST(URLComponentsResolveTest, ResolvesReferencesAgainstABase) {
    struct Case {
        const char* reference;
        const char* expected;
    };
    // The reference-resolution examples of RFC 3986 (5.4.1 and 5.4.2) for the base below.
    const char* base = "http://a/b/c/d;p?q";
    // The base path "/b/c/d;p" first loses its last segment, so "../g" climbs from /b/c/ and gives
    // /b/g. Climbing past the root stops there, as "../../../g" gives /g. Dots in a query or
    // fragment are plain text.
    const Case cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolved(c.reference, base), c.expected) << c.reference;
    }
}

TEST(URLComponentsResolveTest, APIPathsAgainstServiceBases) {
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    // The base's trailing slash decides: "/svc" loses its last segment and "/svc/" keeps it, while
    // a path with a leading slash replaces the base path altogether.
    const Case cases[] = {
        {"https://api.example.test/", "api/user", "https://api.example.test/api/user"},
        {"https://api.example.test", "api/user", "https://api.example.test/api/user"},
        {"https://api.example.test/svc", "api/user", "https://api.example.test/api/user"},
        {"https://api.example.test/svc/", "api/user", "https://api.example.test/svc/api/user"},
        {"https://api.example.test/svc/", "/api/user", "https://api.example.test/api/user"},
        {"http://127.0.0.1:8787/", "api/relay/c1/diary/v2", "http://127.0.0.1:8787/api/relay/c1/diary/v2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolved(c.path, c.base), c.expected) << c.base << " + " << c.path;
    }
}

TEST(URLComponentsResolveTest, AppendedQueryItemsFollowTheExistingQuery) {
    auto url = URLComponents::parse("https://h.test/p?a=1");
    ASSERT_TRUE(url);
    url->appendQueryItems({{"limit", "20"}, {"q", "a b&c"}});
    EXPECT_EQ(url->string(), "https://h.test/p?a=1&limit=20&q=a%20b%26c");

    auto bare = URLComponents::parse("https://h.test/p");
    // Appending nothing must not leave a bare "?" behind.
    bare->appendQueryItems({});
    EXPECT_EQ(bare->string(), "https://h.test/p");
    bare->appendQueryItems({{"x", std::nullopt}});
    EXPECT_EQ(bare->string(), "https://h.test/p?x");
}

}  // namespace
}  // namespace lumora::platform
