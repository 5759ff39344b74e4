/*
 * Feeds theme documents written as literal JSON to the reader and compares the resolved tables, or
 * the kind and place of the error, with expected values. The cases go from the whole document down
 * to single entry forms: the errors that fail a read, the entries that are dropped without failing
 * it, then the merge with the built-in theme. Documents that set "fallback" to false show just
 * what their own text supplies; the others have the built-in entries underneath. The tests share
 * no changing state, so their order does not matter.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "MarkupStyles/ThemeDocument.h"

namespace lumora::markupstyles {
namespace {

using DocColor = Theme::Color;
using Kind = platform::DecodingError::Kind;

// The bytes of "#FF1493FF" as fractions: 0x14 is 20 and 0x93 is 147, each over 255. Colours are
// compared exactly, so the constant is written as a quotient and not as a shortened decimal.
const DocColor kDocumentPink{1, 20 / 255.0, 147 / 255.0, 1};

// The checks are non-fatal, so one run reports every table that differs and not just the first.
void expectSameContent(const Theme& a, const Theme& b) {
    EXPECT_EQ(a.foreground(), b.foreground());
    EXPECT_EQ(a.background(), b.background());
    EXPECT_EQ(a.fonts(), b.fonts());
    EXPECT_EQ(a.marks(), b.marks());
    EXPECT_EQ(a.highlights(), b.highlights());
}

TEST(ThemeDocumentTest, EmptyDocumentIsTheBuiltInDefault) {
    expectSameContent(decodeThemeDocument("{}"), Theme::builtInDefault());
    // A version of 1 reads like an absent one, and the unknown key "extra" does not fail the read.
    expectSameContent(decodeThemeDocument(R"({"version": 1, "extra": [1, 2]})"), Theme::builtInDefault());
}

TEST(ThemeDocumentTest, WithoutFallbackTheTablesStandAlone) {
    const Theme theme = decodeThemeDocument(R"({"fallback": false})");
    EXPECT_TRUE(theme.foreground().empty());
    EXPECT_TRUE(theme.background().empty());
    EXPECT_TRUE(theme.fonts().empty());
    EXPECT_TRUE(theme.marks().empty());
    EXPECT_TRUE(theme.highlights().empty());
}

// A version number other than 1 is corrupt data, text in place of the number is a type mismatch,
// and an explicit null is a missing value, which differs from leaving the key out. An empty path
// places the error at the document itself: a wrong root type or text that does not parse.
TEST(ThemeDocumentTest, DocumentLevelFailures) {
    const struct {
        const char* document;
        Kind kind;
        const char* path;
        const char* detail;  // null: the reader's own wording
    } cases[] = {
        {R"({"version": 2})", Kind::dataCorrupted, "version", "Unsupported theme version"},
        {R"({"version": 0})", Kind::dataCorrupted, "version", "Unsupported theme version"},
        {R"({"version": "1"})", Kind::typeMismatch, "version", nullptr},
        {R"({"version": null})", Kind::valueNotFound, "version", nullptr},
        {R"({"fallback": null})", Kind::valueNotFound, "fallback", nullptr},
        {R"({"fallback": 1})", Kind::typeMismatch, "fallback", nullptr},
        {R"([])", Kind::typeMismatch, "", nullptr},
        {R"("theme")", Kind::typeMismatch, "", nullptr},
        {R"({"foreground": )", Kind::dataCorrupted, "", nullptr},
    };
    for (const auto& c : cases) {
        try {
            decodeThemeDocument(std::string_view(c.document));
            // Reached when nothing was thrown; without this line a document wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << c.document << " was read";
        } catch (const ThemeDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.document;
            EXPECT_EQ(error.codingPath(), c.path) << c.document;
            if (c.detail) EXPECT_EQ(error.detail(), c.detail) << c.document;
        }
    }
    // Nesting beyond the bound for outside input is refused, not walked.
    const std::string deep = R"({"highlight": )" + std::string(10000, '[') + std::string(10000, ']') + "}";
    EXPECT_THROW(decodeThemeDocument(std::string_view(deep)), ThemeDecodingError);
}

TEST(ThemeDocumentTest, MalformedTablesAndEntriesAreSkipped) {
    const Theme theme = decodeThemeDocument(R"({
        "fallback": false,
        "foreground": {"ok": "#11223344", "short": "#112233", "number": 7, "": "#FFFFFFFF"},
        "background": "not a table",
        "font": {
            "zero": {"family": "serif", "size": 0, "weight": "bold"},
            "negative": {"family": "serif", "size": -3, "weight": "bold"},
            "capital": {"family": "serif", "size": 12, "weight": "Bold"},
            "no-weight": {"family": "serif", "size": 12},
            "text-size": {"family": "serif", "size": "12", "weight": "bold"},
            "good": {"family": "serif", "size": 12, "weight": "bold", "other": true},
            "": {"family": "serif", "size": 12, "weight": "bold"}
        },
        "mark": {"literal": {"foreground": "#00FF00FF"}, "dangling": {"foreground": "nowhere"},
                 "named": {"foreground": "ok"}, "bad": {"foreground": 3}, "": {"foreground": "ok"}},
        "highlight": {"mixed": ["good", 1], "kept": ["ok", "nowhere", "ok"], "": ["ok"]}
    })");
    // "short" lacks the alpha digits, "number" is not text and the last entry has an empty name,
    // which leaves one colour.
    EXPECT_EQ(theme.foreground(), (Theme::Table<DocColor>{{"ok", *DocColor::fromHex("#11223344")}}));
    EXPECT_TRUE(theme.background().empty());
    // Size 12 as text, the capital in "Bold" and the absent weight each cost their own entry; the
    // unknown key "other" does not cost "good" its place.
    EXPECT_EQ(theme.fonts(), (Theme::Table<Theme::Font>{{"good", {"serif", 12, Theme::Font::Weight::bold}}}));
    // "literal" is read as a colour text, "named" takes the colour of the foreground entry "ok",
    // and "dangling" finds no entry and goes.
    EXPECT_EQ(theme.marks(), (Theme::Table<DocColor>{{"literal", DocColor{0, 1, 0, 1}}, {"named", theme.foreground().at("ok")}}));
    // One element that is not text drops the whole "mixed" list although "good" is defined, while
    // an undefined name is taken out of "kept" singly. The repeated "ok" stays, so lists are not
    // made unique.
    EXPECT_EQ(theme.highlights(), (Theme::Table<std::vector<std::string>>{{"kept", {"ok", "ok"}}}));
}

TEST(ThemeDocumentTest, FallbackReplacesEntriesWholeAndResolvesAfterTheMerge) {
    const Theme theme = decodeThemeDocument(R"({
        "foreground": "oops",
        "font": {"body": {"family": "system", "size": 14, "weight": "regular"}},
        "highlight": {"h": ["foreground-mark-marker", "nowhere"]}
    })");
    EXPECT_EQ(theme.foreground(), Theme::builtInDefault().foreground());
    // The listed name is defined in the built-in theme alone, so it survives just because lists
    // are filtered after the merge.
    EXPECT_EQ(theme.highlights().at("h"), std::vector<std::string>{"foreground-mark-marker"});

    const Theme recoloured =
        decodeThemeDocument(R"({"foreground": {"foreground-mark-underline": "#0000FFFF"}})");
    // The document changes a foreground entry and no mark, yet the built-in mark that refers to it
    // turns blue: marks are resolved against the merged tables.
    EXPECT_EQ(recoloured.marks().at("mark-underline"), (DocColor{0, 0, 1, 1}));
    EXPECT_EQ(recoloured.marks().at("mark-selection"), (DocColor{1, 1, 1, 1}));

    const Theme alone = decodeThemeDocument(R"({"fallback": false, "highlight": {"h": ["foreground-mark-marker"]}})");
    // With nothing underneath, the same name is undefined, the list becomes empty and its entry
    // disappears.
    EXPECT_TRUE(alone.highlights().empty());
}

TEST(ThemeDocumentTest, EntryFormsOnTheirOwn) {
    EXPECT_EQ(decodeThemeColor("#FF1493FF"), kDocumentPink);
    try {
        decodeThemeColor("#FF1493");
        ADD_FAILURE();
    } catch (const ThemeDecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
        EXPECT_EQ(error.detail(), "Expected #RRGGBBAA color");
    }
    // Called directly, the font form throws where the document reader would skip the entry. A
    // missing key, an unknown weight name and a wrong type stay distinct kinds.
    const struct {
        nlohmann::json value;
        Kind kind;
    } failures[] = {
        {nlohmann::json(12), Kind::typeMismatch},
        {nlohmann::json::parse(R"({"family": "a", "size": 3})"), Kind::keyNotFound},
        {nlohmann::json::parse(R"({"family": "a", "size": 3, "weight": "Bold"})"), Kind::dataCorrupted},
        {nlohmann::json::parse(R"({"family": 1, "size": 3, "weight": "bold"})"), Kind::typeMismatch},
    };
    for (const auto& f : failures) {
        try {
            decodeThemeFont(f.value);
            ADD_FAILURE() << f.value.dump();
        } catch (const ThemeDecodingError& error) {
            EXPECT_EQ(error.kind(), f.kind) << f.value.dump();
        }
    }
    EXPECT_EQ(decodeThemeFontWeight("semibold"), Theme::Font::Weight::semibold);
    EXPECT_THROW(decodeThemeFontWeight("Semibold"), ThemeDecodingError);
    // The reference is kept as plain text: "x" names nothing here, since resolving it is left to
    // Theme.
    EXPECT_EQ(decodeThemeMark(nlohmann::json::parse(R"({"foreground": "x", "y": 1})")).foreground, "x");
    EXPECT_THROW(decodeThemeMark(nlohmann::json::object()), ThemeDecodingError);
}

}  // namespace
}  // namespace lumora::markupstyles
