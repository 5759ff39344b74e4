/*
 * Checks Theme itself, without the document reader: the built-in styles, the colour and weight
 * text forms, how a definition is resolved, and the hashing and JSON form of a style reference.
 * Resolution is tested by filling a Definition by hand and constructing a Theme from it, which
 * turns mark references into colours and then filters the highlight lists by what is defined.
 * Colours are compared exactly, so expected components are written as byte quotients.
 */
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "MarkupStyles/Theme.h"

namespace lumora::markupstyles {
namespace {

using Color = Theme::Color;

const Color kPink{1, 20 / 255.0, 147 / 255.0, 1};
// The same pink at alpha 85/255, which is one third; the marker styles differ from kPink in alpha
// alone.
const Color kPinkMarker{1, 20 / 255.0, 147 / 255.0, 85 / 255.0};

TEST(ThemeTest, BuiltInDefaultStyles) {
    const Theme& theme = Theme::builtInDefault();
    const Theme::Style selection = theme.style("mark-selection");
    // Comparing the whole style also proves that the fields not named here are unset.
    EXPECT_EQ(selection, (Theme::Style{.mark = Color{1, 1, 1, 1}}));
    EXPECT_EQ(theme.style("foreground-mark-marker"), (Theme::Style{.foreground = kPinkMarker}));
    EXPECT_EQ(theme.style("mark-underline").mark, kPink);
    EXPECT_EQ(theme.style("mark-marker").mark, kPinkMarker);
    // An unknown name gives an empty style, not an error.
    EXPECT_EQ(theme.style("nowhere"), Theme::Style{});
    EXPECT_EQ(theme.foreground().size(), 3u);
    EXPECT_EQ(theme.marks().size(), 3u);
    EXPECT_TRUE(theme.background().empty());
    EXPECT_TRUE(theme.fonts().empty());
    EXPECT_TRUE(theme.highlights().empty());
    EXPECT_EQ(20 / 255.0, 0.0784313725490196);
    // Repeated calls give the same object, so a reference to it can be kept.
    EXPECT_EQ(&Theme::builtInDefault(), &theme);
}

// The form is '#' and eight hex digits in either case, nine characters in all. "#FF 493FF" and "
// #FF1493F" have the right length and fail on a character, so a length check alone would not do.
TEST(ThemeTest, ColourTextForm) {
    const struct {
        const char* text;
        std::optional<Color> color;
    } cases[] = {
        {"#FF1493FF", kPink},
        {"#ff1493ff", kPink},
        {"#Ff1493fF", kPink},
        {"#00000000", Color{0, 0, 0, 0}},
        {"FF1493FF", std::nullopt},
        {"#FF1493", std::nullopt},
        {"#FF1493FF0", std::nullopt},
        {"#FF1493FG", std::nullopt},
        {"#FF 493FF", std::nullopt},
        {" #FF1493F", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Color::fromHex(c.text), c.color) << c.text;
}

TEST(ThemeTest, ResolvesMarksAndFiltersHighlights) {
    Theme::Definition definition;
    // The second entry is red but named like a green colour text, which lets the "literal" mark
    // show which reading wins.
    definition.foreground = {{"shared", Color{0.1, 0.2, 0.3, 1}}, {"#00FF00FF", Color{1, 0, 0, 1}}};
    definition.background = {{"shared", Color{0.9, 0.9, 0.9, 1}}, {"paper", Color{0.5, 0.5, 0.5, 1}}};
    definition.font = {{"title", Theme::Font{"serif", 18, Theme::Font::Weight::bold}}};
    definition.mark = {
        {"literal", {"#00FF00FF"}},  // a colour text wins over an entry of that name
        {"both", {"shared"}},        // foreground before background
        {"back", {"paper"}},
        {"dangling", {"nowhere"}},
        {"chained", {"literal"}},  // marks never name other marks
    };
    // "undefined" lists a mark that was itself dropped, so filtering has to use the resolved
    // marks. "others" lists a highlight, and highlights do not count as defined names.
    definition.highlight = {
        {"kept", {"title", "nowhere", "title", "back"}},
        {"undefined", {"nowhere", "dangling"}},
        {"others", {"kept"}},
    };
    const Theme theme(definition);
    EXPECT_EQ(theme.marks().at("literal"), (Color{0, 1, 0, 1}));
    EXPECT_EQ(theme.marks().at("both"), (Color{0.1, 0.2, 0.3, 1}));
    EXPECT_EQ(theme.marks().at("back"), (Color{0.5, 0.5, 0.5, 1}));
    EXPECT_FALSE(theme.marks().contains("dangling"));
    EXPECT_FALSE(theme.marks().contains("chained"));
    // "nowhere" is removed while order and the repeated "title" are kept.
    EXPECT_EQ(theme.highlights().at("kept"), (std::vector<std::string>{"title", "title", "back"}));
    EXPECT_FALSE(theme.highlights().contains("undefined"));
    EXPECT_FALSE(theme.highlights().contains("others"));
    EXPECT_EQ(theme.style("title").font, (Theme::Font{"serif", 18, Theme::Font::Weight::bold}));
}

TEST(ThemeTest, WeightRawNames) {
    EXPECT_EQ(rawName(Theme::Font::Weight::ultraLight), "ultraLight");
    EXPECT_EQ(rawName(Theme::Font::Weight::black), "black");
    EXPECT_EQ(fontWeight("semibold"), Theme::Font::Weight::semibold);
    // Names match by exact case, so "ultralight" is refused although "ultraLight" is known.
    EXPECT_EQ(fontWeight("Bold"), std::nullopt);
    EXPECT_EQ(fontWeight("ultralight"), std::nullopt);
}

TEST(ThemeTest, HashesAgreeWithEquality) {
    // The two zeros compare equal but differ in their bits, so a hash over the raw bits would
    // break the rule that equal values hash equally.
    EXPECT_EQ(std::hash<Color>{}(Color{0.0, 1, 1, 1}), std::hash<Color>{}(Color{-0.0, 1, 1, 1}));
    EXPECT_EQ((Color{0.0, 1, 1, 1}), (Color{-0.0, 1, 1, 1}));
    // The same components in another order; a hash that merely summed them would collide here.
    EXPECT_NE(std::hash<Color>{}(Color{1, 0, 0, 1}), std::hash<Color>{}(Color{0, 1, 0, 1}));
    using Reference = Theme::Style::Reference;
    EXPECT_EQ(std::hash<Reference>{}(Reference{3, "a"}), std::hash<Reference>{}(Reference{3, "a"}));
    EXPECT_NE(std::hash<Reference>{}(Reference{3, "a"}), std::hash<Reference>{}(Reference{4, "a"}));
}

TEST(ThemeTest, ReferenceJSON) {
    using Reference = Theme::Style::Reference;
    const nlohmann::json json = Reference{3, "mark-underline"};
    // The text is compared as a whole, so the key order is part of the expectation; reading
    // accepts the keys in any order and ignores extra ones.
    EXPECT_EQ(platform::encodeJSONText(json), R"({"id":3,"key":"mark-underline"})");
    EXPECT_EQ(platform::decodeValue<Reference>(json), (Reference{3, "mark-underline"}));
    EXPECT_EQ(platform::decodeValue<Reference>(nlohmann::json::parse(R"({"key":"k","extra":1,"id":2})")),
              (Reference{2, "k"}));
    // In turn: no id, id as text, no key, key as a number, and an array in place of the object.
    for (const char* bad : {R"({"key":"k"})", R"({"id":"3","key":"k"})", R"({"id":3})", R"({"id":3,"key":4})", "[]"}) {
        EXPECT_THROW(platform::decodeValue<Reference>(nlohmann::json::parse(bad)), platform::DecodingError) << bad;
    }
}

}  // namespace
}  // namespace lumora::markupstyles
