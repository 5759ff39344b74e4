#pragma once

// The text theme: named colours, fonts and marks that give styled markup text
// its look. Markup runs carry style references ({occurrence id, entry name});
// the theme answers what an entry name looks like. Entry names share one
// namespace across the tables and compare exactly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumora::markupstyles {

class Theme {
public:
    struct Color {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 0;

        // "#RRGGBBAA" exactly: nine characters, hexadecimal digits of either
        // case; anything else (no "#", six digits, spaces) is no colour.
        static std::optional<Color> fromHex(std::string_view text) noexcept;

        bool operator==(const Color&) const = default;
    };

    struct Font {
        enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

        std::string family;
        double size = 0;
        Weight weight = Weight::regular;

        bool operator==(const Font&) const = default;
    };

    // A mark before resolution: a "#RRGGBBAA" colour or the name of a
    // foreground or background entry.
    struct Mark {
        std::string foreground;
    };

    // What one entry name contributes; every aspect may be absent.
    struct Style {
        struct Reference {
            std::int64_t id = 0;
            std::string key;

            bool operator==(const Reference&) const = default;
        };

        std::optional<Color> foreground;
        std::optional<Color> background;
        std::optional<Font> font;
        std::optional<Color> mark;

        bool operator==(const Style&) const = default;
    };

    template <class Value>
    using Table = std::unordered_map<std::string, Value>;

    // The five tables before resolution (the built-in one, or a decoded
    // theme document).
    struct Definition {
        Table<Color> foreground;
        Table<Color> background;
        Table<Font> font;
        Table<Mark> mark;
        Table<std::vector<std::string>> highlight;
    };

    // Resolution: marks become colours (a colour text first, then a
    // foreground entry, then a background entry, else dropped); highlights
    // keep only names defined in the four other tables, and an empty one is
    // dropped.
    explicit Theme(const Definition& definition);

    static const Definition& builtInDefinition();
    // The theme the application uses, built once on first use.
    static const Theme& builtInDefault();

    // The entries of `name` in the foreground, background, font and mark
    // tables; highlights are not consulted.
    Style style(std::string_view name) const;

    const Table<Color>& foreground() const noexcept { return foreground_; }
    const Table<Color>& background() const noexcept { return background_; }
    const Table<Font>& fonts() const noexcept { return fonts_; }
    const Table<Color>& marks() const noexcept { return marks_; }
    const Table<std::vector<std::string>>& highlights() const noexcept { return highlights_; }

private:
    Table<Color> foreground_;
    Table<Color> background_;
    Table<Font> fonts_;
    Table<Color> marks_;
    Table<std::vector<std::string>> highlights_;
};

// The raw names are the case names ("ultraLight" … "black"); building one
// from text matches exactly and case-sensitively.
std::string_view rawName(Theme::Font::Weight weight) noexcept;
std::optional<Theme::Font::Weight> fontWeight(std::string_view rawName) noexcept;

// JSON form {"id": integer, "key": string}; other members are ignored, and a
// missing or mistyped member is a platform::DecodingError.
void to_json(nlohmann::json& json, const Theme::Style::Reference& reference);
void from_json(const nlohmann::json& json, Theme::Style::Reference& reference);

}  // namespace lumora::markupstyles

template <>
struct std::hash<lumora::markupstyles::Theme::Color> {
    std::size_t operator()(const lumora::markupstyles::Theme::Color& color) const noexcept;
};

template <>
struct std::hash<lumora::markupstyles::Theme::Font> {
    std::size_t operator()(const lumora::markupstyles::Theme::Font& font) const noexcept;
};

template <>
struct std::hash<lumora::markupstyles::Theme::Style::Reference> {
    std::size_t operator()(const lumora::markupstyles::Theme::Style::Reference& reference) const noexcept;
};
