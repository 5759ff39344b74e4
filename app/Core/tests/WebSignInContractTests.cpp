/*
 * Pins down a browser sign-in contract: how the start address is built from a base URL and a
 * state, what a fresh state looks like, and how a callback URL becomes a success, a cancellation
 * or an error. The tests pass in plain strings and compare the returned values. The two case
 * tables print their input on failure, so a broken row names itself.
 */
#include "Core/Account/MacOSAppleWebOAuthContract.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Foundation/URLComponents.h"

namespace lumora::core {
namespace {

namespace contract = MacOSAppleWebOAuthContract;

// A trailing slash on the base must not double, and a path prefix such as "/v2" is kept in front
// of the added path. Text that does not parse as a URL gives no address at all.
TEST(WebSignInContract, TheStartURLAppendsThePathAndReplacesAnyQuery) {
    struct Case {
        std::string base;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8787/", "http://127.0.0.1:8787/auth/macos/start?provider=apple&state=s-1"},
        {"https://api.example.test", "https://api.example.test/auth/macos/start?provider=apple&state=s-1"},
        {"https://api.example.test/v2?old=1", "https://api.example.test/v2/auth/macos/start?provider=apple&state=s-1"},
        {"not a url", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contract::startURL(c.base, "s-1"), c.expected) << c.base;
    }
    // A state with characters a query cannot hold as they are reads back unchanged.
    const auto url = contract::startURL("https://api.example.test/", "a+b/c=");
    // Stops the test here on an empty result, since the next line dereferences it.
    ASSERT_TRUE(url);
    const auto items = platform::URLComponents::parse(*url)->queryItems();
    ASSERT_TRUE(items);
    // Relies on the state being the last query item, after the provider, as in the addresses
    // expected above.
    EXPECT_EQ(items->back().value, "a+b/c=");
}

// 24 bytes are 192 bits; at 6 bits per character that is exactly 32 characters, so this length
// never needs padding.
TEST(WebSignInContract, StatesAreTwentyFourRandomBytesInUnpaddedBase64url) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        const std::string state = contract::makeState();
        EXPECT_EQ(state.size(), 32u);
        EXPECT_EQ(state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << state;
        seen.insert(state);
    }
    // The set drops duplicates, so its size reaches 16 only if no state repeated.
    EXPECT_EQ(seen.size(), 16u);
}

TEST(WebSignInContract, CallbacksReadAsTheContractSays) {
    using R = WebOAuthResult;
    const std::string invalid(contract::invalidCallbackMessage);
    const std::string mismatch(contract::stateMismatchMessage);
    const std::string noToken(contract::noTokenMessage);
    struct Case {
        std::string url;
        R expected;
    };
    // The rows also fix the order of checks: address first, then state, then error, then token. So
    // a wrong state hides even a cancellation, and an error wins over a token beside it. The
    // scheme ignores case, while the host does not and a trailing slash on the path is refused. Of
    // repeated states the last one counts. A raw space makes the whole URL invalid rather than a
    // mismatch.
    const std::vector<Case> cases = {
        {"LUMORA://auth/callback#state=s1&token=t1", R::success("t1")},
        {"lumora://auth/callback?state=s1&token=t1", R::success("t1")},
        {"lumora://Auth/callback#state=s1&token=t1", R::error(invalid)},
        {"lumora://auth/callback/#state=s1&token=t1", R::error(invalid)},
        {"other://auth/callback#state=s1&token=t1", R::error(invalid)},
        {"lumora:/callback#state=s1&token=t1", R::error(invalid)},
        {"auth/callback#state=s1&token=t1", R::error(invalid)},
        {"lumora://auth/callback#state=s 1", R::error(invalid)},
        // Fragment items win when there are any; an empty fragment falls back to the query.
        {"lumora://auth/callback?state=other#state=s1&token=t1", R::success("t1")},
        {"lumora://auth/callback?state=s1&token=t1#", R::success("t1")},
        {"lumora://auth/callback#state=s1&error=cancelled", R::cancelled()},
        {"lumora://auth/callback#state=s1&error=access_denied", R::error("Web OAuth failed: access_denied")},
        {"lumora://auth/callback#state=s1&error=cancelled&token=t1", R::cancelled()},
        {"lumora://auth/callback#state=wrong&error=cancelled", R::error(mismatch)},
        {"lumora://auth/callback#error=cancelled", R::error(mismatch)},
        {"lumora://auth/callback", R::error(mismatch)},
        {"lumora://auth/callback#state=s1&token=", R::error(noToken)},
        {"lumora://auth/callback#state=s1&token", R::error(noToken)},
        {"lumora://auth/callback#state=s1", R::error(noToken)},
        {"lumora://auth/callback#state=wrong&state=s1&token=t1", R::success("t1")},
        {"lumora://auth/callback#state=s1&state=wrong&token=t1", R::error(mismatch)},
        {"lumora://auth/callback#state=s1&token=a%2Bb", R::success("a+b")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contract::parseCallback(c.url, "lumora", "s1"), c.expected) << c.url;
    }
}

}  // namespace
}  // namespace lumora::core
