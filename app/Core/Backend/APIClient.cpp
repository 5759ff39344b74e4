/*
 * Turns each backend operation into one typed endpoint call and maps the reply to the
 * application's own types where it has them. The public methods are plain functions: they build
 * the endpoint from their arguments at once and return the task of a sendOnMain() coroutine, which
 * holds all it needs. A login yields credentials but leaves this object as it was; authorize()
 * wraps them in a second client with the same URL and networking. Nothing is caught here, so a
 * failed call or conversion ends the returned task with its exception.
 */
#include "Core/Backend/APIClient.h"

#include <type_traits>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "Core/Backend/APIConversions.h"
#include "Core/Backend/ClientHeaders.h"
#include "Core/App/SystemInfo.h"
#include "Foundation/TimeZone.h"
#include "LumoraAPI/AgentTokenEndpoint.h"
#include "LumoraAPI/AnonymousLoginEndpoint.h"
#include "LumoraAPI/CharacterListEndpoint.h"
#include "LumoraAPI/CurrentUserEndpoint.h"
#include "LumoraAPI/DeleteAccountEndpoint.h"
#include "LumoraAPI/MessageListEndpoint.h"
#include "LumoraAPI/RegisterPushDeviceEndpoint.h"
#include "LumoraAPI/ResetMemoryEndpoint.h"
#include "LumoraAPI/RevokePushDeviceEndpoint.h"
#include "LumoraAPI/SignOutEndpoint.h"
#include "LumoraAPI/SocialSignInEndpoint.h"
#include "LumoraAPI/TelegramLinkInitEndpoint.h"
#include "LumoraAPI/TelegramManagedBotsStatusEndpoint.h"
#include "LumoraAPI/TelegramUnlinkBotEndpoint.h"
#include "LumoraAPI/VerifyOneTimeTokenEndpoint.h"

namespace lumora::core {
namespace {

using concurrencykit::Task;
using ClientPtr = std::shared_ptr<const api::Client>;

// One call on the main executor: the reply converted there too. Free
// coroutines over the client, so a call never needs the facade to live on.
template <class E, class Convert>
auto sendOnMain(ClientPtr client, E endpoint, Convert convert)
    -> Task<std::invoke_result_t<Convert, typename E::Output&&>> {
    // The executor is switched before the call, so the request is also started from the main
    // executor, whichever thread asked for it.
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    // Client, endpoint and converter are by-value parameters and live in the coroutine frame
    // across this wait. References would dangle, since the method that created the task has
    // returned by then.
    typename E::Output reply = co_await client->call(endpoint);
    // The converter has to return a value that owns its data: the reply is a local of this
    // coroutine and is gone once the task has finished.
    co_return convert(std::move(reply));
}

// For endpoints whose reply carries nothing the caller needs. The result is dropped, but a failure
// still throws; leaving out the converter selects this overload.
template <class E>
Task<void> sendOnMain(ClientPtr client, E endpoint) {
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    co_await client->call(endpoint);
}

// For replies handed to the caller in their lumoraapi type. Taking and returning by value moves
// the reply through, and the task's result type becomes the endpoint's output type itself.
const auto unchanged = [](auto reply) { return reply; };

// The one place where a client is put together, so plain and authorized clients send the same
// common headers and decode alike. They differ only in the token provider and the expiry callback.
std::shared_ptr<const api::Client> makeClient(const std::string& url, std::shared_ptr<http::Networking> networking,
                                              std::shared_ptr<const api::TokenProvider> provider,
                                              std::function<void()> onSessionExpired) {
    return std::make_shared<const api::Client>(url, std::move(networking), api::JSONDecoder{}, std::move(provider),
                                               ClientHeaders::http(), std::move(onSessionExpired));
}

}  // namespace

APIClient::APIClient(std::string url) : APIClient(std::move(url), http::sharedNetworking()) {}

// The client before any login: it has no credentials to offer, and its expiry callback is empty,
// so nobody is told of an expired session.
APIClient::APIClient(std::string url, std::shared_ptr<http::Networking> networking)
    : APIClient(std::move(url), std::move(networking), std::make_shared<const EmptyProvider>(), {}) {}

// The client is built from the members, because the parameters have already been moved from.
// Members are initialized in the order of their declaration, so url_ and networking_ must stay
// declared ahead of client_.
APIClient::APIClient(std::string url, std::shared_ptr<http::Networking> networking,
                     std::shared_ptr<const api::TokenProvider> provider, std::function<void()> onSessionExpired)
    : url_(std::move(url)),
      networking_(std::move(networking)),
      client_(makeClient(url_, networking_, std::move(provider), std::move(onSessionExpired))) {}

// Each call gives an independent client with its own credentials and expiry callback; only the
// networking object is shared. The object it is called on stays usable for further logins.
std::shared_ptr<AuthorizedAPI> APIClient::authorize(api::SessionCredentials credentials,
                                                    std::function<void()> onSessionExpired) {
    return std::shared_ptr<APIClient>(new APIClient(url_, networking_,
                                                    std::make_shared<const CredentialProvider>(std::move(credentials)),
                                                    std::move(onSessionExpired)));
}

// The authorization code and email are optional and are passed on as given, absent values
// included. The result is meant for authorize(), as with the other login methods.
Task<api::SessionCredentials> APIClient::login(std::string token, std::optional<std::string> authorizationCode,
                                               std::optional<std::string> email) {
    return sendOnMain(client_,
                      lumoraapi::SocialSignInEndpoint("apple", std::move(token), std::move(authorizationCode),
                                                      std::move(email)),
                      [](const lumoraapi::SessionCredentialsResponse& reply) { return makeSessionCredentials(reply); });
}

// This endpoint has a reply type of its own, but it is converted to the same credentials, so
// callers go on as after any other login.
Task<api::SessionCredentials> APIClient::loginAppleOneTimeToken(std::string appleOneTimeToken) {
    return sendOnMain(client_, lumoraapi::VerifyOneTimeTokenEndpoint(std::move(appleOneTimeToken)),
                      [](const lumoraapi::VerifyOneTimeTokenResponse& reply) { return makeSessionCredentials(reply); });
}

// Shares its endpoint with login(); the provider word tells the two apart, and there is no
// authorization code or email to send.
Task<api::SessionCredentials> APIClient::loginGoogleIdToken(std::string googleIdToken) {
    return sendOnMain(client_,
                      lumoraapi::SocialSignInEndpoint("google", std::move(googleIdToken), std::nullopt, std::nullopt),
                      [](const lumoraapi::SessionCredentialsResponse& reply) { return makeSessionCredentials(reply); });
}

Task<api::SessionCredentials> APIClient::loginAnonymously() {
    return sendOnMain(client_, lumoraapi::AnonymousLoginEndpoint(),
                      [](const lumoraapi::SessionCredentialsResponse& reply) { return makeSessionCredentials(reply); });
}

Task<std::vector<AnimationCharacter>> APIClient::characterList(std::string buildNumber, std::string inferenceVersion) {
    return sendOnMain(client_,
                      lumoraapi::CharacterListEndpoint(
                          lumoraapi::CharacterListRequest{std::move(buildNumber), std::move(inferenceVersion)}),
                      [](const lumoraapi::CharacterListResponse& reply) {
                          // Keeps the backend's order, and an empty reply gives an empty list.
                          // Characters are not converted under separate error handling, so an
                          // exception from one would fail the whole list.
                          std::vector<AnimationCharacter> characters;
                          characters.reserve(reply.characters.size());
                          for (const lumoraapi::Character& character : reply.characters) {
                              characters.push_back(makeAnimationCharacter(character));
                          }
                          return characters;
                      });
}

Task<void> APIClient::deleteAccount() {
    return sendOnMain(client_, lumoraapi::DeleteAccountEndpoint());
}

Task<CurrentUser> APIClient::getCurrentUser() {
    return sendOnMain(client_, lumoraapi::CurrentUserEndpoint(),
                      [](const lumoraapi::CurrentUserResponse& reply) { return makeCurrentUser(reply); });
}

// No defaults are filled in here: an absent cursor or limit reaches the endpoint as absent.
Task<MessagePage> APIClient::getMessages(std::string characterId, std::optional<std::string> cursor,
                                         std::optional<std::int64_t> limit) {
    return sendOnMain(client_, lumoraapi::MessageListEndpoint(characterId, std::move(cursor), limit),
                      [](const lumoraapi::MessageListResponse& reply) { return makeMessagePage(reply); });
}

Task<lumoraapi::DiaryListResponse> APIClient::getDiary(std::string characterId, std::optional<std::int64_t> limit,
                                                       std::optional<std::string> before) {
    return sendOnMain(client_, lumoraapi::DiaryListEndpoint(characterId, limit, std::move(before)), unchanged);
}

Task<lumoraapi::DiarySummaryResponse> APIClient::getDiarySummary(std::string characterId) {
    // The time zone is read when the method is called, not when the request goes out, so each call
    // picks up the zone current at that moment.
    return sendOnMain(client_, lumoraapi::DiarySummaryEndpoint(characterId, platform::currentTimeZoneIdentifier()),
                      unchanged);
}

Task<lumoraapi::DiaryReadResponse> APIClient::markDiaryRead(std::string characterId, std::vector<std::string> ids) {
    // The ids go out as given; an empty list still makes a request.
    return sendOnMain(client_, lumoraapi::DiaryReadEndpoint(characterId, std::move(ids)), unchanged);
}

Task<void> APIClient::resetMemory(std::string characterId) {
    return sendOnMain(client_, lumoraapi::ResetMemoryEndpoint(characterId));
}

Task<void> APIClient::registerPushDevice(std::string hwid) {
    // The platform word comes from the process-wide snapshot, which this call builds if nothing
    // has asked for it before.
    return sendOnMain(client_, lumoraapi::RegisterPushDeviceEndpoint(SystemInfo::current().platform, std::move(hwid)));
}

Task<void> APIClient::revokePushDevice(std::string hwid) {
    // Takes the platform word from the same source as the registration, so both requests describe
    // the device in the same way; keep the two in step.
    return sendOnMain(client_, lumoraapi::RevokePushDeviceEndpoint(SystemInfo::current().platform, std::move(hwid)));
}

Task<void> APIClient::signOut() {
    // Only sends the request. This object keeps its client and token provider, so letting go of
    // the session locally is up to the caller.
    return sendOnMain(client_, lumoraapi::SignOutEndpoint());
}

Task<TelegramLinkInit> APIClient::initTelegramLink(std::string characterId) {
    return sendOnMain(client_, lumoraapi::TelegramLinkInitEndpoint(std::move(characterId)),
                      [](const lumoraapi::TelegramLinkInitResponse& reply) {
                          std::optional<TelegramLinkInit> link = makeTelegramLinkInit(reply);
                          // A reply can arrive intact and still hold no usable link. The empty
                          // optional becomes an error here, so a caller that gets a value never
                          // has to check it.
                          if (!link) throw APIDomainError(APIDomainError::Case::invalidURL);
                          return *std::move(link);
                      });
}

Task<std::vector<TelegramBot>> APIClient::telegramManagedBots() {
    return sendOnMain(client_, lumoraapi::TelegramManagedBotsStatusEndpoint(),
                      [](const lumoraapi::TelegramManagedBotsStatusResponse& reply) { return makeTelegramBots(reply); });
}

Task<void> APIClient::unlinkTelegramBot(std::string botId) {
    return sendOnMain(client_, lumoraapi::TelegramUnlinkBotEndpoint(botId));
}

Task<std::string> APIClient::mintAgentToken(lumoraapi::AgentTarget target) {
    // The reply is taken by value so that the token can be moved out. A member is not moved
    // implicitly on return, so without std::move the string would be copied.
    return sendOnMain(client_, lumoraapi::AgentTokenEndpoint(target),
                      [](lumoraapi::AgentTokenResponse reply) { return std::move(reply.token); });
}

}  // namespace lumora::core
