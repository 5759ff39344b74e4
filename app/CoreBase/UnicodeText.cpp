#include "CoreBase/UnicodeText.h"

#include "Foundation/Utf8.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <memory>
#include <mutex>

namespace lumora::core {
namespace {

// Case-folded and canonically composed, so that letter case and the two
// spellings of an accented letter do not matter.
icu::UnicodeString searchForm(std::string_view text) {
    const std::size_t length = std::min<std::size_t>(text.size(), INT32_MAX);
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(length)));
    const char* language = icu::Locale::getDefault().getLanguage();
    const bool turkic = std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
    folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return folded;
    icu::UnicodeString composed = nfc->normalize(folded, status);
    return U_FAILURE(status) ? folded : composed;
}


// NFC in UTF-8, or nothing when the text cannot be normalised.
bool normalized(std::string_view text, std::string& out) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX) || !platform::isValidUTF8(text)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return false;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status)) return false;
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

namespace unicodetext {

// One collator for the process: secondary strength (case ignored, accents
// kept) with numeric ordering. A collator is not safe for concurrent use.
struct StandardCollator {
    std::mutex mutex;
    std::unique_ptr<icu::Collator> collator;

    StandardCollator() {
        UErrorCode status = U_ZERO_ERROR;
        // The POSIX locale's collation is code-point order; without a real
        // locale the root collation is the file browser's order.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getLanguage()).empty()) {
            locale = icu::Locale::getRoot();
        }
        collator.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !collator) {
            collator.reset();
            return;
        }
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) collator.reset();
    }
};

StandardCollator& standardCollator() {
    static StandardCollator shared;
    return shared;
}

}  // namespace unicodetext

bool localizedStandardLess(std::string_view lhs, std::string_view rhs) {
    const bool lhsValid = platform::isValidUTF8(lhs) && lhs.size() <= static_cast<std::size_t>(INT32_MAX);
    const bool rhsValid = platform::isValidUTF8(rhs) && rhs.size() <= static_cast<std::size_t>(INT32_MAX);
    auto& shared = unicodetext::standardCollator();
    if (!lhsValid || !rhsValid || !shared.collator) {
        if (lhsValid != rhsValid) return lhsValid;
        return lhs < rhs;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::lock_guard lock(shared.mutex);
    const UCollationResult result =
        shared.collator->compareUTF8(icu::StringPiece(lhs.data(), static_cast<std::int32_t>(lhs.size())),
                                     icu::StringPiece(rhs.data(), static_cast<std::int32_t>(rhs.size())), status);
    if (U_FAILURE(status)) return lhs < rhs;
    return result == UCOL_LESS;
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view search) {
    if (search.empty()) return true;
    return searchForm(text).indexOf(searchForm(search)) >= 0;
}

}  // namespace lumora::core
