/*
 * Turns closed span tags whose classes match a rule into rendered attribute runs and drops the
 * other tags the scanner finds, keeping the text between them. transform() first works out which
 * openings get closed, then walks the tags with a stack of frames: an opening collects references,
 * styled frames buffer their text, and the closing tag renders that buffer into the enclosing one.
 * stripTags() uses the same scan but writes no runs.
 */
#include "MarkupParser/TagProcessor.h"

#include <unordered_set>

#include <unicode/uchar.h>

#include "Foundation/Utf8.h"

namespace lumora::markupparser {

namespace {

struct RangeHash {
    std::size_t operator()(const GraphemeRange& range) const noexcept {
        return std::hash<std::size_t>{}(range.start) * 31 + std::hash<std::size_t>{}(range.end);
    }
};

using RangeSet = std::unordered_set<GraphemeRange, RangeHash>;

// Opening tags that a closing tag of the same name closes, with the stack
// discipline the transform uses, so spans never closed spend no ids.
RangeSet pairedOpenings(const std::vector<TagScanner::Tag>& tags) {
    // Only the innermost opening can be closed; a closing tag of another name is ignored and
    // leaves the stack alone, so <b><i></b></i> pairs only i. transform() must pop by the same
    // rule, or a styled frame could stay open and its buffered text be lost.
    RangeSet paired;
    std::vector<const TagScanner::Tag*> stack;
    for (const TagScanner::Tag& tag : tags) {
        if (tag.isSelfClosing) continue;
        if (!tag.isClosing) {
            stack.push_back(&tag);
        } else if (!stack.empty() && stack.back()->name == tag.name) {
            paired.insert(stack.back()->range);
            stack.pop_back();
        }
    }
    return paired;
}

bool startsWithClass(const GraphemeText& text, std::size_t p) {
    static constexpr std::u32string_view kClass = U"class";
    for (std::size_t k = 0; k < kClass.size(); ++k) {
        if (!text.is(p + k, kClass[k])) return false;
    }
    return true;
}

struct Frame {
    std::string name;
    Payload payload;
    std::string buffer;  // used only by styled frames
};

}  // namespace

// A prefix needs at least one character after it: "font-" matches font-title but not font- itself.
bool TagProcessor::Rule::Match::matches(std::string_view className) const noexcept {
    if (kind == Kind::exact) return className == text;
    return className.size() > text.size() && className.starts_with(text);
}

TagProcessor::TagProcessor(std::vector<Rule> rules) : rules_(std::move(rules)) {}

std::vector<std::string> TagProcessor::classNames(const TagScanner::Tag& tag) {
    const GraphemeText text(tag.attributes);
    for (std::size_t p = 0; p < text.size(); ++p) {
        if (!startsWithClass(text, p)) continue;
        const std::size_t equals = text.skipPatternWhitespace(p + 5);
        if (!text.is(equals, U'=')) continue;
        const auto value = matchAttributeValue(text, text.skipPatternWhitespace(equals + 1));
        if (!value) continue;
        std::vector<std::string> names;
        std::size_t pieceStart = value->value.start;
        // The extra step at the end position emits the last name, and q > pieceStart drops empty
        // pieces: with two spaces between a and b, counted from the value's start, a is emitted at
        // 1, nothing at 2 and b at 4.
        for (std::size_t q = value->value.start; q <= value->value.end; ++q) {
            if (q < value->value.end && !u_isUWhiteSpace(static_cast<UChar32>(text.firstScalar(q)))) continue;
            if (q > pieceStart) names.emplace_back(text.bytes(pieceStart, q));
            pieceStart = q + 1;
        }
        return names;
    }
    return {};
}

namespace {
// Without a "<" there is no tag to find.
bool holdsNoTag(const std::string& text) {
    return text.find('<') == std::string::npos && platform::isValidUTF8(text);
}
}  // namespace

std::string TagProcessor::transform(const std::string& input) const {
    if (holdsNoTag(input)) return input;
    const GraphemeText text(input);
    const std::vector<TagScanner::Tag> tags = scanner_.scan(text);
    const RangeSet paired = pairedOpenings(tags);
    std::string output;
    output.reserve(text.text().size());
    std::vector<Frame> stack;
    // Styled frames, innermost last: the only ones that collect text of their
    // own; every other frame hands its text on unchanged, so it writes
    // straight into the innermost styled buffer (or the output).
    std::vector<std::size_t> styled;
    std::int64_t nextOccurrenceId = 1;
    const auto sink = [&]() -> std::string& { return styled.empty() ? output : stack[styled.back()].buffer; };
    std::size_t cursor = 0;
    for (const TagScanner::Tag& tag : tags) {
        sink() += text.bytes(cursor, tag.range.start);
        cursor = tag.range.end;
        if (tag.isSelfClosing) continue;
        if (tag.isClosing) {
            if (stack.empty() || stack.back().name != tag.name) continue;
            Frame frame = std::move(stack.back());
            stack.pop_back();
            if (frame.payload.empty()) continue;
            // A frame with a payload is listed in styled, and being innermost it is the last
            // entry. Once it is removed, sink() means the enclosing buffer.
            styled.pop_back();
            // In the Markdown an inner run's value for a key replaces the outer one's, so each run
            // repeats the outer references, outermost first: font-b inside font-a gets "font" with
            // ids 1 and 2.
            Payload merged;
            for (const std::size_t outer : styled) {
                for (const auto& [name, references] : stack[outer].payload) {
                    auto& list = merged[name];
                    list.insert(list.end(), references.begin(), references.end());
                }
            }
            for (auto& [name, references] : frame.payload) {
                auto& list = merged[name];
                list.insert(list.end(), references.begin(), references.end());
            }
            sink() += renderRun(frame.buffer, merged);
            continue;
        }
        Frame frame{tag.name, {}, {}};
        // Spans past the depth limit or never closed keep an empty payload, so their text passes
        // through unstyled and they use no ids.
        if (tag.name == "span" && styled.size() < kMaxStyledDepth && paired.contains(tag.range)) {
            for (std::string& className : classNames(tag)) {
                bool matched = false;
                for (const Rule& rule : rules_) {
                    if (!rule.match.matches(className)) continue;
                    if (!matched) {
                        matched = true;
                        ++nextOccurrenceId;
                    }
                    // The id was already advanced, hence the minus one. Rules matching the same
                    // class share it, while a repeated class name takes a new one.
                    frame.payload[rule.attribute].push_back(Reference{nextOccurrenceId - 1, className});
                }
            }
        }
        // Taken before the push, the size is the index this frame is about to get.
        if (!frame.payload.empty()) styled.push_back(stack.size());
        stack.push_back(std::move(frame));
    }
    sink() += text.bytes(cursor, text.size());
    // Frames left open were never paired, so none of them is styled.
    return output;
}

std::string TagProcessor::stripTags(const std::string& input) const {
    if (holdsNoTag(input)) return input;
    const GraphemeText text(input);
    std::string output;
    output.reserve(text.text().size());
    std::size_t cursor = 0;
    // Pairing does not matter here: unmatched and self-closing tags go too.
    for (const TagScanner::Tag& tag : scanner_.scan(text)) {
        output += text.bytes(cursor, tag.range.start);
        cursor = tag.range.end;
    }
    output += text.bytes(cursor, text.size());
    return output;
}

}  // namespace lumora::markupparser
