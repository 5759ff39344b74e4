#pragma once

// Reading a theme from a JSON document (the module has no writer). The
// document is an object with "version", "fallback" and five tables
// ("foreground", "background", "font", "mark", "highlight"); by default it is
// laid over the built-in definition, so it only names what it changes.
//
// Reading is lenient entry by entry: a table that is not an object is empty,
// and an entry that does not decode is skipped. Only the document's shape,
// its "version" (1 when given) and its "fallback" (a boolean) fail a read.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Foundation/JSONCoding.h"
#include "MarkupStyles/Theme.h"

namespace lumora::markupstyles {

// Every failure of a theme read, with DecodingError's kinds: typeMismatch,
// valueNotFound, keyNotFound, dataCorrupted.
class ThemeDecodingError : public platform::DecodingError {
public:
    using DecodingError::DecodingError;
    explicit ThemeDecodingError(const platform::DecodingError& error) : DecodingError(error) {}
};

inline constexpr std::string_view kUnsupportedThemeVersion = "Unsupported theme version";
inline constexpr std::string_view kExpectedColorText = "Expected #RRGGBBAA color";

// The document's bytes, parsed with the nesting bound for outside input.
Theme decodeThemeDocument(std::string_view document);
Theme decodeTheme(const nlohmann::json& document);
// The definition before resolution (merged with the built-in one when the
// document asks for it).
Theme::Definition decodeThemeDefinition(const nlohmann::json& document);

// The entry forms on their own; each throws ThemeDecodingError.
Theme::Color decodeThemeColor(const nlohmann::json& value);
Theme::Font::Weight decodeThemeFontWeight(const nlohmann::json& value);
// "family", "size" and "weight" are required; the size is not checked here
// (the document reader skips a font whose size is not finite and positive).
Theme::Font decodeThemeFont(const nlohmann::json& value);
Theme::Mark decodeThemeMark(const nlohmann::json& value);

}  // namespace lumora::markupstyles
