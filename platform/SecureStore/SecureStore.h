#pragma once

// Small secrets (session tokens, keys) kept by the desktop's keyring, addressed
// by service and account like generic passwords.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"

namespace lumora::platform {

using SecretData = std::vector<std::uint8_t>;

// Where a secret lives. The account may be empty ("no account"); the service
// may not. Neither may contain NUL or be invalid UTF-8.
struct SecureStoreKey {
    std::string service;
    std::string account;

    bool operator==(const SecureStoreKey&) const = default;
};

enum class SecureStoreErrorCode {
    invalidKey,    // the key breaks the rules above
    unavailable,   // no keyring service runs here: nothing is persisted
    accessDenied,  // the keyring is locked or the user refused access
    failed,        // anything else the keyring reported
};

const char* toString(SecureStoreErrorCode code) noexcept;

// The message never contains secret data.
class SecureStoreError : public std::runtime_error {
public:
    SecureStoreError(SecureStoreErrorCode code, const std::string& detail);
    SecureStoreErrorCode code() const noexcept { return code_; }

private:
    SecureStoreErrorCode code_;
};

// Every failure is thrown as SecureStoreError; an absent item is not a failure.
// Operations may be awaited from any executor and resume there.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // The secret under `key`, or empty when there is none.
    virtual concurrencykit::Task<std::optional<SecretData>> read(SecureStoreKey key) = 0;
    // Stores `data` under `key`, replacing any secret already there.
    virtual concurrencykit::Task<void> write(SecureStoreKey key, SecretData data) = 0;
    // Forgets the secret under `key`; forgetting one that is not there succeeds.
    virtual concurrencykit::Task<void> remove(SecureStoreKey key) = 0;
};

// Throws SecureStoreError(invalidKey) when `key` breaks the rules above.
void validateSecureStoreKey(const SecureStoreKey& key);

// Kept in memory only; for tests. Thread-safe.
class InMemorySecureStore : public SecureStore {
public:
    // While held, every operation waits, as with a keyring that has stopped
    // answering; letting go runs the waiting ones in the order they came.
    virtual void holdAnswers(bool held) = 0;
};

std::shared_ptr<InMemorySecureStore> makeInMemorySecureStore();

}  // namespace lumora::platform
