/*
 * Moves the asterisks of a tilde run around an asterisk run to the outside. forEachMatch() drives
 * matchAt() over the graphemes from left to right, and transform() copies the text between matches
 * and rewrites each match that is neither escaped nor in code. Positions are grapheme indices
 * throughout, and bytes() turns them back into text.
 */
#include "MarkupParser/MarkdownNormalizer.h"

#include "Foundation/Utf8.h"

namespace lumora::markupparser {

namespace {

// A run of `c` at `p` of length 1 to `most`, followed by something else.
std::size_t boundedRun(const GraphemeText& text, std::size_t p, char32_t c, std::size_t most) {
    // Counting stops at most + 1, enough to know the run is too long: three tildes with a limit of
    // 2 give length 3 and so 0, the same answer as no run.
    std::size_t length = 0;
    while (length <= most && text.is(p + length, c)) ++length;
    return length <= most ? length : 0;
}

bool isContent(char32_t c) noexcept { return c != U'<' && c != U'>' && c != U'*'; }

std::optional<MarkdownNormalizer::Match> matchAt(const GraphemeText& text, std::size_t p) {
    const std::size_t tildes = boundedRun(text, p, U'~', 2);
    if (tildes == 0) return std::nullopt;
    const std::size_t asterisks = boundedRun(text, p + tildes, U'*', 3);
    if (asterisks == 0) return std::nullopt;
    const std::size_t contentStart = p + tildes + asterisks;
    std::size_t contentEnd = contentStart;
    while (contentEnd < text.size() && isContent(text[contentEnd])) ++contentEnd;
    if (contentEnd == contentStart) return std::nullopt;
    // Only the opening counts are compared, so further tildes after the closer stay outside the
    // match, while a further asterisk fails it because a tilde must come next.
    for (std::size_t k = 0; k < asterisks; ++k) {
        if (!text.is(contentEnd + k, U'*')) return std::nullopt;
    }
    for (std::size_t k = 0; k < tildes; ++k) {
        if (!text.is(contentEnd + asterisks + k, U'~')) return std::nullopt;
    }
    // For ~~**word**~~ at 0 this gives 2 tildes, 2 asterisks, content 4 to 8 and end() 12.
    return MarkdownNormalizer::Match{p, tildes, asterisks, {contentStart, contentEnd}};
}

// Hands every match to `f`, left to right, without keeping a list (a long
// text can hold hundreds of thousands).
template <class F>
void forEachMatch(const GraphemeText& text, F&& f) {
    std::size_t p = 0;
    while (p < text.size()) {
        if (const auto match = matchAt(text, p)) {
            f(*match);
            // Resuming at the end keeps matches from overlapping, even where `f` leaves this one
            // as it was.
            p = match->end();
        } else {
            ++p;
        }
    }
}

}  // namespace

std::vector<MarkdownNormalizer::Match> MarkdownNormalizer::matches(const GraphemeText& text) {
    std::vector<Match> found;
    forEachMatch(text, [&found](const Match& match) { found.push_back(match); });
    return found;
}

std::string MarkdownNormalizer::transform(const std::string& input) const {
    // Without a tilde nothing matches.
    if (input.find('~') == std::string::npos && platform::isValidUTF8(input)) return input;
    const GraphemeText text(input);
    const std::vector<GraphemeRange> code = codeRanges(text);
    std::string output;
    output.reserve(text.text().size());
    std::size_t cursor = 0;
    forEachMatch(text, [&](const Match& match) {
        const std::size_t closing = match.content.end;
        const bool escaped = text.isEscaped(match.start) || text.isEscaped(match.start + match.tildes) ||
                             text.isEscaped(closing) || text.isEscaped(closing + match.asterisks);
        // The cursor stays put on a skip, so the match is copied unchanged with the text before
        // the next rewrite or with the tail.
        if (escaped || overlapsCode(code, {match.start, match.end()})) return;
        const std::string_view tildes = text.bytes(match.start, match.start + match.tildes);
        const std::string_view asterisks = text.bytes(match.start + match.tildes, match.content.start);
        output += text.bytes(cursor, match.start);
        output += asterisks;
        output += tildes;
        output += text.bytes(match.content);
        output += tildes;
        output += asterisks;
        cursor = match.end();
    });
    output += text.bytes(cursor, text.size());
    return output;
}

}  // namespace lumora::markupparser
