/*
 * Checks the requests of the diary's list, read and summary endpoints and the decoding of their
 * replies. The request tests build each call against the common base URL and compare method, path,
 * query and body. The reply tests feed in JSON with snake-case keys and expect strict decoding: a
 * missing or mistyped required field fails the whole reply, while optional fields may be missing.
 * A fault in one entry therefore loses the page, where the character list would skip the element.
 */
#include <gtest/gtest.h>

#include "API/Endpoint.h"
#include "LumoraAPI/DiaryListEndpoint.h"
#include "LumoraAPI/DiaryReadEndpoint.h"
#include "LumoraAPI/DiarySummaryEndpoint.h"
#include "RecordTesting.h"

namespace lumora::lumoraapi {
namespace {

using namespace lumoraapi::testing;
using nlohmann::json;
using platform::URLQueryItem;
using Items = std::vector<URLQueryItem>;

// These hold at compile time: each of the three endpoints must have both an input and a reply
// type, even where the input travels in the query.
static_assert(api::InOutEndpoint<DiaryListEndpoint>);
static_assert(api::InOutEndpoint<DiaryReadEndpoint>);
static_assert(api::InOutEndpoint<DiarySummaryEndpoint>);

// An absent optional produces no query item at all, so a call with neither value has an empty
// query.
TEST(DiaryEndpointTest, ListPagesAreGETsWithOnlyThePresentQueryItems) {
    struct Case {
        const char* label;
        std::optional<std::int64_t> limit;
        std::optional<std::string> before;
        // The order counts, because whole vectors are compared: "before" comes ahead of "limit".
        // The integer 200 is expected as the text "200".
        Items items;
    };
    const Case cases[] = {
        {"first page", 200, std::nullopt, {{"limit", "200"}}},
        {"next page", 200, "cursor/2024 01", {{"before", "cursor/2024 01"}, {"limit", "200"}}},
        {"neither", std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto request = api::request(DiaryListEndpoint("c1", c.limit, c.before), kBaseURL);
        EXPECT_EQ(request.httpMethod, "GET") << c.label;
        EXPECT_EQ(encodedPath(request), "/api/relay/c1/diary/v2") << c.label;
        // The cursor "cursor/2024 01" has to come back with its slash and space intact, so
        // escaping in the URL must not alter the value.
        EXPECT_EQ(queryItems(request), c.items) << c.label;
        EXPECT_FALSE(request.body) << c.label;
    }
}

// The identifiers travel in a JSON body in the order given. An empty list still produces a body,
// {"ids": []}, and does not turn into a request without one.
TEST(DiaryEndpointTest, ReadIsAPOSTOfTheIdentifiers) {
    struct Case {
        std::vector<std::string> ids;
        json body;
    };
    const Case cases[] = {
        {{"e1"}, json::parse(R"({"ids": ["e1"]})")},
        {{}, json::parse(R"({"ids": []})")},
        {{"e2", "e1"}, json::parse(R"({"ids": ["e2", "e1"]})")},
    };
    for (const Case& c : cases) {
        const DiaryReadEndpoint endpoint("c1", c.ids);
        const auto request = api::request(endpoint, kBaseURL);
        EXPECT_EQ(request.httpMethod, "POST");
        EXPECT_EQ(encodedPath(request), "/api/relay/c1/diary/read");
        // Compares parsed JSON, so key order and spacing in the encoded text do not matter, but
        // the order of the ids does.
        EXPECT_EQ(bodyJSON(request), c.body);
        EXPECT_EQ(request.value("Content-Type"), "application/json");
        EXPECT_TRUE(queryItems(request).empty());
        // HTTP does not count POST as idempotent, so this answer cannot be derived from the
        // method. It has to hold for the empty list too.
        EXPECT_TRUE(api::isIdempotent(endpoint));
    }
}

// The slash in "c/1" is escaped and keeps the identifier in one path segment. The slash in the
// time zone belongs to a query value and must read back unchanged.
TEST(DiaryEndpointTest, SummaryCarriesTheTimeZone) {
    const auto request = api::request(DiarySummaryEndpoint("c/1", "Europe/Berlin"), kBaseURL);
    EXPECT_EQ(request.httpMethod, "GET");
    EXPECT_EQ(encodedPath(request), "/api/relay/c%2F1/diary/summary");
    EXPECT_EQ(queryItems(request), (Items{{"tz", "Europe/Berlin"}}));
    EXPECT_FALSE(request.body);
}

// A valid entry with one unknown key, "mood", and no image_url. It also opens the first failing
// page below, where the entry after it is the one at fault.
const char* kEntry = R"({"id": "e1", "title": "*T*", "body": "b", "emoji": "happy", "read": false,
                         "created_at": "2024-05-01T10:00:00Z", "mood": "x"})";

TEST(DiaryRepliesTest, PagesDecodeStrictly) {
    // The std::string is needed to join the pieces: raw literals and a const char* cannot be added
    // to each other.
    const auto page = decode<DiaryListResponse>(std::string(R"({"persona_id": "c1", "entries": [)") + kEntry +
                                                R"(, {"id": "e2", "title": "", "body": "", "emoji": "", "read": true,
                                                 "created_at": "t", "image_url": "not a url"}],
                                                 "has_more": false, "next_before": null})");
    EXPECT_EQ(page.personaId, "c1");
    ASSERT_EQ(page.entries.size(), 2u);
    // The missing image_url becomes an empty optional and "mood" is ignored. The creation time
    // stays the text that was received.
    EXPECT_EQ(page.entries[0], (DiaryEntryResponse{"e1", "*T*", "b", "happy", std::nullopt, false,
                                                   "2024-05-01T10:00:00Z"}));
    // The link is kept as plain text and is not checked, so even "not a url" passes here. The
    // character media records, by contrast, drop such a text.
    EXPECT_EQ(page.entries[1].imageUrl, "not a url");
    EXPECT_FALSE(page.hasMore);
    // An explicit null cursor counts as absent, just as the missing key does in the next reply.
    EXPECT_FALSE(page.nextBefore);

    const auto empty = decode<DiaryListResponse>(R"({"persona_id": "c1", "entries": [], "has_more": false})");
    EXPECT_TRUE(empty.entries.empty());

    // No entries together with has_more true is accepted: the two fields are not checked against
    // each other.
    const auto more = decode<DiaryListResponse>(R"({"persona_id": "c1", "entries": [], "has_more": true,
                                                    "next_before": "k"})");
    EXPECT_EQ(more.nextBefore, "k");

    // Each text has one fault. In order: second entry without created_at, entry without emoji, a
    // number for "read", a number for next_before, no has_more, no persona_id. The fourth shows
    // that an optional field may be missing but not mistyped.
    const std::string failing[] = {
        std::string(R"({"persona_id": "c1", "entries": [)") + kEntry +
            R"(, {"id": "e2", "title": "", "body": "", "emoji": "", "read": true}], "has_more": false})",
        R"({"persona_id": "c1", "entries": [{"id": "e", "title": "", "body": "", "read": true, "created_at": ""}],
            "has_more": false})",
        R"({"persona_id": "c1", "entries": [{"id": "e", "title": "", "body": "", "emoji": "", "read": 1,
            "created_at": ""}], "has_more": false})",
        R"({"persona_id": "c1", "entries": [], "has_more": false, "next_before": 5})",
        R"({"persona_id": "c1", "entries": []})",
        R"({"entries": [], "has_more": false})",
    };
    for (const auto& text : failing) EXPECT_TRUE(decodingError<DiaryListResponse>(text)) << text;
}

TEST(DiaryRepliesTest, SummaryAndReadCount) {
    const auto bare = decode<DiarySummaryResponse>(R"({"persona_id": "c1", "unread_count": 2, "days_together": 9})");
    // Filled by position: persona, unread count 2, no current thought, 9 days together, no streak.
    EXPECT_EQ(bare, (DiarySummaryResponse{"c1", 2, std::nullopt, 9, std::nullopt}));

    const auto full = decode<DiarySummaryResponse>(R"({"persona_id": "c1", "unread_count": 0, "days_together": 1,
        "current_thought": {"title": "hm", "emoji": "calm"}, "streak": 3})");
    EXPECT_EQ(full.currentThought, (DiaryCurrentThoughtResponse{"hm", "calm"}));
    EXPECT_EQ(full.streak, 3);

    // Counts must be JSON integers, so neither 2.5 nor the text "2" is converted. The last case
    // shows that the optional thought is strict once it is present: without its title the whole
    // summary fails.
    const char* failing[] = {
        R"({"persona_id": "c1", "unread_count": 2})",
        R"({"persona_id": "c1", "unread_count": 2.5, "days_together": 1})",
        R"({"persona_id": "c1", "unread_count": "2", "days_together": 1})",
        R"({"persona_id": "c1", "unread_count": 2, "days_together": 1, "current_thought": {"emoji": "x"}})",
    };
    for (const char* text : failing) EXPECT_TRUE(decodingError<DiarySummaryResponse>(text)) << text;

    // The reply to marking entries as read has two required fields, the persona and the unread
    // count, with the same strict integer rule.
    EXPECT_EQ(decode<DiaryReadResponse>(R"({"persona_id": "c1", "unread_count": 4})"), (DiaryReadResponse{"c1", 4}));
    EXPECT_TRUE(decodingError<DiaryReadResponse>(R"({"persona_id": "c1", "unread_count": 2.5})"));
    EXPECT_TRUE(decodingError<DiaryReadResponse>(R"({"unread_count": 1})"));
}

}  // namespace
}  // namespace lumora::lumoraapi
