#pragma once

// Text comparisons and decoding that follow Unicode rather than bytes: names
// and identifiers that look the same to a person must compare the same.

#include <string>
#include <string_view>

namespace lumora::core {

// True when both texts are the same after canonical normalisation (a
// precomposed letter equals the base letter followed by its combining mark).
// Texts that are not valid UTF-8 are compared byte for byte.
bool canonicallyEquivalent(std::string_view lhs, std::string_view rhs);

// The standard text order: canonically equivalent texts are equal, otherwise
// texts order by the code points of their normalised form (so plain ASCII
// orders by character code). Texts that are not valid UTF-8 order by bytes.
bool canonicallyLess(std::string_view lhs, std::string_view rhs);

// The key canonicallyLess compares: equal keys mean equivalent texts, and
// byte order of keys is the order of the texts. For sorting many texts.
std::string canonicalOrderKey(std::string_view text);

// The order a file browser lists names in: the current locale's collation,
// letter case ignored, runs of digits compared by their value ("USB 9"
// before "USB 10"). Texts it cannot collate (invalid UTF-8) order by bytes
// after the others' rules; equal texts are not less, so a stable sort keeps
// their order.
bool localizedStandardLess(std::string_view lhs, std::string_view rhs);

// Whether `text` contains `search` with letter case ignored by the current
// locale's rules (Unicode case folding; Turkic locales keep the dotted and
// dotless i apart) and the two spellings of an accented letter alike. An
// empty `search` is contained in every text.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view search);

}  // namespace lumora::core
