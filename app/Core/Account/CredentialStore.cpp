/*
 * Keeps one signed-in session in two places: its JSON in a keyring item, and a marker in user
 * defaults that holds the item's name. Reading starts from the marker and goes to the keyring only
 * when one is set, so removing the marker is enough to make the session invisible. Saving sets the
 * marker, deletes the old item and writes the new one. Read and delete failures are logged and
 * absorbed, a failed save is thrown to the caller, and cancellation passes through.
 */
#include "Core/Account/CredentialStore.h"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "FernhollowLogger/Logger.h"
#include "Foundation/JSONCoding.h"
#include "SecureStore/SecureStore.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace {

using concurrencykit::Task;

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("CredentialStore");
    return logger;
}

platform::SecureStoreKey itemKey(std::string service) {
    return platform::SecureStoreKey{std::move(service), ""};
}

// What went wrong, without anything of the session itself.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::SecureStoreError& e) {
        return std::string("keyring: ") + platform::toString(e.code());
    } catch (const platform::DecodingError& e) {
        return std::string("stored session unreadable: ") + platform::toString(e.kind());
    } catch (...) {
        return "unexpected error";
    }
}

// Deletes the item, ignoring every error (an absent item included).
Task<void> deleteItem(std::shared_ptr<platform::SecureStore> keychain) {
    try {
        co_await keychain->remove(itemKey(CredentialStore::sessionCredentialsKey));
    } catch (const concurrencykit::CancellationError&) {
        throw;
    } catch (...) {
        const std::string reason = describe(std::current_exception());
        log().warning([&] { return "Could not delete the stored session (" + reason + ")"; });
    }
}

}  // namespace

CredentialStore::CredentialStore(std::shared_ptr<platform::UserDefaults> defaults,
                                 std::shared_ptr<platform::SecureStore> keychain)
    : defaults_(std::move(defaults)), keychain_(std::move(keychain)) {}

Task<std::optional<api::SessionCredentials>> CredentialStore::credentials() {
    // Local copies live in the coroutine frame, so the defaults and the keyring outlast a store
    // that is destroyed while the read is suspended.
    const auto defaults = defaults_;
    const auto keychain = keychain_;
    // The marker names the item; without it nothing is read.
    const std::optional<std::string> service = defaults->stringValue(userSessionKey);
    if (!service) co_return std::nullopt;
    try {
        const std::optional<platform::SecretData> data = co_await keychain->read(itemKey(*service));
        if (!data) co_return std::nullopt;
        co_return platform::decodeJSON<api::SessionCredentials>(*data);
    } catch (const concurrencykit::CancellationError&) {
        throw;
    } catch (...) {
        // An unreadable item stays where it is until the next save or reset.
        const std::string reason = describe(std::current_exception());
        log().error([&] { return "No stored session could be read (" + reason + ")"; });
        co_return std::nullopt;
    }
}

Task<void> CredentialStore::reset() {
    const auto defaults = defaults_;
    const auto keychain = keychain_;
    // The marker goes first: even if deleting the item then fails, which is only logged,
    // credentials() finds no name and reports no session.
    defaults->remove(userSessionKey);
    co_await deleteItem(keychain);
}

Task<void> CredentialStore::saveCredentials(api::SessionCredentials credentials) {
    const auto defaults = defaults_;
    const auto keychain = keychain_;
    // Carries the encoding result out of the try block, because co_await is not allowed inside a
    // catch handler and the cleanup below needs it.
    std::optional<std::string> json;
    try {
        json = nlohmann::json(credentials).dump();
    } catch (const nlohmann::json::exception&) {
    }
    if (!json) {
        // Texts that are not UTF-8 cannot be written as JSON: nothing stays stored.
        defaults->remove(userSessionKey);
        co_await deleteItem(keychain);
        throw CredentialStoreError("The session could not be encoded");
    }
    // If the write below fails after the old item was deleted, this marker names an absent item,
    // which credentials() answers with empty.
    defaults->set(userSessionKey, std::string(sessionCredentialsKey));
    co_await deleteItem(keychain);
    try {
        co_await keychain->write(itemKey(sessionCredentialsKey), platform::SecretData(json->begin(), json->end()));
    } catch (const concurrencykit::CancellationError&) {
        throw;
    } catch (...) {
        const std::string reason = describe(std::current_exception());
        log().error([&] { return "The session could not be stored (" + reason + ")"; });
        throw CredentialStoreError("The session could not be stored in the keyring (" + reason + ")");
    }
}

}  // namespace lumora::core
