/*
 * Repairs and compares UTF-8 text. Lossy decoding walks the bytes sequence by sequence and
 * replaces what is ill-formed, while the comparisons bring both sides to NFC through ICU, so that
 * different spellings of the same character match. Text that cannot be normalised is ordered by
 * its raw bytes and equals only an identical string.
 */
#include "Core/UnicodeText.h"

#include "Foundation/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <climits>
#include <cstdint>

namespace lumora::core {
namespace {

// Length of the well-formed UTF-8 sequence at `i`, or the length of its
// maximal ill-formed subpart (at least 1) negated.
long sequenceAt(std::string_view bytes, std::size_t i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // The narrowed second-byte ranges shut out overlong forms (after E0 and F0), surrogates
        // (after ED) and values above U+10FFFF (after F4).
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    // For E2 82 41 the third byte fails at k = 2, giving -2: the caller replaces two bytes with
    // one mark and reads 41 afresh as "A".
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= bytes.size()) return -static_cast<long>(k);
        const std::uint8_t b = byte(i + k);
        const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return -static_cast<long>(k);
    }
    return static_cast<long>(length);
}

// NFC in UTF-8, or nothing when the text cannot be normalised.
bool normalized(std::string_view text, std::string& out) {
    // ICU takes a 32-bit length, so longer text is refused before the cast below could overflow.
    if (text.size() > static_cast<std::size_t>(INT32_MAX) || !platform::isValidUTF8(text)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return false;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status)) return false;
    // toUTF8String appends, so earlier content must go first.
    out.clear();
    result.toUTF8String(out);
    return true;
}

}  // namespace

std::string decodeUTF8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const long n = sequenceAt(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out += "\xEF\xBF\xBD";
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::string canonicalOrderKey(std::string_view text) {
    std::string key;
    if (normalized(text, key)) return key;
    return std::string(text);
}

bool canonicallyEquivalent(std::string_view lhs, std::string_view rhs) {
    if (lhs == rhs) return true;
    std::string a;
    std::string b;
    // C3 A9 and 65 CC 81 both spell "é" and normalise to the same bytes, hence equal.
    if (!normalized(lhs, a) || !normalized(rhs, b)) return false;
    return a == b;
}

bool canonicallyLess(std::string_view lhs, std::string_view rhs) {
    // UTF-8 byte order is code-point order, and std::string compares bytes unsigned.
    return canonicalOrderKey(lhs) < canonicalOrderKey(rhs);
}

}  // namespace lumora::core
