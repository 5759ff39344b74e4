/*
 * Checks the credential store against in-memory defaults and an in-memory secure store. A session
 * lives in two places: a marker under "userSessionKey" in defaults names an item in the secure
 * store, and that item holds the session as JSON. Reading follows the marker to the item, so a
 * fault in either place must read as signed out. The tests change one place behind the store's
 * back and then ask the store for the session through runBlocking. Failed saves are covered too,
 * and must leave neither half behind.
 */
#include "Core/Account/CredentialStore.h"

#include <gtest/gtest.h>

#include <string>

#include "ConcurrencyKit/TaskHandle.h"
#include "SecureStore/SecureStore.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace {

using api::SessionCredentials;
using concurrencykit::runBlocking;
using concurrencykit::Task;

platform::SecretData bytes(std::string_view text) {
    return platform::SecretData(text.begin(), text.end());
}

// The item a save writes. Its first part is the same text the marker holds after a save.
const platform::SecureStoreKey itemKey{"sessionCredentials", ""};

class CredentialStoreTest : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so defaults and keychain must stay above the
    // store that is built from them.
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<platform::SecureStore> keychain = platform::makeInMemorySecureStore();
    CredentialStore store{defaults, keychain};

    // Reads the item directly and not through the store, so a test can tell an item that is gone
    // from one the store merely refuses to use.
    std::optional<platform::SecretData> item() { return runBlocking(keychain->read(itemKey)); }
};

TEST_F(CredentialStoreTest, ASavedSessionReadsBackFieldForField) {
    // The order matters: the check after the loop expects the bytes of the last session, whose
    // absent email is left out of the JSON entirely.
    const SessionCredentials sessions[] = {
        SessionCredentials{"token-1", "user-1", std::string("a@example.com")},
        SessionCredentials{"token-2", "user-2", std::nullopt},
    };
    for (const SessionCredentials& session : sessions) {
        runBlocking(store.saveCredentials(session));
        EXPECT_EQ(runBlocking(store.credentials()), session);
        EXPECT_EQ(defaults->stringValue("userSessionKey"), "sessionCredentials");
        // A second store over the same places sees the same session.
        CredentialStore other(defaults, keychain);
        EXPECT_EQ(runBlocking(other.credentials()), session);
    }
    // Saving twice left one item, holding the second session.
    EXPECT_EQ(item(), bytes(R"({"sessionToken":"token-2","userId":"user-2"})"));
}

TEST_F(CredentialStoreTest, ResetForgetsMarkerAndItem) {
    runBlocking(store.saveCredentials(SessionCredentials{"t", "u", std::nullopt}));
    runBlocking(store.reset());
    // A missing marker or a missing item alone would already give nullopt here, so both places are
    // checked separately below.
    EXPECT_EQ(runBlocking(store.credentials()), std::nullopt);
    EXPECT_EQ(item(), std::nullopt);
    EXPECT_FALSE(defaults->object("userSessionKey").has_value());
}

TEST_F(CredentialStoreTest, AnythingMissingOrUnreadableReadsAsSignedOut) {
    // An item without its marker.
    runBlocking(keychain->write(itemKey, bytes(R"({"sessionToken":"t","userId":"u"})")));
    EXPECT_EQ(runBlocking(store.credentials()), std::nullopt);

    // The marker without its item.
    runBlocking(keychain->remove(itemKey));
    defaults->set("userSessionKey", "sessionCredentials");
    EXPECT_EQ(runBlocking(store.credentials()), std::nullopt);

    // Stored data that is not a session stays until the next save or reset.
    for (const char* data : {R"({"sessionToken":"t"})", "not json", R"({"sessionToken":1,"userId":"u"})"}) {
        runBlocking(keychain->write(itemKey, bytes(data)));
        EXPECT_EQ(runBlocking(store.credentials()), std::nullopt) << data;
        // Reading must not clean up: the bytes that failed to decode are still there unchanged.
        EXPECT_EQ(item(), bytes(data));
    }

    // A marker that is not text, or names no valid item.
    defaults->set("userSessionKey", 5);
    EXPECT_EQ(runBlocking(store.credentials()), std::nullopt);
    defaults->set("userSessionKey", "");
    EXPECT_EQ(runBlocking(store.credentials()), std::nullopt);
}

TEST_F(CredentialStoreTest, TheMarkerNamesTheItemThatIsRead) {
    // An explicit null email reads the same as a missing one.
    runBlocking(keychain->write({"elsewhere", ""}, bytes(R"({"sessionToken":"t","userId":"u","email":null})")));
    defaults->set("userSessionKey", "elsewhere");
    EXPECT_EQ(runBlocking(store.credentials()), (SessionCredentials{"t", "u", std::nullopt}));
}

// A keyring that takes nothing, as a locked or refusing keyring does.
class RefusingKeychain final : public platform::SecureStore {
public:
    // Reports no item instead of throwing, so failures come from write and remove alone.
    Task<std::optional<platform::SecretData>> read(platform::SecureStoreKey) override { co_return std::nullopt; }
    Task<void> write(platform::SecureStoreKey, platform::SecretData) override {
        throw platform::SecureStoreError(platform::SecureStoreErrorCode::accessDenied, "locked");
        // Unreachable, but it makes the function a coroutine. Without it the throw would leave the
        // call itself instead of surfacing when the task is awaited.
        co_return;
    }
    Task<void> remove(platform::SecureStoreKey) override {
        throw platform::SecureStoreError(platform::SecureStoreErrorCode::accessDenied, "locked");
        co_return;
    }
};

TEST_F(CredentialStoreTest, AFailedSaveIsReportedAndNothingReadsBack) {
    CredentialStore refused(defaults, std::make_shared<RefusingKeychain>());
    try {
        runBlocking(refused.saveCredentials(SessionCredentials{"secret-token", "u", std::nullopt}));
        FAIL() << "saved";
    } catch (const CredentialStoreError& error) {
        // The message may end up in logs, so it must not carry the token.
        EXPECT_EQ(std::string(error.what()).find("secret-token"), std::string::npos);
    }
    EXPECT_EQ(runBlocking(refused.credentials()), std::nullopt);
    // Reset never fails, even when the keyring does.
    runBlocking(refused.reset());
    EXPECT_FALSE(defaults->object("userSessionKey").has_value());
}

TEST_F(CredentialStoreTest, ASessionThatCannotBeEncodedLeavesNothingStored) {
    // A good session is stored first, so the failed save has an old item and marker to take away.
    runBlocking(store.saveCredentials(SessionCredentials{"t", "u", std::nullopt}));
    // The byte 0xFF cannot occur in UTF-8, so this token has no JSON text.
    EXPECT_THROW(runBlocking(store.saveCredentials(SessionCredentials{"bad\xFF", "u", std::nullopt})),
                 CredentialStoreError);
    EXPECT_EQ(item(), std::nullopt);
    EXPECT_FALSE(defaults->object("userSessionKey").has_value());
}

}  // namespace
}  // namespace lumora::core
