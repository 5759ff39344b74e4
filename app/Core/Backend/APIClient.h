#pragma once

// The one way features reach the backend: the calls that need no session, the
// calls made for a signed-in user, and the step from the first to the second.
// Every operation sends one endpoint record with the REST client and turns the
// reply into the application's own records on the main executor; waiting for
// the network never holds the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "API/Client.h"
#include "API/SessionCredentials.h"
#include "API/TokenProvider.h"
#include "ConcurrencyKit/Task.h"
#include "CoreBase/AnimationCharacter.h"
#include "CoreBase/CurrentUser.h"
#include "CoreBase/Message.h"
#include "CoreBase/TelegramBot.h"
#include "CoreBase/TelegramLinkInit.h"
#include "HTTP/Networking.h"
#include "LumoraAPI/AgentTarget.h"
#include "LumoraAPI/DiaryListEndpoint.h"
#include "LumoraAPI/DiaryReadEndpoint.h"
#include "LumoraAPI/DiarySummaryEndpoint.h"

namespace lumora::core {

// A reply carried a link text that does not form a URL.
class APIDomainError : public std::runtime_error {
public:
    enum class Case { invalidURL };

    explicit APIDomainError(Case value = Case::invalidURL)
        : std::runtime_error("The server sent a link that is not a URL"), case_(value) {}
    Case value() const noexcept { return case_; }

private:
    Case case_;
};

// Always answers that there is no token.
struct EmptyProvider final : api::TokenProvider {
    std::optional<std::string> token() const override { return std::nullopt; }
};

// The session token of fixed credentials (an empty token is passed on as it is).
class CredentialProvider final : public api::TokenProvider {
public:
    explicit CredentialProvider(api::SessionCredentials credential) : credential_(std::move(credential)) {}
    std::optional<std::string> token() const override { return credential_.sessionToken; }
    const api::SessionCredentials& credential() const noexcept { return credential_; }

private:
    api::SessionCredentials credential_;
};

// Calls made on behalf of a signed-in user. Every failure of the REST client
// reaches the caller unchanged (session expiry, status, transport, decoding,
// cancellation).
class AuthorizedAPI {
public:
    virtual ~AuthorizedAPI() = default;

    virtual concurrencykit::Task<std::vector<AnimationCharacter>> characterList(std::string buildNumber,
                                                                                std::string inferenceVersion) = 0;
    virtual concurrencykit::Task<void> deleteAccount() = 0;
    virtual concurrencykit::Task<CurrentUser> getCurrentUser() = 0;
    virtual concurrencykit::Task<MessagePage> getMessages(std::string characterId, std::optional<std::string> cursor,
                                                          std::optional<std::int64_t> limit) = 0;
    virtual concurrencykit::Task<lumoraapi::DiaryListResponse> getDiary(std::string characterId,
                                                                        std::optional<std::int64_t> limit,
                                                                        std::optional<std::string> before) = 0;
    // Sends the time zone that is current when it is called.
    virtual concurrencykit::Task<lumoraapi::DiarySummaryResponse> getDiarySummary(std::string characterId) = 0;
    virtual concurrencykit::Task<lumoraapi::DiaryReadResponse> markDiaryRead(std::string characterId,
                                                                             std::vector<std::string> ids) = 0;
    virtual concurrencykit::Task<void> resetMemory(std::string characterId) = 0;
    virtual concurrencykit::Task<void> registerPushDevice(std::string hwid) = 0;
    virtual concurrencykit::Task<void> revokePushDevice(std::string hwid) = 0;
    virtual concurrencykit::Task<void> signOut() = 0;
    // Fails with APIDomainError(invalidURL) when the reply's link is not a URL.
    virtual concurrencykit::Task<TelegramLinkInit> initTelegramLink(std::string characterId) = 0;
    // Only the bots whose status is exactly "active", in reply order.
    virtual concurrencykit::Task<std::vector<TelegramBot>> telegramManagedBots() = 0;
    virtual concurrencykit::Task<void> unlinkTelegramBot(std::string botId) = 0;
    virtual concurrencykit::Task<std::string> mintAgentToken(lumoraapi::AgentTarget target) = 0;
};

// Calls that need no session, and the step that derives a signed-in facade.
class UnauthorizedAPI {
public:
    virtual ~UnauthorizedAPI() = default;

    // A new signed-in facade for the same service; `onSessionExpired` runs on
    // the main executor whenever a call finds the session missing or expired.
    virtual std::shared_ptr<AuthorizedAPI> authorize(api::SessionCredentials credentials,
                                                     std::function<void()> onSessionExpired) = 0;
    // Sign in with the desktop identity provider's identity token.
    virtual concurrencykit::Task<api::SessionCredentials> login(std::string token,
                                                                std::optional<std::string> authorizationCode,
                                                                std::optional<std::string> email) = 0;
    // Sign in with the one-time token of the browser sign-in.
    virtual concurrencykit::Task<api::SessionCredentials> loginAppleOneTimeToken(std::string appleOneTimeToken) = 0;
    virtual concurrencykit::Task<api::SessionCredentials> loginGoogleIdToken(std::string googleIdToken) = 0;
    virtual concurrencykit::Task<api::SessionCredentials> loginAnonymously() = 0;
};

class APIClient final : public UnauthorizedAPI, public AuthorizedAPI {
public:
    // Sends over the process-wide session (`http::sharedNetworking()`), with
    // no token and no expiry callback.
    explicit APIClient(std::string url);
    // The same over a session of the caller's choice.
    APIClient(std::string url, std::shared_ptr<http::Networking> networking);

    const std::string& url() const noexcept { return url_; }
    const std::shared_ptr<const api::Client>& client() const noexcept { return client_; }

    std::shared_ptr<AuthorizedAPI> authorize(api::SessionCredentials credentials,
                                             std::function<void()> onSessionExpired) override;
    concurrencykit::Task<api::SessionCredentials> login(std::string token, std::optional<std::string> authorizationCode,
                                                        std::optional<std::string> email) override;
    concurrencykit::Task<api::SessionCredentials> loginAppleOneTimeToken(std::string appleOneTimeToken) override;
    concurrencykit::Task<api::SessionCredentials> loginGoogleIdToken(std::string googleIdToken) override;
    concurrencykit::Task<api::SessionCredentials> loginAnonymously() override;

    concurrencykit::Task<std::vector<AnimationCharacter>> characterList(std::string buildNumber,
                                                                        std::string inferenceVersion) override;
    concurrencykit::Task<void> deleteAccount() override;
    concurrencykit::Task<CurrentUser> getCurrentUser() override;
    concurrencykit::Task<MessagePage> getMessages(std::string characterId, std::optional<std::string> cursor,
                                                  std::optional<std::int64_t> limit) override;
    concurrencykit::Task<lumoraapi::DiaryListResponse> getDiary(std::string characterId,
                                                                std::optional<std::int64_t> limit,
                                                                std::optional<std::string> before) override;
    concurrencykit::Task<lumoraapi::DiarySummaryResponse> getDiarySummary(std::string characterId) override;
    concurrencykit::Task<lumoraapi::DiaryReadResponse> markDiaryRead(std::string characterId,
                                                                     std::vector<std::string> ids) override;
    concurrencykit::Task<void> resetMemory(std::string characterId) override;
    concurrencykit::Task<void> registerPushDevice(std::string hwid) override;
    concurrencykit::Task<void> revokePushDevice(std::string hwid) override;
    concurrencykit::Task<void> signOut() override;
    concurrencykit::Task<TelegramLinkInit> initTelegramLink(std::string characterId) override;
    concurrencykit::Task<std::vector<TelegramBot>> telegramManagedBots() override;
    concurrencykit::Task<void> unlinkTelegramBot(std::string botId) override;
    concurrencykit::Task<std::string> mintAgentToken(lumoraapi::AgentTarget target) override;

private:
    APIClient(std::string url, std::shared_ptr<http::Networking> networking,
              std::shared_ptr<const api::TokenProvider> provider, std::function<void()> onSessionExpired);

    std::string url_;
    std::shared_ptr<http::Networking> networking_;
    std::shared_ptr<const api::Client> client_;
};

}  // namespace lumora::core
