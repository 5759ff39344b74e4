/*
 * Compares and orders UTF-8 texts by their NFC form, so that "é" stored as C3 A9 and as 65 CC 81
 * counts as the same text. Input that cannot be normalised is handled by its raw bytes instead of
 * failing.
 */
#include "Core/Common/UnicodeText.h"

#include "Foundation/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <climits>
#include <cstdint>

namespace lumora::core {
namespace {


// NFC in UTF-8, or nothing when the text cannot be normalised.
bool normalized(std::string_view text, std::string& out) {
    // ICU takes a 32-bit length, and fromUTF8 would turn ill-formed bytes into U+FFFD, making
    // different broken texts look equal.
    if (text.size() > static_cast<std::size_t>(INT32_MAX) || !platform::isValidUTF8(text)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return false;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status)) return false;
    // toUTF8String appends, so old content has to go first.
    out.clear();
    result.toUTF8String(out);
    return true;
}

}  // namespace


std::string canonicalOrderKey(std::string_view text) {
    std::string key;
    if (normalized(text, key)) return key;
    return std::string(text);
}

bool canonicallyEquivalent(std::string_view lhs, std::string_view rhs) {
    // Also lets an ill-formed text equal itself.
    if (lhs == rhs) return true;
    std::string a;
    std::string b;
    if (!normalized(lhs, a) || !normalized(rhs, b)) return false;
    return a == b;
}

bool canonicallyLess(std::string_view lhs, std::string_view rhs) {
    // UTF-8 byte order is code-point order, and std::string compares bytes unsigned.
    return canonicalOrderKey(lhs) < canonicalOrderKey(rhs);
}

}  // namespace lumora::core
