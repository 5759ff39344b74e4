/*
 * Pins down the rules for starting a conversation: how long to wait between attempts, which URL is
 * called, what JSON is accepted and how statuses and errors compare. One helper builds a complete
 * configuration, and each test varies only what it is about. The recurring distinction is between
 * ConversationRetryPolicy::make, which repairs its arguments, and decoding or brace
 * initialisation, which keep them as given.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "PipecatConversationProvider/ConversationStartConfiguration.h"

namespace lumora::pipecatconversationprovider {
namespace {

using nlohmann::json;

// The values are positional, so a field added or moved in ConversationStartConfiguration has to be
// matched here. Host and path are left open because the URL test varies them.
ConversationStartConfiguration configuration(std::string host, std::string startPath) {
    return {std::move(host), std::move(startPath), "ivy", PipecatSTTMode::vad, {"en"}, {}, {}, std::nullopt,
            ConversationRetryPolicy::make(10, 500, 8000, 0.2), std::nullopt};
}

TEST(ConversationRetryPolicy, NormalisesItsArguments) {
    // Negative attempts become 0, a cap of 1000 below the initial 2000 is raised to 2000, and a
    // jitter of 1.7 is cut to 1.0.
    EXPECT_EQ(ConversationRetryPolicy::make(-3, 2000, 1000, 1.7), (ConversationRetryPolicy{0, 2000, 2000, 1.0}));
    EXPECT_EQ(ConversationRetryPolicy::make(2, 10, 20, -0.5).jitterFactor, 0.0);
    // NaN fails every ordered comparison, so it needs its own rule: it counts as full jitter.
    EXPECT_EQ(ConversationRetryPolicy::make(2, 10, 20, NAN).jitterFactor, 1.0);
}

TEST(ConversationRetryPolicy, DoublesToTheCapThenSpreads) {
    const auto exact = ConversationRetryPolicy::make(10, 500, 8000, 0);
    // Jitter 0 makes the delay exact. Attempt n waits 500 * 2^(n-1) ms: attempt 4 gives 4000,
    // attempt 5 reaches the cap of 8000, attempt 6 would be 16000 and stays there. Attempts below
    // 1 count as the first, and 64 or 10000 must not overflow the doubling.
    const std::pair<std::int64_t, std::uint64_t> cases[] = {{-2, 500}, {0, 500}, {1, 500}, {2, 1000}, {3, 2000},
                                                            {4, 4000}, {5, 8000}, {6, 8000}, {64, 8000}, {10000, 8000}};
    // The table is in milliseconds, while delay answers in nanoseconds.
    for (const auto& [attempt, ms] : cases) EXPECT_EQ(exact.delay(attempt), ms * 1'000'000) << attempt;

    const auto jittered = ConversationRetryPolicy::make(10, 500, 8000, 0.2);
    const auto full = ConversationRetryPolicy::make(10, 500, 8000, 1.0);
    // The delays are random, so many draws are checked against bounds. With 0.2, attempt 1 spreads
    // 500 to 400-600. Attempt 7 is capped at 8000 first and spread afterwards, to 6400-9600, so a
    // jittered wait may exceed the cap.
    for (int i = 0; i < 200; ++i) {
        const auto d = jittered.delay(1) / 1'000'000;
        EXPECT_TRUE(d >= 400 && d <= 600) << d;
        const auto late = jittered.delay(7) / 1'000'000;
        EXPECT_TRUE(late >= 6400 && late <= 9600) << late;
        EXPECT_LE(full.delay(2) / 1'000'000, 2000u);
    }
    // A decoded policy is not normalised: a cap below the initial delay wins at once.
    EXPECT_EQ((ConversationRetryPolicy{3, 2000, 1000, 0}.delay(1)), 1000u * 1'000'000);
    // Converting this many milliseconds to nanoseconds would wrap around; the result stays at the
    // maximum instead.
    EXPECT_EQ((ConversationRetryPolicy{3, UINT64_MAX, UINT64_MAX, 0}.delay(3)), UINT64_MAX);
}

TEST(ConversationStartConfiguration, JoinsTheStartPathOnce) {
    // One slash joins host and path, whichever side brings it, and a query on the host moves
    // behind the joined path. A start path that is itself a full URL replaces the host entirely.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"https://api.example.com", "api/voice/session", "https://api.example.com/api/voice/session"},
        {"https://api.example.com/", "api/voice/session", "https://api.example.com/api/voice/session"},
        {"https://api.example.com/v1", "/api/voice/session", "https://api.example.com/v1/api/voice/session"},
        {"https://api.example.com/v1/", "api/voice/session", "https://api.example.com/v1/api/voice/session"},
        {"https://api.example.com:8443/v1?x=1", "start", "https://api.example.com:8443/v1/start?x=1"},
        {"https://api.example.com", "wss://agent.example.com/ws", "wss://agent.example.com/ws"},
        {"https://api.example.com", "https://other.example.com/s", "https://other.example.com/s"},
    };
    for (const auto& [host, path, expected] : cases) {
        EXPECT_EQ(configuration(host, path).startURL(), expected) << host << " + " << path;
    }
}

TEST(ConversationStartConfiguration, CodesAsJSON) {
    auto original = configuration("https://api.example.com", "api/voice/session");
    original.startRequestBody = {{"pushRefId", "p1"}};
    original.startRequestHeaders = {{"X-Platform", "linux"}};
    original.requestTimeout = 30;
    original.connection = "ws://localhost:7860/ws/ivy_1";
    const json encoded = original;
    EXPECT_EQ(encoded.at("sttMode"), "vad");
    EXPECT_EQ(platform::decodeValue<ConversationStartConfiguration>(encoded), original);

    // The two optional keys may be absent and then decode to nullopt; the keys in the loop below
    // may not.
    auto minimal = encoded;
    minimal.erase("requestTimeout");
    minimal.erase("connection");
    const auto decoded = platform::decodeValue<ConversationStartConfiguration>(minimal);
    EXPECT_EQ(decoded.requestTimeout, std::nullopt);
    EXPECT_EQ(decoded.connection, std::nullopt);

    for (const char* key : {"retryPolicy", "host", "sttMode", "startRequestHeaders"}) {
        // A fresh copy for each key, so that a failure has just one possible cause.
        auto missing = encoded;
        missing.erase(key);
        EXPECT_THROW(platform::decodeValue<ConversationStartConfiguration>(missing), platform::DecodingError) << key;
    }
    auto badMode = encoded;
    badMode["sttMode"] = "push";
    EXPECT_THROW(platform::decodeValue<ConversationStartConfiguration>(badMode), platform::DecodingError);
    auto badHeader = encoded;
    // A header value has to be text; the number is refused, not converted to "3".
    badHeader["startRequestHeaders"]["X-Count"] = 3;
    EXPECT_THROW(platform::decodeValue<ConversationStartConfiguration>(badHeader), platform::DecodingError);

    auto raw = encoded;
    // Kept exactly as decoded, whereas make would turn the same numbers into {0, 900, 900, 1.0}.
    raw["retryPolicy"] = {{"maxAttempts", -1}, {"initialDelayMilliseconds", 900}, {"maxDelayMilliseconds", 100},
                          {"jitterFactor", 3.0}};
    EXPECT_EQ(platform::decodeValue<ConversationStartConfiguration>(raw).retryPolicy,
              (ConversationRetryPolicy{-1, 900, 100, 3.0}));
}

TEST(ConversationStatusAndErrors, CompareByCaseAndPayload) {
    using S = ConversationStatus;
    EXPECT_NE(S{S::reconnecting{1}}, S{S::reconnecting{2}});
    EXPECT_NE(S{S::error{"a"}}, S{S::error{"b"}});
    EXPECT_EQ(S{S::stopped{}}, S{S::stopped{}});
    EXPECT_STREQ(ConversationProviderError::startFailed("timeout").what(), "Failed to start conversation: timeout");
    EXPECT_STREQ(ConversationProviderError::sendFailed("closed").what(), "Failed to send message: closed");
    // The same text under a different case is still a different error.
    EXPECT_FALSE(ConversationProviderError::startFailed("x") == ConversationProviderError::sendFailed("x"));
    EXPECT_EQ(sttModeFromRawValue("auto"), PipecatSTTMode::autoMode);
    // Raw values are matched with case, and an unknown one gives nullopt rather than a default
    // mode.
    EXPECT_EQ(sttModeFromRawValue("Auto"), std::nullopt);
}

}  // namespace
}  // namespace lumora::pipecatconversationprovider
