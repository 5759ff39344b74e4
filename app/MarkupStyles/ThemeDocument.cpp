/*
 * Reads a JSON theme document into a definition and, through the Theme constructor, into a
 * resolved theme. Faults in the document's root, version or fallback flag stop decoding with a
 * ThemeDecodingError, while a bad table entry is just left out. Unless the document turns the
 * fallback off, its entries are laid over the built-in ones before names are resolved.
 */
#include "MarkupStyles/ThemeDocument.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/UntrustedJSON.h"

namespace lumora::markupstyles {

namespace themedocument {

using Kind = platform::DecodingError::Kind;

// Gives callers one error type. The first handler passes a ThemeDecodingError on unchanged, so
// nested decoders do not convert it twice; exceptions of other types go through untouched.
template <class F>
auto asThemeError(F&& read) {
    try {
        return read();
    } catch (const ThemeDecodingError&) {
        throw;
    } catch (const platform::DecodingError& error) {
        throw ThemeDecodingError(error);
    }
}

// Adds every entry of the table under `key` that decodes; a missing table, a
// table that is not an object, an empty name and an undecodable entry add
// nothing.
template <class Value, class Decode>
void readTable(const nlohmann::json& document, std::string_view key, Theme::Table<Value>& table, Decode&& decode) {
    const auto member = document.find(key);
    if (member == document.end() || !member->is_object()) return;
    for (const auto& [name, value] : member->items()) {
        if (name.empty()) continue;
        // The try block is inside the loop, so one bad entry costs only itself. A decoder can also
        // refuse an entry without an error by returning nullopt, as the font table does.
        try {
            std::optional<Value> decoded = decode(value);
            if (decoded) table.insert_or_assign(name, std::move(*decoded));
        } catch (const platform::DecodingError&) {
            // A malformed entry is skipped; the rest of the document counts.
        }
    }
}

// The document wins entry by entry: a shared name is replaced whole, not merged field by field,
// and other base entries stay. Values are moved out, so the source table is spent afterwards.
template <class Value>
void layOver(Theme::Table<Value>& base, Theme::Table<Value>&& document) {
    for (auto& [name, value] : document) base.insert_or_assign(name, std::move(value));
}

}  // namespace themedocument

Theme::Color decodeThemeColor(const nlohmann::json& value) {
    return themedocument::asThemeError([&] {
        const auto text = platform::decodeValue<std::string>(value);
        const auto color = Theme::Color::fromHex(text);
        if (!color) {
            // The path is left empty because this function sees only the value and not the key it
            // was stored under.
            throw ThemeDecodingError(themedocument::Kind::dataCorrupted, "", std::string(kExpectedColorText));
        }
        return *color;
    });
}

Theme::Font::Weight decodeThemeFontWeight(const nlohmann::json& value) {
    return themedocument::asThemeError([&] {
        const auto text = platform::decodeValue<std::string>(value);
        const auto weight = fontWeight(text);
        if (!weight) {
            throw ThemeDecodingError(themedocument::Kind::dataCorrupted, "",
                                     "Cannot initialize Weight from invalid String value " + text);
        }
        return *weight;
    });
}

// Fields are read in the order family, size, weight, so the first one at fault decides the error.
// Any size that decodes is accepted here; the range check belongs to the font table.
Theme::Font decodeThemeFont(const nlohmann::json& value) {
    return themedocument::asThemeError([&] {
        Theme::Font font;
        font.family = platform::decodeField<std::string>(value, "family");
        font.size = platform::decodeField<double>(value, "size");
        const auto weight = value.find("weight");
        if (weight == value.end()) {
            throw ThemeDecodingError(themedocument::Kind::keyNotFound, "weight",
                                     "No value associated with key \"weight\"");
        }
        try {
            font.weight = decodeThemeFontWeight(*weight);
        } catch (const ThemeDecodingError& error) {
            // Adds the field name to an error that was raised without knowing where the value
            // stood.
            throw ThemeDecodingError(error.nested("weight"));
        }
        return font;
    });
}

// Only the type of the text is checked. Whether it is a colour or names an entry is settled in the
// Theme constructor, once all tables are known.
Theme::Mark decodeThemeMark(const nlohmann::json& value) {
    return themedocument::asThemeError(
        [&] { return Theme::Mark{platform::decodeField<std::string>(value, "foreground")}; });
}

Theme::Definition decodeThemeDefinition(const nlohmann::json& document) {
    using namespace themedocument;
    return asThemeError([&] {
        if (!document.is_object()) platform::jsoncoding::throwTypeMismatch(document, "an object");
        // A document without a version is accepted; one that states a version must give the
        // integer 1. This is checked before any table is read.
        if (const auto version = document.find("version"); version != document.end()) {
            std::int64_t number = 0;
            try {
                number = platform::decodeValue<std::int64_t>(*version);
            } catch (const platform::DecodingError& error) {
                throw ThemeDecodingError(error.nested("version"));
            }
            if (number != 1) throw ThemeDecodingError(Kind::dataCorrupted, "version", std::string(kUnsupportedThemeVersion));
        }
        // A missing flag means that the built-in entries are kept, but a flag that fails to decode
        // is an error and not a silent default.
        bool fallback = true;
        if (const auto flag = document.find("fallback"); flag != document.end()) {
            try {
                fallback = platform::decodeValue<bool>(*flag);
            } catch (const platform::DecodingError& error) {
                throw ThemeDecodingError(error.nested("fallback"));
            }
        }

        Theme::Definition read;
        readTable(document, "foreground", read.foreground,
                  [](const nlohmann::json& v) { return std::optional(decodeThemeColor(v)); });
        readTable(document, "background", read.background,
                  [](const nlohmann::json& v) { return std::optional(decodeThemeColor(v)); });
        readTable(document, "font", read.font, [](const nlohmann::json& v) {
            Theme::Font font = decodeThemeFont(v);
            // A size of 0, a negative one or one that is not finite drops the font without an
            // error, so with the fallback on a built-in font of that name would remain.
            return std::isfinite(font.size) && font.size > 0 ? std::optional(std::move(font)) : std::nullopt;
        });
        readTable(document, "mark", read.mark, [](const nlohmann::json& v) { return std::optional(decodeThemeMark(v)); });
        // A list that fails to decode is dropped as one entry, not name by name.
        readTable(document, "highlight", read.highlight, [](const nlohmann::json& v) {
            return std::optional(platform::decodeValue<std::vector<std::string>>(v));
        });
        if (!fallback) return read;

        // Works on a copy, since the built-in definition is shared. Merging before resolution lets
        // a document recolour built-in marks: a new "foreground-mark-selection" also changes
        // "mark-selection", which refers to it by name.
        Theme::Definition merged = Theme::builtInDefinition();
        layOver(merged.foreground, std::move(read.foreground));
        layOver(merged.background, std::move(read.background));
        layOver(merged.font, std::move(read.font));
        layOver(merged.mark, std::move(read.mark));
        layOver(merged.highlight, std::move(read.highlight));
        return merged;
    });
}

Theme decodeTheme(const nlohmann::json& document) { return Theme(decodeThemeDefinition(document)); }

Theme decodeThemeDocument(std::string_view document) {
    // Parsing runs inside the wrapper too, so a DecodingError from the parser reaches the caller
    // as the same type as a decoding fault.
    const nlohmann::json parsed = themedocument::asThemeError([&] { return platform::parseUntrustedJSON(document); });
    return decodeTheme(parsed);
}

}  // namespace lumora::markupstyles
