#pragma once

#include <string>

namespace lumora::markupparser {

// One rewriting step of the markup text before Markdown reads it. Steps are
// plain values without mutable state and never fail.
class TextTransformer {
public:
    virtual ~TextTransformer() = default;
    virtual std::string transform(const std::string& text) const = 0;
};

}  // namespace lumora::markupparser
