/*
 * Turns error codes into text, builds the store's exception message and checks keys;
 * validateSecureStoreKey() reports a bad key through that same exception.
 */
#include "SecureStore/SecureStore.h"

#include "Foundation/Utf8.h"

namespace lumora::platform {

const char* toString(SecureStoreErrorCode code) noexcept {
    switch (code) {
        case SecureStoreErrorCode::invalidKey: return "invalidKey";
        case SecureStoreErrorCode::unavailable: return "unavailable";
        case SecureStoreErrorCode::accessDenied: return "accessDenied";
        case SecureStoreErrorCode::failed: return "failed";
    }
    // Reached for a value outside the enumerators, such as a cast integer.
    return "failed";
}

// The code's name goes into the message, so an empty service gives "secure store invalidKey: the
// service is empty".
SecureStoreError::SecureStoreError(SecureStoreErrorCode code, const std::string& detail)
    : std::runtime_error(std::string("secure store ") + toString(code) + ": " + detail), code_(code) {}

namespace {

// Keyring attributes are C strings: a NUL would cut the key short and make two keys one.
bool isCleanText(const std::string& text) {
    return text.find('\0') == std::string::npos && isValidUTF8(text);
}

}  // namespace

void validateSecureStoreKey(const SecureStoreKey& key) {
    // An empty account passes: {"lumora", ""} is valid, {"", "x"} is not.
    if (key.service.empty()) throw SecureStoreError(SecureStoreErrorCode::invalidKey, "the service is empty");
    if (!isCleanText(key.service) || !isCleanText(key.account)) {
        throw SecureStoreError(SecureStoreErrorCode::invalidKey, "the key contains NUL or is not UTF-8");
    }
}

}  // namespace lumora::platform
