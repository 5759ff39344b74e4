#pragma once

// A theme gathered per entry name, ready for styling and drawing text: one
// style per name of the foreground, background, font and mark tables, and
// each highlight expanded into the styles it stands for. Colours and fonts
// stay in the theme's own values (four components; family, size, weight),
// so presentations compare by those; the view layer turns them into
// QColor/QFont where it draws.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "MarkupStyles/Theme.h"

namespace lumora::markup {

class ThemePresentation {
public:
    using Style = markupstyles::Theme::Style;

    struct Highlight {
        std::string key;  // an entry name of `styles`
        Style style;      // equal to styles()[key]

        bool operator==(const Highlight&) const = default;
    };

    using Styles = std::unordered_map<std::string, Style>;
    using Highlights = std::unordered_map<std::string, std::vector<Highlight>>;

    // The empty presentation: no styles, no highlights.
    ThemePresentation() = default;
    explicit ThemePresentation(const markupstyles::Theme& theme);

    const Styles& styles() const noexcept { return styles_; }
    const Highlights& highlights() const noexcept { return highlights_; }

    // The style of an entry name, or null.
    const Style* style(std::string_view name) const;
    // The styles a highlight stands for, in the theme's order (repeats kept);
    // empty for a name that is no highlight.
    const std::vector<Highlight>& highlight(std::string_view name) const;

    bool operator==(const ThemePresentation&) const = default;

private:
    Styles styles_;
    Highlights highlights_;
};

}  // namespace lumora::markup
