/*
 * Checks how an endpoint record becomes a URLRequest and how SessionCredentials is written and
 * read as JSON. makeRequest resolves the path and sets the method; request() adds the input on
 * top, as query items or as a JSON body, unless the endpoint brings its own request function. The
 * small endpoint types below each leave out or override a different part, so that the defaults and
 * the overrides can be told apart.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "API/Endpoint.h"
#include "API/SessionCredentials.h"
#include "Foundation/JSONCoding.h"

namespace lumora::api {
namespace {

struct PageInput {
    int limit = 20;
    std::optional<std::string> before;
};

// Starts from an empty object so that nothing the json value held before survives. An unset
// `before` adds no key, which is why the first GET below has just limit=20 in its query.
void to_json(nlohmann::json& json, const PageInput& input) {
    json = nlohmann::json::object();
    json["limit"] = input.limit;
    platform::encodeOptionalField(json, "before", input.before);
}

// Names no encoding, so the method decides: GET and DELETE put the input in the query, POST in the
// body.
struct PageEndpoint {
    using Input = PageInput;
    PageInput input;
    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path = "api/relay/c1";
};

struct DeleteWithBodyEndpoint {
    using Input = PageInput;
    PageInput input;
    http::HTTPMethod method = http::HTTPMethod::delete_;
    std::string path = "api/push/devices";
    // Overrides the choice by method, which would put a DELETE's input in the query.
    std::shared_ptr<const InputEncoding> encoding() const { return std::make_shared<JSONEncoding>(); }
};

struct PlainEndpoint {
    http::HTTPMethod method = http::HTTPMethod::post;
    std::string path = "api/auth/sign-out";
    static constexpr bool requiresAuthentication = true;
};

struct OwnRequestEndpoint {
    http::HTTPMethod method = http::HTTPMethod::get;
    std::string path = "ignored";
    http::URLRequest request(const std::string& baseURL) const {
        // This has to be makeRequest: request(endpoint, baseURL) hands over to this member when
        // there is one, so calling it here would recurse without end.
        http::URLRequest built = makeRequest(*this, baseURL);
        built.setValue("X-App-Language", "de");
        return built;
    }
};

// Checked at compile time: a record with neither Input nor Output is still an Endpoint, and one
// with just an Input does not count as having both.
static_assert(Endpoint<PlainEndpoint> && !InEndpoint<PlainEndpoint> && !OutEndpoint<PlainEndpoint>);
static_assert(InEndpoint<PageEndpoint> && !InOutEndpoint<PageEndpoint>);

std::string bodyText(const http::URLRequest& request) {
    return request.body ? std::string(request.body->begin(), request.body->end()) : std::string("<none>");
}

TEST(InputEncodingTest, QueryForGetAndDeleteBodyOtherwise) {
    PageEndpoint get;
    const auto getRequest = request(get, "https://h.test/");
    EXPECT_EQ(getRequest.url, "https://h.test/api/relay/c1?limit=20");
    EXPECT_EQ(getRequest.httpMethod, "GET");
    EXPECT_FALSE(getRequest.body);
    EXPECT_FALSE(getRequest.value("Content-Type"));

    PageEndpoint post;
    post.method = http::HTTPMethod::post;
    const auto postRequest = request(post, "https://h.test/");
    EXPECT_EQ(postRequest.url, "https://h.test/api/relay/c1");
    EXPECT_EQ(bodyText(postRequest), R"({"limit":20})");
    EXPECT_EQ(postRequest.value("content-type"), "application/json");

    // The method alone would have sent limit=20 in the query; the endpoint's own encoding moves it
    // to the body and leaves the URL bare.
    const auto deleteRequest = request(DeleteWithBodyEndpoint{}, "https://h.test/");
    EXPECT_EQ(deleteRequest.httpMethod, "DELETE");
    EXPECT_EQ(deleteRequest.url, "https://h.test/api/push/devices");
    EXPECT_EQ(bodyText(deleteRequest), R"({"limit":20})");

    PageEndpoint both;
    // The space must become %20 and the ampersand %26; a bare ampersand would split the value into
    // two query items.
    both.input.before = "cursor 7&x";
    both.method = http::HTTPMethod::delete_;
    const auto query = request(both, "https://h.test/")
                           .url.value_or("");
    // The order of query items is not defined; each appears once, encoded.
    EXPECT_NE(query.find("limit=20"), std::string::npos) << query;
    EXPECT_NE(query.find("before=cursor%207%26x"), std::string::npos) << query;
}

TEST(InputEncodingTest, QueryItemsFollowAnExistingQueryAndSkipNonObjects) {
    http::URLRequest withQuery("https://h.test/p?a=1");
    // The URL already has a query, so the items are joined with an ampersand, not a second
    // question mark. The null item is dropped, while true and 3 are written as plain text.
    URLQueryEncoding().encode(nlohmann::json{{"flag", true}, {"none", nullptr}, {"n", 3}}, withQuery);
    EXPECT_EQ(withQuery.url, "https://h.test/p?a=1&flag=true&n=3");

    http::URLRequest array("https://h.test/p");
    // An array has no keys to use as item names, so the URL stays as it was, without even a
    // trailing question mark.
    URLQueryEncoding().encode(nlohmann::json::array({1, 2}), array);
    EXPECT_EQ(array.url, "https://h.test/p");

    // With no URL to extend, encoding leaves the request as it is and does not throw.
    http::URLRequest noURL;
    URLQueryEncoding().encode(PageInput{}, noURL);
    EXPECT_FALSE(noURL.url);
}

TEST(InputEncodingTest, TextThatIsNotUTF8FailsBothEncodings) {
    PageInput input;
    // The bytes 0xff and 0xfe cannot occur in UTF-8, so the text can be neither percent-encoded as
    // text nor written as JSON.
    input.before = std::string("\xff\xfe");
    // GET yields the query encoding and POST the JSON one, and both must report the failure as the
    // same exception type.
    for (const auto& encoding : {defaultEncoding(http::HTTPMethod::get), defaultEncoding(http::HTTPMethod::post)}) {
        http::URLRequest request("https://h.test/");
        EXPECT_THROW(encoding->encode(input, request), EncodingError);
    }
}

TEST(MakeRequestTest, ResolvesThePathAndSetsTheDefaults) {
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    // The path is resolved as a relative reference, so whatever follows the base's last slash is
    // replaced. "/svc" therefore loses its segment and gives /api/user, while "/svc/" keeps it and
    // gives /svc/api/user.
    const Case cases[] = {
        {"https://api.example.test/", "api/user", "https://api.example.test/api/user"},
        {"https://api.example.test/svc", "api/user", "https://api.example.test/api/user"},
        {"https://api.example.test/svc/", "api/user", "https://api.example.test/svc/api/user"},
        {"http://127.0.0.1:8787/", "characters/abc", "http://127.0.0.1:8787/characters/abc"},
    };
    for (const Case& c : cases) {
        PlainEndpoint endpoint;
        endpoint.path = c.path;
        const auto built = makeRequest(endpoint, c.base);
        EXPECT_EQ(built.url, c.expected);
        EXPECT_EQ(built.httpMethod, "POST");
        EXPECT_EQ(built.timeoutInterval, 60);
        EXPECT_FALSE(built.body);
        // makeRequest adds no headers itself; Content-Type comes with the JSON encoding, and the
        // token and defaults come from the client.
        EXPECT_TRUE(built.headers.empty());
    }
}

TEST(MakeRequestTest, TextThatIsNotAURLFailsWithBadURL) {
    // In turn: a raw space, a percent sign without two hex digits, a first segment with a colon
    // that cannot be a scheme because it starts with a digit, and two bases that have no scheme.
    const std::pair<const char*, const char*> cases[] = {
        {"https://h.test/", "api/a b"},
        {"https://h.test/", "api/%zz"},
        {"https://h.test/", "1api:user"},
        {"not a url", "api/user"},
        {"relative/base", "api/user"},
    };
    for (const auto& [base, path] : cases) {
        PlainEndpoint endpoint;
        endpoint.path = path;
        try {
            (void)makeRequest(endpoint, base);
            // Without this, a pair that built a request would pass unnoticed, since the checks sit
            // in the handler.
            ADD_FAILURE() << base << " + " << path << " built a request";
        } catch (const http::URLError& error) {
            EXPECT_EQ(error.code(), http::URLError::Code::badURL);
            EXPECT_EQ(error.errorCode(), -1000);
        }
    }
}

// Authentication is off unless the record asks for it. Idempotence follows the method when not
// stated: true for the GET, false for the POST and the DELETE.
TEST(EndpointTest, DefaultsWhenTheRecordDoesNotSay) {
    EXPECT_TRUE(requiresAuthentication(PlainEndpoint{}));
    EXPECT_FALSE(requiresAuthentication(PageEndpoint{}));
    EXPECT_TRUE(isIdempotent(PageEndpoint{}));
    EXPECT_FALSE(isIdempotent(PlainEndpoint{}));
    EXPECT_FALSE(isIdempotent(DeleteWithBodyEndpoint{}));
    EXPECT_EQ(request(OwnRequestEndpoint{}, "https://h.test/").value("x-app-language"), "de");
}

TEST(SessionCredentialsTest, CodesWithExactlyItsKeys) {
    const SessionCredentials full{"tok", "u1", "a@b.test"};
    // The keys come out in alphabetical order because nlohmann's default object sorts them, so the
    // text can be compared exactly.
    EXPECT_EQ(nlohmann::json(full).dump(), R"({"email":"a@b.test","sessionToken":"tok","userId":"u1"})");
    const SessionCredentials noEmail{"tok", "u1", std::nullopt};
    // A missing email leaves its key out; it is not written as null.
    EXPECT_EQ(nlohmann::json(noEmail).dump(), R"({"sessionToken":"tok","userId":"u1"})");
    EXPECT_NE(full, noEmail);

    const auto decode = [](const char* text) {
        // The span points into this string, so it has to live until decoding is done.
        const std::string s(text);
        return platform::decodeJSON<SessionCredentials>(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    // Reading is more lenient than writing: a null email counts as missing, and an unknown key is
    // ignored.
    EXPECT_EQ(decode(R"({"sessionToken":"tok","userId":"u1","email":null,"extra":1})"), noEmail);
    EXPECT_EQ(decode(R"({"sessionToken":"tok","userId":"u1","email":"a@b.test"})"), full);

    // A required field that is absent, of the wrong type or null gives three different kinds, and
    // a top-level value that is not an object counts as a type mismatch.
    const std::pair<const char*, platform::DecodingError::Kind> failures[] = {
        {R"({"userId":"u1"})", platform::DecodingError::Kind::keyNotFound},
        {R"({"sessionToken":"tok","userId":7})", platform::DecodingError::Kind::typeMismatch},
        {R"({"sessionToken":null,"userId":"u1"})", platform::DecodingError::Kind::valueNotFound},
        {R"([])", platform::DecodingError::Kind::typeMismatch},
    };
    for (const auto& [text, kind] : failures) {
        try {
            (void)decode(text);
            ADD_FAILURE() << text;
        } catch (const platform::DecodingError& error) {
            EXPECT_EQ(error.kind(), kind) << text;
        }
    }
}

}  // namespace
}  // namespace lumora::api
