/*
 * Turns a theme definition into lookup tables and answers what an entry name looks like. The
 * constructor copies the colour and font tables, resolves marks against them and then filters the
 * highlights, so each step relies on the one before. The built-in definition goes through the same
 * constructor, and style reads only the resolved tables. The JSON functions and hashes at the end
 * let style values be stored and used as keys.
 */
#include "MarkupStyles/Theme.h"

#include <array>

#include <nlohmann/json.hpp>

#include "Foundation/Hashing.h"
#include "Foundation/JSONCoding.h"

namespace lumora::markupstyles {

namespace {

// The order must follow the Weight enumerators, because rawName and fontWeight convert between
// index and enumerator by a plain cast.
constexpr std::array<std::string_view, 9> kWeightNames = {"ultraLight", "thin",     "light", "regular", "medium",
                                                           "semibold",   "bold",     "heavy", "black"};

int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Positive and negative zero are equal colours, so they must hash alike.
double hashable(double component) noexcept { return component == 0 ? 0.0 : component; }

}  // namespace

std::optional<Theme::Color> Theme::Color::fromHex(std::string_view text) noexcept {
    // The size test comes first, so front() is never called on empty text. It also leaves exactly
    // eight digits, which fill the 32-bit value without overflow.
    if (text.size() != 9 || text.front() != '#') return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text.substr(1)) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    // Red sits in the top byte and alpha in the lowest. "#FF149355" gives 255, 20, 147 and 85,
    // each divided by 255, which is the colour of the built-in marker.
    const auto component = [value](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    return Color{component(24), component(16), component(8), component(0)};
}

// The index is not checked, so the weight must be one of the nine enumerators.
std::string_view rawName(Theme::Font::Weight weight) noexcept { return kWeightNames[static_cast<std::size_t>(weight)]; }

std::optional<Theme::Font::Weight> fontWeight(std::string_view rawName) noexcept {
    for (std::size_t i = 0; i < kWeightNames.size(); ++i) {
        if (kWeightNames[i] == rawName) return static_cast<Theme::Font::Weight>(i);
    }
    return std::nullopt;
}

Theme::Theme(const Definition& definition)
    : foreground_(definition.foreground), background_(definition.background), fonts_(definition.font) {
    for (const auto& [name, mark] : definition.mark) {
        // The colour is copied into the mark table, so lookups never follow a name again. Text
        // that reads as a colour wins even when an entry has that very name.
        if (const auto color = Color::fromHex(mark.foreground)) {
            marks_.emplace(name, *color);
        } else if (const auto fg = foreground_.find(mark.foreground); fg != foreground_.end()) {
            marks_.emplace(name, fg->second);
        } else if (const auto bg = background_.find(mark.foreground); bg != background_.end()) {
            marks_.emplace(name, bg->second);
        }
    }
    // Tests the resolved marks and not the definition's, so a name whose mark was dropped above
    // counts as undefined. Highlight names are left out, so one highlight cannot list another by
    // its name alone.
    const auto defined = [this](const std::string& name) {
        return foreground_.contains(name) || background_.contains(name) || fonts_.contains(name) ||
               marks_.contains(name);
    };
    for (const auto& [name, names] : definition.highlight) {
        // Names keep their order and any repeats.
        std::vector<std::string> kept;
        for (const std::string& listed : names) {
            if (defined(listed)) kept.push_back(listed);
        }
        if (!kept.empty()) highlights_.emplace(name, std::move(kept));
    }
}

const Theme::Definition& Theme::builtInDefinition() {
    static const Definition definition = [] {
        Definition built;
        built.foreground.emplace("foreground-mark-selection", Color{1, 1, 1, 1});
        built.foreground.emplace("foreground-mark-underline", Color{1, 20 / 255.0, 147 / 255.0, 1});
        built.foreground.emplace("foreground-mark-marker", Color{1, 20 / 255.0, 147 / 255.0, 85 / 255.0});
        // Built-in marks point to foreground entries by name, so a definition that replaces such
        // an entry before resolution changes the mark's colour too.
        built.mark.emplace("mark-selection", Mark{"foreground-mark-selection"});
        built.mark.emplace("mark-underline", Mark{"foreground-mark-underline"});
        built.mark.emplace("mark-marker", Mark{"foreground-mark-marker"});
        return built;
    }();
    return definition;
}

const Theme& Theme::builtInDefault() {
    // Initialised once, even if several threads arrive together, so the returned reference stays
    // valid for later callers.
    static const Theme theme(builtInDefinition());
    return theme;
}

// The four lookups are independent, so a name found in several tables fills several aspects, and
// an unknown name gives an empty style.
Theme::Style Theme::style(std::string_view name) const {
    const std::string key(name);
    Style style;
    if (const auto it = foreground_.find(key); it != foreground_.end()) style.foreground = it->second;
    if (const auto it = background_.find(key); it != background_.end()) style.background = it->second;
    if (const auto it = fonts_.find(key); it != fonts_.end()) style.font = it->second;
    if (const auto it = marks_.find(key); it != marks_.end()) style.mark = it->second;
    return style;
}

void to_json(nlohmann::json& json, const Theme::Style::Reference& reference) {
    json = nlohmann::json::object();
    json["id"] = reference.id;
    json["key"] = reference.key;
}

// The id is stored first, so a failure on the key leaves the reference with its new id and old
// key.
void from_json(const nlohmann::json& json, Theme::Style::Reference& reference) {
    reference.id = platform::decodeField<std::int64_t>(json, "id");
    reference.key = platform::decodeField<std::string>(json, "key");
}

}  // namespace lumora::markupstyles

// Equal colours must hash alike, and 0.0 equals -0.0 although their bits differ, so each component
// is normalised first.
std::size_t std::hash<lumora::markupstyles::Theme::Color>::operator()(
    const lumora::markupstyles::Theme::Color& color) const noexcept {
    using lumora::markupstyles::hashable;
    std::size_t seed = 0;
    lumora::platform::hashCombine(seed, hashable(color.red));
    lumora::platform::hashCombine(seed, hashable(color.green));
    lumora::platform::hashCombine(seed, hashable(color.blue));
    lumora::platform::hashCombine(seed, hashable(color.alpha));
    return seed;
}

std::size_t std::hash<lumora::markupstyles::Theme::Font>::operator()(
    const lumora::markupstyles::Theme::Font& font) const noexcept {
    std::size_t seed = 0;
    lumora::platform::hashCombine(seed, font.family);
    // The same zero rule applies to the size, because fonts compare it as a double.
    lumora::platform::hashCombine(seed, font.size == 0 ? 0.0 : font.size);
    lumora::platform::hashCombine(seed, lumora::markupstyles::rawName(font.weight));
    return seed;
}

std::size_t std::hash<lumora::markupstyles::Theme::Style::Reference>::operator()(
    const lumora::markupstyles::Theme::Style::Reference& reference) const noexcept {
    std::size_t seed = 0;
    lumora::platform::hashCombine(seed, reference.id);
    lumora::platform::hashCombine(seed, reference.key);
    return seed;
}
