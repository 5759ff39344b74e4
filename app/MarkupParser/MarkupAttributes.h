#pragma once

// The seven markup attribute keys. Each key is an empty tag type with its
// key name (its identity inside attribute containers) and its Markdown name
// (the name extended-attribute runs in markup text carry). The two never
// mix: "Markup.Selection" is never written in markup, and "mark-selection"
// never names a key in a container.

#include <string_view>
#include <tuple>
#include <vector>

#include "MarkupParser/RuleValue.h"

namespace lumora::markupparser {

class AttributeContainer;

#define LUMORA_MARKUP_RULE(Type, keyName, markdown)                     \
    struct Type {                                                       \
        struct Attribute {                                              \
            static constexpr std::string_view name = keyName;          \
            static constexpr std::string_view markdownName = markdown; \
            using Value = RuleValue<Attribute>;                         \
        };                                                              \
    }

struct Rules {
    LUMORA_MARKUP_RULE(Font, "Markup.Font", "font");
    LUMORA_MARKUP_RULE(Foreground, "Markup.Foreground", "foreground");
    LUMORA_MARKUP_RULE(Highlight, "Markup.Highlight", "highlight");
    LUMORA_MARKUP_RULE(Background, "Markup.Background", "background");
    LUMORA_MARKUP_RULE(Selection, "Markup.Selection", "mark-selection");
    LUMORA_MARKUP_RULE(Underline, "Markup.Underline", "mark-underline");
    LUMORA_MARKUP_RULE(Marker, "Markup.Marker", "mark-marker");

    // The keys in scope order (also the order references are gathered in).
    using Keys = std::tuple<Font::Attribute, Foreground::Attribute, Highlight::Attribute, Background::Attribute,
                            Selection::Attribute, Underline::Attribute, Marker::Attribute>;

    // The references of one run: Font's, then Foreground's, Highlight's,
    // Background's, Selection's, Underline's and Marker's, each in stored
    // order; a reference under two keys is listed twice.
    static std::vector<Reference> references(const AttributeContainer& run);
};

#undef LUMORA_MARKUP_RULE

}  // namespace lumora::markupparser
