#include <gtest/gtest.h>

#include "API/Endpoint.h"
#include "LumoraAPI/AgentTokenEndpoint.h"
#include "LumoraAPI/AnonymousLoginEndpoint.h"
#include "LumoraAPI/CurrentUserEndpoint.h"
#include "LumoraAPI/DeleteAccountEndpoint.h"
#include "LumoraAPI/SignOutEndpoint.h"
#include "LumoraAPI/SocialSignInEndpoint.h"
#include "LumoraAPI/VerifyOneTimeTokenEndpoint.h"
#include "RecordTesting.h"

namespace lumora::lumoraapi {
namespace {

using namespace lumoraapi::testing;
using nlohmann::json;
using Kind = platform::DecodingError::Kind;

static_assert(api::InOutEndpoint<AgentTokenEndpoint>);
static_assert(api::InOutEndpoint<AnonymousLoginEndpoint>);
static_assert(api::InOutEndpoint<SocialSignInEndpoint>);
static_assert(api::InOutEndpoint<VerifyOneTimeTokenEndpoint>);
static_assert(api::InEndpoint<SignOutEndpoint> && !api::OutEndpoint<SignOutEndpoint>);
static_assert(api::OutEndpoint<CurrentUserEndpoint> && !api::InEndpoint<CurrentUserEndpoint>);
static_assert(api::Endpoint<DeleteAccountEndpoint> && !api::InEndpoint<DeleteAccountEndpoint> &&
              !api::OutEndpoint<DeleteAccountEndpoint>);

TEST(AgentTokenEndpointTest, BodyNamesTheAgentAndOnlyACharacterCarriesAnIdentifier) {
    struct Case {
        const char* label;
        AgentTarget target;
        json body;
    };
    const Case cases[] = {
        {"character", AgentTarget::character("c1"), {{"agent", "character-controller"}, {"characterId", "c1"}}},
        {"empty identifier kept", AgentTarget::character(""), {{"agent", "character-controller"}, {"characterId", ""}}},
        {"account", AgentTarget::account(), {{"agent", "account-agent"}}},
    };
    for (const Case& c : cases) {
        const AgentTokenEndpoint endpoint(c.target);
        const auto request = api::request(endpoint, kBaseURL);
        EXPECT_EQ(request.httpMethod, "POST") << c.label;
        EXPECT_EQ(request.url, kBaseURL + "api/agentic-ws/token") << c.label;
        EXPECT_EQ(bodyJSON(request), c.body) << c.label;
        EXPECT_EQ(request.value("Content-Type"), "application/json") << c.label;
        EXPECT_TRUE(api::requiresAuthentication(endpoint)) << c.label;
    }
}

TEST(AgentTokenEndpointTest, ReplyNeedsAStringToken) {
    EXPECT_EQ(decode<AgentTokenResponse>(R"({"token": "t1", "expiresIn": 60})").token, "t1");
    struct Case {
        const char* text;
        Kind kind;
    };
    const Case cases[] = {
        {"{}", Kind::keyNotFound},
        {R"({"token": null})", Kind::valueNotFound},
        {R"({"token": 5})", Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        const auto error = decodingError<AgentTokenResponse>(c.text);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->kind(), c.kind) << c.text;
    }
}

TEST(AgentTargetTest, EqualityComparesCaseAndIdentifier) {
    EXPECT_EQ(AgentTarget::account(), AgentTarget::account());
    EXPECT_EQ(AgentTarget::character("a"), AgentTarget::character("a"));
    EXPECT_NE(AgentTarget::character("a"), AgentTarget::character("b"));
    EXPECT_NE(AgentTarget::character(""), AgentTarget::account());
}

TEST(SignInEndpointTest, BodiesAreExactAndAbsentFieldsLeftOut) {
    struct Case {
        const char* label;
        http::URLRequest request;
        std::string path;
        json body;
    };
    const Case cases[] = {
        {"anonymous", api::request(AnonymousLoginEndpoint(), kBaseURL), "api/auth/sign-in/anonymous", json::object()},
        {"google", api::request(SocialSignInEndpoint("google", "id-token", std::nullopt, std::nullopt), kBaseURL),
         "api/auth/sign-in/social", {{"provider", "google"}, {"idToken", {{"token", "id-token"}}}}},
        {"apple with code and e-mail",
         api::request(SocialSignInEndpoint("apple", "tok", "code", "a@example.test"), kBaseURL),
         "api/auth/sign-in/social",
         {{"provider", "apple"}, {"idToken", {{"token", "tok"}}}, {"authorizationCode", "code"},
          {"email", "a@example.test"}}},
        {"apple with e-mail only", api::request(SocialSignInEndpoint("apple", "tok", std::nullopt, "e"), kBaseURL),
         "api/auth/sign-in/social", {{"provider", "apple"}, {"idToken", {{"token", "tok"}}}, {"email", "e"}}},
        {"one-time token", api::request(VerifyOneTimeTokenEndpoint("ott"), kBaseURL), "api/auth/one-time-token/verify",
         {{"token", "ott"}}},
        {"sign-out", api::request(SignOutEndpoint(), kBaseURL), "api/auth/sign-out", json::object()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.httpMethod, "POST") << c.label;
        EXPECT_EQ(c.request.url, kBaseURL + c.path) << c.label;
        EXPECT_EQ(bodyJSON(c.request), c.body) << c.label;
        EXPECT_TRUE(queryItems(c.request).empty()) << c.label;
    }
    EXPECT_EQ(bodyText(api::request(AnonymousLoginEndpoint(), kBaseURL)), "{}");
    EXPECT_EQ(bodyText(api::request(SignOutEndpoint(), kBaseURL)), "{}");
}

TEST(SignInEndpointTest, OnlySignOutCarriesTheSessionAndNoneIsRepeated) {
    EXPECT_FALSE(api::requiresAuthentication(AnonymousLoginEndpoint()));
    EXPECT_FALSE(api::requiresAuthentication(SocialSignInEndpoint("google", "t", std::nullopt, std::nullopt)));
    EXPECT_FALSE(api::requiresAuthentication(VerifyOneTimeTokenEndpoint("t")));
    EXPECT_TRUE(api::requiresAuthentication(SignOutEndpoint()));

    EXPECT_FALSE(api::isIdempotent(AnonymousLoginEndpoint()));
    EXPECT_FALSE(api::isIdempotent(SocialSignInEndpoint("google", "t", std::nullopt, std::nullopt)));
    EXPECT_FALSE(api::isIdempotent(VerifyOneTimeTokenEndpoint("t")));
    EXPECT_FALSE(api::isIdempotent(SignOutEndpoint()));
}

TEST(SessionRepliesTest, DecodeTheSessionAndTheUser) {
    const auto social = decode<SessionCredentialsResponse>(R"({"token": "s1", "user": {"id": "u1"}, "extra": 1})");
    EXPECT_EQ(social, (SessionCredentialsResponse{"s1", User{"u1", {}, {}, {}, {}}}));

    const auto full = decode<SessionCredentialsResponse>(
        R"({"token": "s1", "user": {"id": "u1", "email": "e", "name": null, "createdAt": "2024-01-02T03:04:05Z",
            "updatedAt": "later"}})");
    EXPECT_EQ(full.user, (User{"u1", "e", std::nullopt, "2024-01-02T03:04:05Z", "later"}));

    const auto verified = decode<VerifyOneTimeTokenResponse>(R"({"session": {"token": "s2"}, "user": {"id": "u2"}})");
    EXPECT_EQ(verified.session.token, "s2");
    EXPECT_EQ(verified.user.id, "u2");
}

TEST(SessionRepliesTest, MalformedRepliesFailAsAWhole) {
    const char* socialCases[] = {
        R"({"user": {"id": "u1"}})",
        R"({"token": "s", "user": {}})",
        R"({"token": 5, "user": {"id": "u1"}})",
        R"({"token": "s", "user": {"id": "u1", "createdAt": 1700000000}})",
        R"({"token": "s", "user": {"id": "u1", "email": false}})",
    };
    for (const char* text : socialCases) EXPECT_TRUE(decodingError<SessionCredentialsResponse>(text)) << text;

    const char* verifyCases[] = {
        R"({"session": {}, "user": {"id": "u"}})",
        R"({"session": {"token": "s"}})",
        R"({"session": "s", "user": {"id": "u"}})",
    };
    for (const char* text : verifyCases) EXPECT_TRUE(decodingError<VerifyOneTimeTokenResponse>(text)) << text;
}

TEST(AccountEndpointTest, CurrentUserAndDeletionShareThePathWithoutQueryOrBody) {
    const auto fetch = api::request(CurrentUserEndpoint(), kBaseURL);
    EXPECT_EQ(fetch.httpMethod, "GET");
    EXPECT_EQ(fetch.url, kBaseURL + "api/user");
    EXPECT_FALSE(fetch.body);

    const auto deletion = api::request(DeleteAccountEndpoint(), kBaseURL);
    EXPECT_EQ(deletion.httpMethod, "DELETE");
    EXPECT_EQ(deletion.url, kBaseURL + "api/user");
    EXPECT_FALSE(deletion.body);

    EXPECT_TRUE(api::requiresAuthentication(CurrentUserEndpoint()));
    EXPECT_TRUE(api::requiresAuthentication(DeleteAccountEndpoint()));
    EXPECT_FALSE(api::isIdempotent(DeleteAccountEndpoint()));
}

TEST(AccountEndpointTest, CurrentUserReply) {
    EXPECT_EQ(decode<CurrentUserResponse>(R"({"id": "u1", "email": null})"),
              (CurrentUserResponse{"u1", std::nullopt, std::nullopt}));
    EXPECT_EQ(decode<CurrentUserResponse>(R"({"id": "u1", "username": "ann", "plan": "pro"})"),
              (CurrentUserResponse{"u1", std::nullopt, "ann"}));
    const char* failing[] = {
        R"({"email": "a@example.test"})",
        R"({"id": null})",
        R"({"id": 7})",
        R"({"id": "u1", "username": 3})",
    };
    for (const char* text : failing) EXPECT_TRUE(decodingError<CurrentUserResponse>(text)) << text;
}

}  // namespace
}  // namespace lumora::lumoraapi
