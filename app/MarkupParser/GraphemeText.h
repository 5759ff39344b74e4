#pragma once

// Markup text walked by user-perceived characters (extended grapheme
// clusters). Every scanner of this module works on grapheme positions and
// copies text by the byte offsets this index keeps, so one segmentation per
// pass serves the whole pass.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::markupparser {

// A half-open range of grapheme positions.
struct GraphemeRange {
    std::size_t start = 0;
    std::size_t end = 0;

    bool empty() const noexcept { return start >= end; }
    bool operator==(const GraphemeRange&) const = default;
};

class GraphemeText {
public:
    // A grapheme of one scalar is that scalar; "\r\n" is kCRLF; any other
    // grapheme of several scalars is kCompound, which equals no literal.
    static constexpr char32_t kCRLF = 0x110000;
    static constexpr char32_t kCompound = 0x110001;

    // Text that is not valid UTF-8 is decoded lossily (U+FFFD) first.
    explicit GraphemeText(std::string text);

    const std::string& text() const noexcept { return text_; }
    std::size_t size() const noexcept { return plainASCII_ ? text_.size() : units_.size(); }
    // The grapheme at `position` as described above; 0 past the end.
    char32_t operator[](std::size_t position) const noexcept {
        if (plainASCII_) return position < text_.size() ? static_cast<unsigned char>(text_[position]) : U'\0';
        return position < units_.size() ? units_[position] : U'\0';
    }
    bool is(std::size_t position, char32_t c) const noexcept { return position < size() && (*this)[position] == c; }
    // The first scalar of the grapheme (for property tests).
    char32_t firstScalar(std::size_t position) const noexcept;

    std::size_t byteOffset(std::size_t position) const noexcept {
        return plainASCII_ ? position : offsets_[position];
    }
    std::string_view bytes(std::size_t start, std::size_t end) const noexcept {
        const std::size_t from = byteOffset(start);
        return std::string_view(text_).substr(from, byteOffset(end) - from);
    }
    std::string_view bytes(GraphemeRange range) const noexcept { return bytes(range.start, range.end); }

    // An odd number of backslashes stands right before `position`.
    bool isEscaped(std::size_t position) const noexcept;
    // Whitespace of the tag and class patterns: space, tab and the vertical
    // whitespace set (LF, VT, FF, CR, NEL, LS, PS), CRLF included.
    bool isPatternWhitespace(std::size_t position) const noexcept;
    // The first position from `position` on that is not such white space.
    std::size_t skipPatternWhitespace(std::size_t position) const noexcept {
        while (position < size() && isPatternWhitespace(position)) ++position;
        return position;
    }

private:
    void segment(std::size_t byteStart, std::size_t byteEnd);

    std::string text_;
    // ASCII without CR: every byte is a grapheme, and no index is kept.
    bool plainASCII_ = false;
    std::vector<char32_t> units_;
    std::vector<std::size_t> offsets_;  // size() + 1 entries
};

// Code stretches: "```" fences and equal backtick runs; an unclosed opener
// makes the rest of the text code. Ascending, never overlapping.
std::vector<GraphemeRange> codeRanges(const GraphemeText& text);

// True when `candidate` and some non-empty code range overlap.
bool overlapsCode(const std::vector<GraphemeRange>& code, GraphemeRange candidate) noexcept;

}  // namespace lumora::markupparser
