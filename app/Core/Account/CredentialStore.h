#pragma once

// The signed-in session kept across launches: the session record in the
// desktop keyring, and in user defaults a marker naming the keyring item.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "API/SessionCredentials.h"
#include "ConcurrencyKit/Task.h"

namespace lumora::platform {
class SecureStore;
class UserDefaults;
}  // namespace lumora::platform

namespace lumora::core {

// A session that could not be stored. The message never holds the session.
class CredentialStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the root view model sees the stored session.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // The stored session, or empty when none is stored or it cannot be read.
    virtual concurrencykit::Task<std::optional<api::SessionCredentials>> credentials() = 0;
    // Forgets the stored session.
    virtual concurrencykit::Task<void> reset() = 0;
    // Stores `credentials`, replacing any stored session. Throws
    // CredentialStoreError when the keyring refused it, so the caller can tell
    // the user instead of finding them signed out at the next launch.
    virtual concurrencykit::Task<void> saveCredentials(api::SessionCredentials credentials) = 0;
};

// Keeps no state in memory: two stores over the same defaults and keyring
// see the same session.
class CredentialStore final : public SecureStore {
public:
    static constexpr const char* sessionCredentialsKey = "sessionCredentials";
    static constexpr const char* userSessionKey = "userSessionKey";

    CredentialStore(std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<platform::SecureStore> keychain);

    concurrencykit::Task<std::optional<api::SessionCredentials>> credentials() override;
    concurrencykit::Task<void> reset() override;
    concurrencykit::Task<void> saveCredentials(api::SessionCredentials credentials) override;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::SecureStore> keychain_;
};

}  // namespace lumora::core
