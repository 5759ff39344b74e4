/*
 * Checks the requests and replies of the message list, memory reset, push device and Telegram bot
 * endpoints. Compile-time assertions fix which calls take input and which return a reply; the
 * tests then build requests and compare method, URL, query and body. Input goes into the query for
 * the message list and into a JSON body for the push calls and the link start, while the remaining
 * calls carry their identifier, if they have one, in the path. Replies decode strictly, so one bad
 * element fails the whole reply.
 */
#include <gtest/gtest.h>

#include "API/Endpoint.h"
#include "LumoraAPI/MessageListEndpoint.h"
#include "LumoraAPI/RegisterPushDeviceEndpoint.h"
#include "LumoraAPI/ResetMemoryEndpoint.h"
#include "LumoraAPI/RevokePushDeviceEndpoint.h"
#include "LumoraAPI/TelegramLinkInitEndpoint.h"
#include "LumoraAPI/TelegramManagedBotsStatusEndpoint.h"
#include "LumoraAPI/TelegramUnlinkBotEndpoint.h"
#include "RecordTesting.h"

namespace lumora::lumoraapi {
namespace {

using namespace lumoraapi::testing;
using nlohmann::json;
using Items = std::vector<platform::URLQueryItem>;

static_assert(api::InOutEndpoint<MessageListEndpoint>);
// The negated half matters: an endpoint that gained a reply type would still satisfy the first
// condition. Here both push calls take input and return no decoded reply.
static_assert(api::InEndpoint<RegisterPushDeviceEndpoint> && !api::OutEndpoint<RegisterPushDeviceEndpoint>);
static_assert(api::InEndpoint<RevokePushDeviceEndpoint> && !api::OutEndpoint<RevokePushDeviceEndpoint>);
// Neither input nor reply: the identifier in the path is all this call carries.
static_assert(api::Endpoint<ResetMemoryEndpoint> && !api::InEndpoint<ResetMemoryEndpoint> &&
              !api::OutEndpoint<ResetMemoryEndpoint>);
static_assert(api::InOutEndpoint<TelegramLinkInitEndpoint>);
// The reverse of the push calls: a reply is decoded but no input is sent.
static_assert(api::OutEndpoint<TelegramManagedBotsStatusEndpoint> && !api::InEndpoint<TelegramManagedBotsStatusEndpoint>);
static_assert(api::Endpoint<TelegramUnlinkBotEndpoint> && !api::InEndpoint<TelegramUnlinkBotEndpoint> &&
              !api::OutEndpoint<TelegramUnlinkBotEndpoint>);

// The cursor is sent under the name "after", ahead of "limit". An absent value adds no item, so
// the first page has an empty query.
TEST(MessageListEndpointTest, CursorTravelsAsAfter) {
    struct Case {
        const char* label;
        std::optional<std::string> cursor;
        std::optional<std::int64_t> limit;
        Items items;
    };
    const Case cases[] = {
        {"first page", std::nullopt, std::nullopt, {}},
        {"cursor and limit", "k1", 50, {{"after", "k1"}, {"limit", "50"}}},
        {"limit only", std::nullopt, 20, {{"limit", "20"}}},
    };
    for (const Case& c : cases) {
        const auto request = api::request(MessageListEndpoint("c1", c.cursor, c.limit), kBaseURL);
        EXPECT_EQ(request.httpMethod, "GET") << c.label;
        EXPECT_EQ(encodedPath(request), "/api/relay/c1") << c.label;
        EXPECT_EQ(queryItems(request), c.items) << c.label;
        EXPECT_FALSE(request.body) << c.label;
    }
    // Compares the complete URL because a stray "?" at the end might not show up in a list of
    // query items.
    EXPECT_EQ(api::request(MessageListEndpoint("c1", std::nullopt, std::nullopt), kBaseURL).url,
              kBaseURL + "api/relay/c1");
}

// Message fields must be present with the right type, apart from callId and sequenceUid, which may
// be null. Unknown keys such as "reactions" are ignored.
TEST(MessageListEndpointTest, RepliesDecodeStrictly) {
    const auto page = decode<MessageListResponse>(R"({"messages": [
        {"id": 7, "authorType": "user", "authorId": "u1", "content": "hi", "messageType": "text", "sessionId": "s",
         "callId": null, "sequenceUid": null, "createdAt": 1700000000123, "reactions": []},
        {"id": -1, "authorType": "bot", "authorId": "c1", "content": "", "messageType": "voice", "sessionId": "s",
         "callId": "call", "sequenceUid": "seq", "createdAt": 0}], "hasMore": true, "cursor": "next"})");
    ASSERT_EQ(page.messages.size(), 2u);
    // The creation time 1700000000123 does not fit into 32 bits, so this also guards against a
    // narrower field.
    EXPECT_EQ(page.messages[0],
              (Message{7, "user", "u1", "hi", "text", "s", std::nullopt, std::nullopt, 1700000000123}));
    // A negative id, empty content and a creation time of 0 are all accepted: the values are not
    // checked for range.
    EXPECT_EQ(page.messages[1], (Message{-1, "bot", "c1", "", "voice", "s", "call", "seq", 0}));
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.cursor, "next");

    const auto empty = decode<MessageListResponse>(R"({"messages": [], "hasMore": false})");
    EXPECT_TRUE(empty.messages.empty());
    EXPECT_FALSE(empty.cursor);

    // One fault per text, in order: no hasMore, null instead of the list, a message without
    // content, an id given as text, a message without createdAt.
    const char* failing[] = {
        R"({"messages": []})",
        R"({"messages": null, "hasMore": false})",
        R"({"messages": [{"id": 1, "authorType": "u", "authorId": "a", "messageType": "t", "sessionId": "s",
            "createdAt": 1}], "hasMore": false})",
        R"({"messages": [{"id": "1", "authorType": "u", "authorId": "a", "content": "", "messageType": "t",
            "sessionId": "s", "createdAt": 1}], "hasMore": false})",
        R"({"messages": [{"id": 1, "authorType": "u", "authorId": "a", "content": "", "messageType": "t",
            "sessionId": "s"}], "hasMore": false})",
    };
    for (const char* text : failing) EXPECT_TRUE(decodingError<MessageListResponse>(text)) << text;
}

// Both calls share one URL and one body, and the method alone tells them apart. A change to the
// body of one has to be made to the other.
TEST(PushDeviceEndpointTest, RegisterAndRevokeSendTheSameJSONBody) {
    // The endpoints are given just the platform and the hardware id; the provider in the body is
    // filled in without being passed.
    const json body = {{"provider", "pushwoosh"}, {"platform", "macos"}, {"hwid", "hw-1"}};
    const RegisterPushDeviceEndpoint registration("macos", "hw-1");
    const RevokePushDeviceEndpoint revocation("macos", "hw-1");
    // The braces form an initializer list, which requires both pairs to have the same type. The
    // list's elements live as long as this variable, so the loop may refer to them.
    const auto requests = {std::pair{"POST", api::request(registration, kBaseURL)},
                           std::pair{"DELETE", api::request(revocation, kBaseURL)}};
    for (const auto& [method, request] : requests) {
        EXPECT_EQ(request.httpMethod, method);
        // kBaseURL supplies the slash before "api", so the path is appended without one.
        EXPECT_EQ(request.url, kBaseURL + "api/push/devices") << method;
        EXPECT_EQ(bodyJSON(request), body) << method;
        EXPECT_EQ(request.value("Content-Type"), "application/json") << method;
        EXPECT_TRUE(queryItems(request).empty()) << method;
    }
    EXPECT_TRUE(api::requiresAuthentication(registration) && api::requiresAuthentication(revocation));
    // True for the POST as well as the DELETE.
    EXPECT_TRUE(api::isIdempotent(registration) && api::isIdempotent(revocation));
}

TEST(PushDeviceEndpointTest, RequestDecodesAndComparesFieldByField) {
    // Decoding needs the provider in the JSON, although the constructor supplies it itself. The
    // two errors below cover a missing provider and a missing hwid.
    EXPECT_EQ(decode<PushDeviceRequest>(R"({"provider": "pushwoosh", "platform": "macos", "hwid": "h"})"),
              PushDeviceRequest("macos", "h"));
    EXPECT_NE(PushDeviceRequest("macos", "h"), PushDeviceRequest("macos", "i"));
    EXPECT_TRUE(decodingError<PushDeviceRequest>(R"({"platform": "macos", "hwid": "h"})"));
    EXPECT_TRUE(decodingError<PushDeviceRequest>(R"({"provider": "p", "platform": "macos"})"));
}

// Covers the two DELETE calls that are described completely by their path. Each request is built
// while the table is set up, so one loop can check different endpoint types.
TEST(MessengerEndpointTest, PathOnlyCallsHaveNoBodyAndNoQuery) {
    struct Case {
        const char* label;
        http::URLRequest request;
        const char* path;
    };
    // In "../user" escaping the slash is enough to keep a single segment, so its dots stay. An
    // identifier that is exactly ".." would be a dot segment, and there the dots themselves become
    // %2E%2E.
    const Case cases[] = {
        {"memory reset", api::request(ResetMemoryEndpoint("c"), kBaseURL), "/api/relay/c"},
        {"memory reset, odd identifier", api::request(ResetMemoryEndpoint("../user"), kBaseURL), "/api/relay/..%2Fuser"},
        {"unlink", api::request(TelegramUnlinkBotEndpoint("b"), kBaseURL), "/api/agentic-chats/telegram/managed-bots/b"},
        {"unlink, dot identifier", api::request(TelegramUnlinkBotEndpoint(".."), kBaseURL),
         "/api/agentic-chats/telegram/managed-bots/%2E%2E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.httpMethod, "DELETE") << c.label;
        EXPECT_EQ(encodedPath(c.request), c.path) << c.label;
        EXPECT_FALSE(c.request.body) << c.label;
        EXPECT_TRUE(queryItems(c.request).empty()) << c.label;
    }
    // These are DELETE calls and still report false, while revoking a push device, also a DELETE,
    // reports true. The answer belongs to the endpoint and must not be derived from the HTTP
    // method.
    EXPECT_FALSE(api::isIdempotent(ResetMemoryEndpoint("c")));
    EXPECT_FALSE(api::isIdempotent(TelegramUnlinkBotEndpoint("b")));
    EXPECT_TRUE(api::requiresAuthentication(ResetMemoryEndpoint("c")));
    EXPECT_TRUE(api::requiresAuthentication(TelegramUnlinkBotEndpoint("b")));
}

TEST(MessengerEndpointTest, LinkStartAndStatus) {
    const TelegramLinkInitEndpoint start("c9");
    const auto request = api::request(start, kBaseURL);
    EXPECT_EQ(request.httpMethod, "POST");
    EXPECT_EQ(request.url, kBaseURL + "api/agentic-chats/telegram/managed-bots/init");
    // The character id travels in the body, so the path of the link start is the same for each
    // character.
    EXPECT_EQ(bodyJSON(request), json::parse(R"({"characterId": "c9"})"));
    // Unlike marking diary entries as read, which is a POST too, starting a link does not count as
    // repeatable.
    EXPECT_FALSE(api::isIdempotent(start));

    const auto status = api::request(TelegramManagedBotsStatusEndpoint(), kBaseURL);
    EXPECT_EQ(status.httpMethod, "GET");
    EXPECT_EQ(status.url, kBaseURL + "api/agentic-chats/telegram/managed-bots/status");
    // The status call takes no argument, so there is nothing to send.
    EXPECT_FALSE(status.body);

    // The additional "other" key is ignored; the four known texts fill the record by position.
    EXPECT_EQ(decode<TelegramLinkInitResponse>(R"({"deepLinkUrl": "https://t.me/newbot/x", "suggestedUsername": "u",
                                                   "suggestedName": "n", "linkToken": "lt", "other": 1})"),
              (TelegramLinkInitResponse{"https://t.me/newbot/x", "u", "n", "lt"}));
    // Fails because linkToken is missing; the other three fields are present.
    EXPECT_TRUE(decodingError<TelegramLinkInitResponse>(
        R"({"deepLinkUrl": "https://t.me/x", "suggestedUsername": "u", "suggestedName": "n"})"));
    // Key names are matched with their exact case: "deepLinkURL" does not stand in for
    // "deepLinkUrl", even though the rest is complete.
    EXPECT_TRUE(decodingError<TelegramLinkInitResponse>(
        R"({"deepLinkURL": "https://t.me/x", "suggestedUsername": "u", "suggestedName": "n", "linkToken": "t"})"));

    // No bots is a valid reply, but the list itself must be there, as the "{}" case below shows.
    EXPECT_TRUE(decode<TelegramManagedBotsStatusResponse>(R"({"bots": []})").bots.empty());
    EXPECT_EQ(decode<TelegramManagedBotsStatusResponse>(
                  R"({"bots": [{"botId": "b", "botUsername": "bu", "characterId": "c", "status": "pending"}]})")
                  .bots,
              (std::vector<TelegramManagedBotDto>{{"b", "bu", "c", "pending"}}));
    EXPECT_TRUE(decodingError<TelegramManagedBotsStatusResponse>("{}"));
    // A single bot without a status fails the whole reply; it is not skipped.
    EXPECT_TRUE(decodingError<TelegramManagedBotsStatusResponse>(
        R"({"bots": [{"botId": "b", "botUsername": "bu", "characterId": "c"}]})"));
}

}  // namespace
}  // namespace lumora::lumoraapi
