/*
 * Splits a text into grapheme clusters once and then answers questions by grapheme position. The
 * constructor picks one of two modes: plain ASCII keeps no index, while other text fills units_
 * and offsets_, partly in its own loop and partly through segment(), which asks ICU. The two
 * vectors stay aligned because a unit and its starting byte are pushed together, with one closing
 * offset at the end. codeRanges() walks such a text to find backtick stretches, and overlapsCode()
 * searches its sorted result.
 */
#include "MarkupParser/GraphemeText.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "Foundation/Utf8.h"

namespace lumora::markupparser {

namespace {

// Creating a break iterator costs far more than segmenting a diary entry, so
// each thread keeps one.
icu::BreakIterator* characterIterator() {
    // A failed creation stores null for the life of the thread, and segment() then falls back to
    // single scalars.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

char32_t decodeAt(std::string_view text, std::size_t offset) noexcept {
    UChar32 c = 0;
    std::int32_t i = static_cast<std::int32_t>(offset);
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace

GraphemeText::GraphemeText(std::string text) : text_(std::move(text)) {
    // An empty text passes this test as well. CR is excluded because CR LF makes one grapheme out
    // of two bytes.
    plainASCII_ = std::all_of(text_.begin(), text_.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte != 0 && byte < 0x80 && byte != '\r';
    });
    if (plainASCII_) return;
    if (!platform::isValidUTF8(text_)) text_ = platform::decodeUTF8Lossy(text_);
    units_.reserve(text_.size());
    offsets_.reserve(text_.size() + 1);
    // Between two ASCII characters there is always a boundary except inside
    // CR LF. A stretch of non-ASCII text goes to ICU with the ASCII character
    // before it and the one after it (a prepended mark joins the character
    // that follows), which is all the rules look at there.
    const std::size_t n = text_.size();
    const auto nonASCII = [this, n](std::size_t at) { return at < n && static_cast<unsigned char>(text_[at]) >= 0x80; };
    std::size_t i = 0;
    while (i < n) {
        // In "aé bc" the stretch starts at "a" because a non-ASCII byte follows, takes the two
        // bytes of "é" and then the space, so bytes 0 to 4 go to segment() while "b" and "c" are
        // indexed directly.
        if (nonASCII(i) || nonASCII(i + 1)) {
            std::size_t end = i + 1;
            for (;;) {
                while (nonASCII(end)) ++end;
                if (end < n) {
                    ++end;
                    // A CR taken as the closing character brings its LF along, or the cut would
                    // fall inside one grapheme.
                    if (text_[end - 1] == '\r' && end < n && text_[end] == '\n') ++end;
                }
                if (!nonASCII(end)) break;
            }
            segment(i, end);
            i = end;
            continue;
        }
        offsets_.push_back(i);
        if (text_[i] == '\r' && i + 1 < n && text_[i + 1] == '\n') {
            units_.push_back(kCRLF);
            i += 2;
        } else {
            units_.push_back(static_cast<unsigned char>(text_[i]));
            ++i;
        }
    }
    // The closing entry lets bytes() ask for the end of the last grapheme.
    offsets_.push_back(n);
}

// Appends the graphemes of bytes [byteStart, byteEnd).
void GraphemeText::segment(std::size_t byteStart, std::size_t byteEnd) {
    std::vector<std::size_t> boundaries;
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = iterator == nullptr ? nullptr
                                       : utext_openUTF8(nullptr, text_.data() + byteStart,
                                                        static_cast<std::int64_t>(byteEnd - byteStart), &status);
    if (utext != nullptr && U_SUCCESS(status)) {
        iterator->setText(utext, status);
        if (U_SUCCESS(status)) {
            for (std::int32_t b = iterator->first(); b != icu::BreakIterator::DONE; b = iterator->next()) {
                boundaries.push_back(byteStart + static_cast<std::size_t>(b));
            }
        }
        // The iterator keeps its own clone of the UText.
        utext_close(utext);
    }
    // Boundaries that do not span the slice exactly would lose or misplace bytes, so they are
    // thrown away as a whole.
    if (boundaries.size() < 2 || boundaries.front() != byteStart || boundaries.back() != byteEnd) {
        // Without ICU every scalar stands alone.
        boundaries.clear();
        for (std::size_t b = byteStart; b < byteEnd;) {
            boundaries.push_back(b);
            std::int32_t next = static_cast<std::int32_t>(b);
            UChar32 c = 0;
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(text_.data()), next, static_cast<std::int32_t>(byteEnd), c);
            b = static_cast<std::size_t>(next);
        }
        boundaries.push_back(byteEnd);
    }
    for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
        const std::size_t start = boundaries[k];
        const std::size_t end = boundaries[k + 1];
        offsets_.push_back(start);
        const char32_t first = decodeAt(text_, start);
        const std::size_t firstLength = static_cast<std::size_t>(U8_LENGTH(first));
        // A first scalar that fills the cluster is the unit itself: "é" as one scalar has length 2
        // in a cluster of 2 bytes. An "e" followed by U+0301 has length 1 in a cluster of 3 and
        // becomes kCompound.
        if (start + firstLength >= end) {
            units_.push_back(first);
        } else if (end - start == 2 && text_[start] == '\r' && text_[start + 1] == '\n') {
            units_.push_back(kCRLF);
        } else {
            units_.push_back(kCompound);
        }
    }
}

char32_t GraphemeText::firstScalar(std::size_t position) const noexcept {
    if (position >= size()) return U'\0';
    const char32_t unit = (*this)[position];
    if (unit == kCRLF) return U'\r';
    if (unit != kCompound) return unit;
    return decodeAt(text_, offsets_[position]);
}

// Backslashes escape each other in pairs: after three of them the count is odd and the position is
// escaped, after two it is not. The `position > count` test stops the walk at the text start.
bool GraphemeText::isEscaped(std::size_t position) const noexcept {
    std::size_t count = 0;
    while (position > count && (*this)[position - count - 1] == U'\\') ++count;
    return count % 2 == 1;
}

bool GraphemeText::isPatternWhitespace(std::size_t position) const noexcept {
    switch ((*this)[position]) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
    case kCRLF:
        return true;
    default:
        return false;
    }
}

std::vector<GraphemeRange> codeRanges(const GraphemeText& text) {
    std::vector<GraphemeRange> ranges;
    const std::size_t n = text.size();
    bool fence = false;
    std::size_t fenceStart = 0;
    bool pending = false;
    std::size_t openerStart = 0;
    std::size_t openerLength = 0;
    std::size_t p = 0;
    while (p < n) {
        // Fences win over inline runs: opening one drops a pending inline opener. An escaped "```"
        // fails this test, and the scan goes on one grapheme later.
        if (text.is(p, U'`') && text.is(p + 1, U'`') && text.is(p + 2, U'`') && !text.isEscaped(p)) {
            if (!fence) {
                fence = true;
                fenceStart = p;
                pending = false;
            } else {
                ranges.push_back({fenceStart, p + 3});
                fence = false;
            }
            p += 3;
        } else if (!fence && text.is(p, U'`') && !text.isEscaped(p)) {
            // An unescaped run that gets here holds one or two backticks, since three would have
            // matched as a fence. While an opener is pending, a run of another length counts as
            // content: "``a`b``" gives one range, 0 to 7.
            std::size_t end = p;
            while (text.is(end, U'`')) ++end;
            const std::size_t length = end - p;
            if (!pending) {
                pending = true;
                openerStart = p;
                openerLength = length;
            } else if (openerLength == length) {
                ranges.push_back({openerStart, end});
                pending = false;
            }
            p = end;
        } else {
            ++p;
        }
    }
    if (fence) {
        ranges.push_back({fenceStart, n});
    } else if (pending) {
        ranges.push_back({openerStart, n});
    }
    return ranges;
}

// The binary search needs the ends in ascending order, as codeRanges() gives them. With code at 2
// to 5, a candidate 4 to 6 overlaps and a candidate 5 to 7 does not.
bool overlapsCode(const std::vector<GraphemeRange>& code, GraphemeRange candidate) noexcept {
    if (candidate.empty()) return false;
    // The first code range that ends after the candidate starts.
    const auto it = std::upper_bound(code.begin(), code.end(), candidate.start,
                                     [](std::size_t start, const GraphemeRange& range) { return start < range.end; });
    for (auto r = it; r != code.end() && r->start < candidate.end; ++r) {
        if (!r->empty()) return true;
    }
    return false;
}

}  // namespace lumora::markupparser
