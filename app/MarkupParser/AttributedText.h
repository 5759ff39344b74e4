#pragma once

// Styled text without a UI toolkit: the characters and their runs. Each run
// carries one AttributeContainer; neighbouring runs with equal containers
// are merged, so two texts are equal exactly when they have the same
// characters and the same runs, and the hash agrees with that.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "MarkupParser/MarkupAttributes.h"
#include "MarkupStyles/Theme.h"

namespace lumora::markupparser {

// Inline presentation intents from the Markdown, a set of flags.
enum class InlineIntent : std::uint8_t {
    emphasis = 1,
    strong = 2,
    strikethrough = 4,
    code = 8,
};

// What one run carries. Everything but the intents sits in one shared,
// copy-on-write record, so a run costs a few words however many values it
// has, and runs that came from one styled span share their values.
class AttributeContainer {
public:
    using RuleValues =
        std::tuple<std::optional<Rules::Font::Attribute::Value>, std::optional<Rules::Foreground::Attribute::Value>,
                   std::optional<Rules::Highlight::Attribute::Value>, std::optional<Rules::Background::Attribute::Value>,
                   std::optional<Rules::Selection::Attribute::Value>, std::optional<Rules::Underline::Attribute::Value>,
                   std::optional<Rules::Marker::Attribute::Value>>;

    bool has(InlineIntent intent) const noexcept { return (intents_ & static_cast<std::uint8_t>(intent)) != 0; }
    void insert(InlineIntent intent) noexcept { intents_ |= static_cast<std::uint8_t>(intent); }
    std::uint8_t intents() const noexcept { return intents_; }

    // As written in the text.
    const std::optional<std::string>& link() const noexcept { return values().link; }
    void setLink(std::optional<std::string> link) { edit().link = std::move(link); }

    // Set when a theme is applied to the text, never by the parser.
    const std::optional<markupstyles::Theme::Font>& font() const noexcept { return values().font; }
    void setFont(std::optional<markupstyles::Theme::Font> font) { edit().font = std::move(font); }
    const std::optional<markupstyles::Theme::Color>& foregroundColor() const noexcept {
        return values().foregroundColor;
    }
    void setForegroundColor(std::optional<markupstyles::Theme::Color> color) { edit().foregroundColor = color; }

    // The value under one of the seven markup keys.
    template <class Key>
    const std::optional<RuleValue<Key>>& value() const noexcept {
        return std::get<std::optional<RuleValue<Key>>>(values().rules);
    }
    template <class Key>
    void setValue(std::optional<RuleValue<Key>> value) {
        std::get<std::optional<RuleValue<Key>>>(edit().rules) = std::move(value);
    }
    const RuleValues& ruleValues() const noexcept { return values().rules; }
    // Every markup value that `other` has replaces this container's.
    void overrideRuleValues(const AttributeContainer& other);

    // The references under the key named `keyName` ("Markup.Marker"), or
    // null when the container has no value there. Markdown names are not key
    // names and find nothing.
    const std::vector<Reference>* references(std::string_view keyName) const noexcept;

    // True when no attribute at all is set.
    bool empty() const noexcept;

    bool operator==(const AttributeContainer& other) const noexcept;

private:
    struct Values {
        std::optional<std::string> link;
        std::optional<markupstyles::Theme::Font> font;
        std::optional<markupstyles::Theme::Color> foregroundColor;
        RuleValues rules;

        bool operator==(const Values&) const = default;
    };

    const Values& values() const noexcept;
    Values& edit();

    std::uint8_t intents_ = 0;
    std::shared_ptr<const Values> values_;  // null: nothing but intents
};

class AttributedText {
public:
    struct Run {
        std::size_t start = 0;  // byte offsets into characters()
        std::size_t end = 0;
        AttributeContainer attributes;

        bool operator==(const Run&) const = default;
    };

    AttributedText() = default;
    // Plain text: one run with an empty container (none when empty).
    explicit AttributedText(std::string characters);

    // Appends `text` with `attributes`, merged into the last run when its
    // container is equal. Empty text adds nothing.
    void append(std::string_view text, const AttributeContainer& attributes);
    void reserveRuns(std::size_t count) { runs_.reserve(count); }

    // The plain text, for copying and accessibility.
    const std::string& characters() const noexcept { return characters_; }
    const std::vector<Run>& runs() const noexcept { return runs_; }
    std::string_view text(const Run& run) const noexcept {
        return std::string_view(characters_).substr(run.start, run.end - run.start);
    }

    bool operator==(const AttributedText&) const = default;

private:
    std::string characters_;
    std::vector<Run> runs_;
};

}  // namespace lumora::markupparser

template <>
struct std::hash<lumora::markupparser::AttributeContainer> {
    std::size_t operator()(const lumora::markupparser::AttributeContainer& container) const noexcept;
};

template <>
struct std::hash<lumora::markupparser::AttributedText> {
    std::size_t operator()(const lumora::markupparser::AttributedText& text) const noexcept;
};
