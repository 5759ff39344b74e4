/*
 * Reads tags out of markup text in one pass over its grapheme clusters. The scan tries a match at
 * a "<" and, on success, jumps past the whole tag; only then does it drop a tag that is escaped or
 * overlaps code. The matcher walks name, attributes and closing ">" without backing up, and
 * positions are grapheme indices, turned into bytes only when the name and the attribute text are
 * copied out.
 */
#include "MarkupParser/TagScanner.h"

#include "Foundation/ASCII.h"
#include "Foundation/Whitespace.h"

namespace lumora::markupparser {

namespace {

bool isASCIILetter(char32_t c) noexcept { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool isDigit(char32_t c) noexcept { return c >= U'0' && c <= U'9'; }
bool isNameCharacter(char32_t c) noexcept { return isASCIILetter(c) || isDigit(c) || c == U'-'; }
bool isAttributeNameStart(char32_t c) noexcept { return isASCIILetter(c) || c == U'_' || c == U':'; }
bool isAttributeNameCharacter(char32_t c) noexcept {
    return isAttributeNameStart(c) || isDigit(c) || c == U'.' || c == U'-';
}

}  // namespace

std::optional<AttributeValueMatch> matchAttributeValue(const GraphemeText& text, std::size_t p) {
    if (p >= text.size()) return std::nullopt;
    const char32_t first = text[p];
    if (first == U'"' || first == U'\'') {
        std::size_t q = p + 1;
        while (q < text.size() && text[q] != first) ++q;
        // A quote that never closes is no value, which makes the whole tag fail. An empty quoted
        // value does count: for "" at p the range is {p + 1, p + 1} and the end p + 2.
        if (q >= text.size()) return std::nullopt;
        return AttributeValueMatch{q + 1, GraphemeRange{p + 1, q}};
    }
    std::size_t q = p;
    // "/" does not end an unquoted value, so <a b=c/> has the value "c/" and is not self-closing.
    while (q < text.size() && !text.isPatternWhitespace(q)) {
        const char32_t c = text[q];
        if (c == U'"' || c == U'\'' || c == U'=' || c == U'<' || c == U'>' || c == U'`') break;
        ++q;
    }
    if (q == p) return std::nullopt;
    return AttributeValueMatch{q, GraphemeRange{p, q}};
}

std::optional<TagScanner::Tag> TagScanner::matchAt(const GraphemeText& text, std::size_t position) {
    if (!text.is(position, U'<')) return std::nullopt;
    Tag tag;
    std::size_t p = position + 1;
    if (text.is(p, U'/')) {
        tag.isClosing = true;
        ++p;
    }
    if (!isASCIILetter(text[p]) || p >= text.size()) return std::nullopt;
    const std::size_t nameStart = p;
    while (p < text.size() && isNameCharacter(text[p])) ++p;
    tag.name = platform::asciiLowercased(text.bytes(nameStart, p));
    const std::size_t attributesStart = p;
    std::size_t attributesEnd = p;
    for (;;) {
        std::size_t q = text.skipPatternWhitespace(p);
        if (q == p || !isAttributeNameStart(text[q]) || q >= text.size()) break;
        while (q < text.size() && isAttributeNameCharacter(text[q])) ++q;
        const std::size_t afterName = q;
        const std::size_t equals = text.skipPatternWhitespace(afterName);
        if (text.is(equals, U'=')) {
            const auto value = matchAttributeValue(text, text.skipPatternWhitespace(equals + 1));
            if (!value) return std::nullopt;
            q = value->end;
        }
        // Without "=", q still stands just after the name, so the white space skipped while
        // looking for it remains to separate the next attribute, as in <a b c>.
        p = attributesEnd = q;
    }
    p = text.skipPatternWhitespace(attributesEnd);
    if (text.is(p, U'/')) {
        tag.isSelfClosing = true;
        ++p;
    }
    if (!text.is(p, U'>')) return std::nullopt;
    tag.range = {position, p + 1};
    tag.attributes = std::string(text.bytes(attributesStart, attributesEnd));
    return tag;
}

std::vector<TagScanner::Tag> TagScanner::scan(const GraphemeText& text) const {
    const std::vector<GraphemeRange> code = codeRanges(text);
    std::vector<Tag> tags;
    std::size_t p = 0;
    while (p < text.size()) {
        if (!text.is(p, U'<')) {
            ++p;
            continue;
        }
        auto tag = matchAt(text, p);
        if (!tag) {
            // Moves on by one only, so a tag inside the failed text is still found: "<a <b>" gives
            // <b>.
            ++p;
            continue;
        }
        // Set before the checks below, so a dropped tag is passed whole and a "<i>" in its quoted
        // value is not taken for a tag.
        p = tag->range.end;
        if (text.isEscaped(tag->range.start) || overlapsCode(code, tag->range)) continue;
        tag->attributes = std::string(platform::trimmedWhitespace(tag->attributes));
        tags.push_back(std::move(*tag));
    }
    return tags;
}

}  // namespace lumora::markupparser
