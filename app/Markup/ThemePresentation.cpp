/*
 * Flattens a theme into two lookup maps, one from entry name to style and one from highlight name
 * to its styled entries. The constructor fills both, and the lookups answer an unknown name with
 * null or an empty list.
 */
#include "Markup/ThemePresentation.h"

namespace lumora::markup {

ThemePresentation::ThemePresentation(const markupstyles::Theme& theme) {
    const auto addNames = [this, &theme](const auto& table) {
        for (const auto& entry : table) {
            if (!styles_.contains(entry.first)) styles_.emplace(entry.first, theme.style(entry.first));
        }
    };
    addNames(theme.foreground());
    addNames(theme.background());
    addNames(theme.fonts());
    addNames(theme.marks());
    // Runs after the four tables, since each listed name is looked up in the styles they filled.
    // Names without a style are dropped, so a highlight can end up with an empty list.
    for (const auto& [name, names] : theme.highlights()) {
        std::vector<Highlight> expanded;
        expanded.reserve(names.size());
        for (const std::string& listed : names) {
            if (const auto found = styles_.find(listed); found != styles_.end()) {
                expanded.push_back(Highlight{listed, found->second});
            }
        }
        highlights_.emplace(name, std::move(expanded));
    }
}

const ThemePresentation::Style* ThemePresentation::style(std::string_view name) const {
    const auto found = styles_.find(std::string(name));
    return found == styles_.end() ? nullptr : &found->second;
}

const std::vector<ThemePresentation::Highlight>& ThemePresentation::highlight(std::string_view name) const {
    // Static, so the returned reference stays valid after the call.
    static const std::vector<Highlight> none;
    const auto found = highlights_.find(std::string(name));
    return found == highlights_.end() ? none : found->second;
}

}  // namespace lumora::markup
