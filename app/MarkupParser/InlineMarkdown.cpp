/*
 * Reads inline Markdown into attributed text. read() cuts the input into pieces, keeps delimiter
 * runs and bracket openers on stacks, and settles a bracket as soon as its "]" comes;
 * processEmphasis() pairs the runs, and assemble() turns pieces and spans into the result. Spans
 * name pieces by index, so pieces are appended but not inserted or erased. strayBrackets() follows
 * the same bracket rules without building a text. Both passes advance the cursors of the backtick
 * index, so a Reader serves one pass, and the text it views must outlive it.
 */
#include "MarkupParser/InlineMarkdown.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Foundation/JSONCoding.h"
#include "Foundation/UntrustedJSON.h"
#include "Foundation/Utf8.h"

namespace lumora::markupparser {

namespace {

// The '\0' that at() returns past the end falls outside these ranges, so a backslash at the very
// end of the text escapes nothing.
bool isASCIIPunctuation(char c) noexcept {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool isUnicodeWhitespace(UChar32 c) noexcept {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isUnicodePunctuation(UChar32 c) noexcept {
    if (c < 0x80) return isASCIIPunctuation(static_cast<char>(c));
    switch (u_charType(c)) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return true;
    default:
        return false;
    }
}

enum class SpanKind { emphasis, strong, strikethrough, link, attributes };

// Pieces are kept small: a long adversarial text makes hundreds of
// thousands of them. Their text is a slice of one buffer (only the last
// piece ever grows).
struct Piece {
    // A delimiter run puts nothing in buffer_: its length stays 0, and assemble() writes
    // `delimiter` out `remaining` times.
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t remaining = 0;  // characters of a delimiter run not used by a pair
    char delimiter = 0;           // '*', '_' or '~' while the piece is a delimiter run
    bool code = false;
};

// A delimiter run that can open or close. The entries form a list through prev and next, which are
// indexes into delimiters_ with -1 for none. An unlinked entry stays in the vector, so the other
// indexes remain valid.
struct Delimiter {
    std::uint32_t piece = 0;
    std::uint32_t count = 0;
    // The length as written. The rule of three and the search floors use it, while `count` shrinks
    // as pairs consume characters.
    std::uint32_t original = 0;
    std::int32_t prev = -1;
    std::int32_t next = -1;
    char c = 0;
    bool canOpen = false;
    bool canClose = false;
};

// How deep "[" and "^[" openers nest. Plain openers count from the innermost
// attribute run, so a run written around a span keeps its own depth whatever
// the text before it holds.
struct BracketDepth {
    std::size_t plain = 0;
    std::size_t extended = 0;

    // Asked with the depth around a new opener, before that opener is counted, so exactly
    // kMaxBracketDepth levels are admitted.
    bool admits(bool isExtended) const noexcept { return (isExtended ? extended : plain) < kMaxBracketDepth; }
    BracketDepth inside(bool isExtended) const noexcept {
        // Entering a run resets the plain count: from plain 3 and extended 1, a "^[" gives 0 and
        // 2, while a "[" gives 4 and 1.
        return isExtended ? BracketDepth{0, extended + 1} : BracketDepth{plain + 1, extended};
    }
};

struct Bracket {
    std::size_t piece = 0;
    bool extended = false;
    bool active = true;
    // Size of delimiters_ when the opener was read; runs from this index on lie inside the
    // bracket.
    std::size_t delimiterBottom = 0;
    BracketDepth depth;  // counting this opener
};

// Marks the plain openers of `openers` (a stack, innermost last) inactive.
// Below an inactive one all are inactive already (they were marked together
// and cannot have changed beneath it), so each is marked once.
template <class Opener>
void deactivatePlainOpeners(std::vector<Opener>& openers) {
    for (auto it = openers.rbegin(); it != openers.rend(); ++it) {
        if (it->extended) continue;
        if (!it->active) break;
        it->active = false;
    }
}

// Pieces [begin, end) carry the span's effect; a link or an attribute run
// also has a container (its link or its rule values) in `containers_`.
struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    SpanKind kind = SpanKind::emphasis;
    std::uint32_t container = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {
        // Reserving from a count of the syntax characters keeps the vectors
        // from growing by copies (pages never written are never touched).
        std::size_t syntax = 0;
        for (const char c : text) {
            // These are the nine characters that read() branches on. One missing here could leave
            // the reserve too small, which costs copies but does not change the result.
            syntax += c == '\\' || c == '`' || c == '*' || c == '_' || c == '~' || c == '^' || c == '[' || c == ']' ||
                      c == '<';
        }
        buffer_.reserve(text.size());
        pieces_.reserve(2 * syntax + 2);
        delimiters_.reserve(syntax);
        spans_.reserve(syntax);
        indexBacktickRuns();
    }

    AttributedText read();
    std::vector<std::size_t> strayBrackets();

private:
    // --- scanning helpers ---
    char at(std::size_t i) const noexcept { return i < s_.size() ? s_[i] : '\0'; }

    UChar32 scalarBefore(std::size_t i) const noexcept {
        // The edges of the text count as a line end, so a run at the very start can open when a
        // word follows, and one at the very end can close.
        if (i == 0) return '\n';
        std::int32_t k = static_cast<std::int32_t>(i);
        UChar32 c = 0;
        U8_PREV(reinterpret_cast<const std::uint8_t*>(s_.data()), 0, k, c);
        return c < 0 ? 0xFFFD : c;
    }
    UChar32 scalarAt(std::size_t i) const noexcept {
        if (i >= s_.size()) return '\n';
        std::int32_t k = static_cast<std::int32_t>(i);
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(s_.data()), k, static_cast<std::int32_t>(s_.size()), c);
        return c < 0 ? 0xFFFD : c;
    }

    std::uint32_t offset() const noexcept { return static_cast<std::uint32_t>(buffer_.size()); }
    std::uint32_t pieceCount() const noexcept { return static_cast<std::uint32_t>(pieces_.size()); }
    // The view points into buffer_ and lasts until the buffer next changes; assemble() asks for it
    // after the last append.
    std::string_view text(const Piece& piece) const noexcept {
        return std::string_view(buffer_).substr(piece.start, piece.length);
    }
    // Appends literal text to the open text piece, or a new one.
    void literal(std::string_view text) {
        // A sealed, code or delimiter piece takes no more text. Without that, words after a link
        // would flow into the piece before them, and spans, which end on piece borders, would
        // cover the wrong text.
        if (pieces_.empty() || pieces_.back().delimiter != 0 || pieces_.back().code || pieceSealed_) {
            pieces_.push_back(Piece{offset(), 0});
            pieceSealed_ = false;
        }
        buffer_ += text;
        pieces_.back().length += static_cast<std::uint32_t>(text.size());
    }
    void literal(char c) { literal(std::string_view(&c, 1)); }
    // Makes a piece that later literal text cannot join, and gives its index for use as a span
    // border.
    std::uint32_t sealedPiece(std::string_view text, bool code = false) {
        pieces_.push_back(Piece{offset(), static_cast<std::uint32_t>(text.size())});
        pieces_.back().code = code;
        buffer_ += text;
        pieceSealed_ = true;
        return pieceCount() - 1;
    }
    std::uint32_t addContainer(AttributeContainer container) {
        containers_.push_back(std::move(container));
        return static_cast<std::uint32_t>(containers_.size() - 1);
    }

    void indexBacktickRuns();
    std::size_t closingBacktickRun(std::size_t from, std::size_t length);
    void readCodeSpan(std::size_t& i);
    void readDelimiterRun(std::size_t& i);
    bool readAutolink(std::size_t& i);
    std::size_t autolinkEnd(std::size_t i, std::string& target) const;
    std::size_t codeSpanEnd(std::size_t i, std::size_t& contentStart, std::size_t& contentEnd);
    void readCloseBracket(std::size_t& i);
    bool readLinkTail(std::size_t i, std::size_t& end, std::string& destination) const;
    std::size_t readAttributeList(std::size_t i, AttributeContainer& attributes) const;
    void processEmphasis(std::size_t bottom);
    void removeDelimiter(std::int32_t index);
    AttributedText assemble();

    std::string_view s_;
    std::string buffer_;
    std::vector<Piece> pieces_;
    std::vector<AttributeContainer> containers_;
    bool pieceSealed_ = false;
    std::vector<Delimiter> delimiters_;
    std::int32_t lastDelimiter_ = -1;
    std::vector<Bracket> brackets_;
    std::vector<Span> spans_;
    // Starts of maximal backtick runs by length, with a cursor each.
    std::unordered_map<std::size_t, std::pair<std::vector<std::size_t>, std::size_t>> backtickRuns_;
};

void Reader::indexBacktickRuns() {
    for (std::size_t i = 0; i < s_.size();) {
        if (s_[i] != '`') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (at(end) == '`') ++end;
        // Runs are recorded whole: "``a`" gives start 0 under length 2 and start 3 under length 1.
        backtickRuns_[end - i].first.push_back(i);
        i = end;
    }
}

// The first maximal run of exactly `length` backticks starting at or after
// `from`; the cursors only move forward, so all lookups of a parse together
// are linear.
std::size_t Reader::closingBacktickRun(std::size_t from, std::size_t length) {
    // `from` must not decrease between calls with the same length, because a start once passed is
    // not visited again. Both passes meet this, as their position only grows.
    const auto it = backtickRuns_.find(length);
    if (it == backtickRuns_.end()) return std::string_view::npos;
    auto& [starts, cursor] = it->second;
    while (cursor < starts.size() && starts[cursor] < from) ++cursor;
    return cursor < starts.size() ? starts[cursor] : std::string_view::npos;
}

// The end of the code span whose backtick run starts at `i`, with its content;
// npos when the run has no closer (it is then literal text up to `contentStart`).
std::size_t Reader::codeSpanEnd(std::size_t i, std::size_t& contentStart, std::size_t& contentEnd) {
    // In "```a``b```" the opener has length 3, so the two backticks at 4 are passed over; the
    // content is 3 to 7 and the result is 10.
    std::size_t end = i;
    while (at(end) == '`') ++end;
    const std::size_t length = end - i;
    contentStart = end;
    const std::size_t closer = closingBacktickRun(end, length);
    if (closer == std::string_view::npos) return std::string_view::npos;
    contentEnd = closer;
    return closer + length;
}

void Reader::readCodeSpan(std::size_t& i) {
    std::size_t contentStart = 0;
    std::size_t contentEnd = 0;
    const std::size_t spanEnd = codeSpanEnd(i, contentStart, contentEnd);
    // Without a closer the whole opening run becomes text at once, so its tail is not tried as a
    // shorter opener.
    if (spanEnd == std::string_view::npos) {
        literal(s_.substr(i, contentStart - i));
        i = contentStart;
        return;
    }
    std::string_view content = s_.substr(contentStart, contentEnd - contentStart);
    const bool allSpaces = content.find_first_not_of(' ') == std::string_view::npos;
    // One space is dropped at both ends, which lets content begin or end with a backtick: "`` `a`
    // ``" gives "`a`". Content made of spaces alone keeps them.
    if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' && !allSpaces) {
        content = content.substr(1, content.size() - 2);
    }
    sealedPiece(content, true);
    i = spanEnd;
}

void Reader::readDelimiterRun(std::size_t& i) {
    const char c = s_[i];
    std::size_t end = i;
    while (at(end) == c) ++end;
    const std::size_t count = end - i;
    // Strikethrough pairs runs of one or two tildes, so a longer run is text from the start and
    // does not enter the list.
    if (c == '~' && count > 2) {
        literal(s_.substr(i, count));
        i = end;
        return;
    }
    const UChar32 before = scalarBefore(i);
    const UChar32 after = scalarAt(end);
    const bool beforeSpace = isUnicodeWhitespace(before);
    const bool afterSpace = isUnicodeWhitespace(after);
    const bool beforePunct = isUnicodePunctuation(before);
    const bool afterPunct = isUnicodePunctuation(after);
    // A left-flanking run hugs what follows it, a right-flanking one what precedes it. In "a *b*"
    // the first run has a space before it and "b" after it, so it is left-flanking only. The
    // second has "b" before it and the text end after it, so it is right-flanking only.
    const bool leftFlanking = !afterSpace && (!afterPunct || beforeSpace || beforePunct);
    const bool rightFlanking = !beforeSpace && (!beforePunct || afterSpace || afterPunct);
    Delimiter delimiter;
    delimiter.c = c;
    delimiter.count = delimiter.original = static_cast<std::uint32_t>(count);
    if (c == '_') {
        // Underscores inside a word stay text: in "snake_case" the run is flanking on both sides
        // with letters around it, so neither flag is set. A "*" in that place would get both.
        delimiter.canOpen = leftFlanking && (!rightFlanking || beforePunct);
        delimiter.canClose = rightFlanking && (!leftFlanking || afterPunct);
    } else {
        delimiter.canOpen = leftFlanking;
        delimiter.canClose = rightFlanking;
    }
    Piece piece{offset(), 0, static_cast<std::uint32_t>(count), c};
    pieces_.push_back(piece);
    delimiter.piece = pieceCount() - 1;
    // A run that can do neither keeps its piece, and so its characters, but does not enter the
    // list.
    if (delimiter.canOpen || delimiter.canClose) {
        delimiter.prev = lastDelimiter_;
        delimiters_.push_back(delimiter);
        const auto index = static_cast<std::int32_t>(delimiters_.size()) - 1;
        if (lastDelimiter_ >= 0) delimiters_[static_cast<std::size_t>(lastDelimiter_)].next = index;
        lastDelimiter_ = index;
    }
    i = end;
}

// Leaves `i` alone on failure, so that read() can take the "<" as text.
bool Reader::readAutolink(std::size_t& i) {
    std::string target;
    const std::size_t end = autolinkEnd(i, target);
    if (end == std::string_view::npos) return false;
    AttributeContainer link;
    link.setLink(std::move(target));
    // The shown text is the address as written, without its "<" and ">".
    const std::uint32_t piece = sealedPiece(s_.substr(i + 1, end - i - 2));
    spans_.push_back(Span{piece, piece + 1, SpanKind::link, addContainer(std::move(link))});
    i = end;
    return true;
}

// The position after the autolink that starts with "<" at `i`, with its link
// target; npos when there is none.
std::size_t Reader::autolinkEnd(std::size_t i, std::string& target) const {
    // <scheme:rest> with a scheme of 2 to 32 characters.
    std::size_t p = i + 1;
    if (std::isalpha(static_cast<unsigned char>(at(p)))) {
        std::size_t q = p + 1;
        while (std::isalnum(static_cast<unsigned char>(at(q))) || at(q) == '+' || at(q) == '.' || at(q) == '-') ++q;
        // A scheme of one letter is refused, so "<x:y>" goes on to the address form and fails
        // there at the colon.
        if (q - p >= 2 && q - p <= 32 && at(q) == ':') {
            std::size_t r = q + 1;
            while (r < s_.size()) {
                const auto c = static_cast<unsigned char>(s_[r]);
                if (c <= 0x20 || c == 0x7F || c == '<' || c == '>') break;
                ++r;
            }
            if (at(r) == '>') {
                target = std::string(s_.substr(p, r - p));
                return r + 1;
            }
        }
    }
    // <local@domain> with CommonMark's address characters.
    static constexpr std::string_view kLocal = ".!#$%&'*+/=?^_`{|}~-";
    std::size_t q = p;
    while (std::isalnum(static_cast<unsigned char>(at(q))) || (at(q) != '\0' && kLocal.find(at(q)) != std::string_view::npos)) ++q;
    if (q == p || at(q) != '@') return std::string_view::npos;
    std::size_t r = q + 1;
    for (;;) {
        const std::size_t label = r;
        while (std::isalnum(static_cast<unsigned char>(at(r))) || at(r) == '-') ++r;
        // A label has 1 to 63 characters and no hyphen at either end. The empty-label test also
        // refuses "a@b.", where nothing follows the dot.
        if (r == label || r - label > 63 || at(label) == '-' || at(r - 1) == '-') return std::string_view::npos;
        if (at(r) == '.') {
            ++r;
            continue;
        }
        break;
    }
    if (at(r) != '>') return std::string_view::npos;
    target = "mailto:" + std::string(s_.substr(p, r - p));
    return r + 1;
}

// After "](" at `i`: destination, optional title, ")". Gives the position
// after ")" and the destination with its escapes removed.
bool Reader::readLinkTail(std::size_t i, std::size_t& end, std::string& destination) const {
    const auto skipSpace = [this](std::size_t p) {
        while (at(p) == ' ' || at(p) == '\t' || at(p) == '\n' || at(p) == '\r') ++p;
        return p;
    };
    std::size_t p = skipSpace(i);
    // Drops a backslash in front of ASCII punctuation and keeps the others: "a\)b" becomes "a)b",
    // while "a\b" stays as it is.
    const auto unescape = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            if (s_[k] == '\\' && k + 1 < to && isASCIIPunctuation(s_[k + 1])) ++k;
            destination += s_[k];
        }
    };
    if (at(p) == '<') {
        std::size_t q = p + 1;
        while (q < s_.size() && s_[q] != '>' && s_[q] != '<' && s_[q] != '\n') {
            if (s_[q] == '\\' && isASCIIPunctuation(at(q + 1))) ++q;
            ++q;
        }
        if (at(q) != '>') return false;
        unescape(p + 1, q);
        p = q + 1;
    } else {
        // The form without angle brackets ends at a space, a control character or the ")" that
        // closes the link. Parentheses inside must balance, so in "](a(b)c)" the destination is
        // "a(b)c".
        std::size_t q = p;
        int depth = 0;
        while (q < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[q]);
            if (c <= 0x20 || c == 0x7F) break;
            if (c == '\\' && isASCIIPunctuation(at(q + 1))) {
                q += 2;
                continue;
            }
            if (c == '(') {
                if (++depth > static_cast<int>(kMaxBracketDepth)) return false;
            } else if (c == ')') {
                if (depth == 0) break;
                --depth;
            }
            ++q;
        }
        if (depth != 0) return false;
        unescape(p, q);
        p = q;
    }
    const std::size_t beforeTitle = p;
    p = skipSpace(p);
    // A title needs white space before it. It is checked for a proper end, but its text is not
    // kept.
    if (p > beforeTitle && (at(p) == '"' || at(p) == '\'' || at(p) == '(')) {
        const char close = at(p) == '(' ? ')' : at(p);
        std::size_t q = p + 1;
        while (q < s_.size() && s_[q] != close) {
            if (close == ')' && s_[q] == '(') return false;
            if (s_[q] == '\\' && isASCIIPunctuation(at(q + 1))) ++q;
            ++q;
        }
        if (at(q) != close) return false;
        p = skipSpace(q + 1);
    }
    if (at(p) != ')') return false;
    // `end` is written on success alone; strayBrackets() relies on its own starting value
    // surviving a failure.
    end = p + 1;
    return true;
}

// After "](" of an attribute run: the list up to and including ")". Throws
// InlineMarkdownError when it is not a list of name: JSON pairs.
std::size_t Reader::readAttributeList(std::size_t i, AttributeContainer& attributes) const {
    // The return type lets the code below write `return fail(...)`. The exception passes through
    // read() and ends the whole parse.
    const auto fail = [](const std::string& why) -> std::size_t { throw InlineMarkdownError("Attribute run: " + why); };
    const auto skipSpace = [this](std::size_t p) {
        while (at(p) == ' ' || at(p) == '\t' || at(p) == '\n' || at(p) == '\r') ++p;
        return p;
    };
    std::size_t p = skipSpace(i);
    // An empty list is valid, and so is a comma right before the closing parenthesis further down.
    if (at(p) == ')') return p + 1;
    for (;;) {
        std::string_view name;
        if (at(p) == '\'' || at(p) == '"') {
            const std::size_t close = s_.find(at(p), p + 1);
            if (close == std::string_view::npos) return fail("unterminated attribute name");
            name = s_.substr(p + 1, close - p - 1);
            p = close + 1;
        } else {
            const std::size_t start = p;
            while (std::isalnum(static_cast<unsigned char>(at(p))) || at(p) == '_' || at(p) == '$' || at(p) == '-' ||
                   at(p) == '.')
                ++p;
            if (p == start) return fail("expected an attribute name");
            name = s_.substr(start, p - start);
        }
        p = skipSpace(p);
        if (at(p) != ':') return fail("expected ':' after '" + std::string(name) + "'");
        p = skipSpace(p + 1);
        // The extent of one JSON value; the JSON reader then checks it.
        const std::size_t valueStart = p;
        // The depth counts braces and brackets together and ignores those in strings, where a
        // backslash also skips the next character. In {"a":"}"} the first "}" is inside a string,
        // so the value ends at the second. A mismatch such as {] ends the scan too and is left to
        // the JSON reader.
        if (at(p) == '{' || at(p) == '[' || at(p) == '"') {
            std::size_t depth = 0;
            bool inString = false;
            do {
                // Tested on each round, because a backslash in a string moves `p` by two and can
                // carry it past the end.
                if (p >= s_.size()) return fail("unterminated JSON value");
                const char c = s_[p];
                if (inString) {
                    if (c == '\\') {
                        ++p;
                    } else if (c == '"') {
                        inString = false;
                    }
                } else if (c == '"') {
                    inString = true;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (depth == 0) return fail("unbalanced JSON value");
                    --depth;
                }
                ++p;
            } while (depth > 0 || inString);
        } else {
            while (std::isalnum(static_cast<unsigned char>(at(p))) || at(p) == '+' || at(p) == '-' || at(p) == '.') ++p;
            if (p == valueStart) return fail("expected a JSON value for '" + std::string(name) + "'");
        }
        const std::string_view valueText = s_.substr(valueStart, p - valueStart);
        try {
            const nlohmann::json value = platform::parseUntrustedJSON(valueText);
            // Goes through the key types of Rules::Keys and compares their markdownName with the
            // name. A name that matches none sets nothing and is not an error here, though its
            // value is still parsed first.
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                const auto decodeInto = [&]<class Key>(Key) {
                    if (Key::markdownName == name) attributes.setValue<Key>(platform::decodeValue<RuleValue<Key>>(value));
                };
                (decodeInto(std::tuple_element_t<I, Rules::Keys>{}), ...);
            }(std::make_index_sequence<std::tuple_size_v<Rules::Keys>>{});
        } catch (const platform::DecodingError& error) {
            return fail("'" + std::string(name) + "': " + error.what());
        }
        p = skipSpace(p);
        if (at(p) == ',') {
            p = skipSpace(p + 1);
            if (at(p) == ')') return p + 1;
            continue;
        }
        if (at(p) == ')') return p + 1;
        return fail("expected ',' or ')'");
    }
}

void Reader::readCloseBracket(std::size_t& i) {
    if (brackets_.empty()) {
        literal(']');
        ++i;
        return;
    }
    // The opener is used up whether or not a link comes of it. In "[a] (b)" both brackets stay
    // text, since the opener's piece still holds its "[".
    Bracket bracket = brackets_.back();
    brackets_.pop_back();
    if (!bracket.active || at(i + 1) != '(') {
        literal(']');
        ++i;
        return;
    }
    Span span;
    AttributeContainer container;
    std::size_t end = 0;
    // The two kinds fail differently: a bad link tail turns the "]" into text, while a bad
    // attribute list throws.
    if (bracket.extended) {
        end = readAttributeList(i + 2, container);
        span.kind = SpanKind::attributes;
    } else if (std::string destination; readLinkTail(i + 2, end, destination)) {
        container.setLink(std::move(destination));
        span.kind = SpanKind::link;
    } else {
        literal(']');
        ++i;
        return;
    }
    // An empty piece marks where the span ends and keeps the text that follows out of it.
    const std::uint32_t closer = sealedPiece({});
    // Emphasis inside the bracket is settled before the outer text, and the inner delimiters are
    // then dropped, so no pair can cross the bracket. The last remaining entry may still point at
    // a dropped one, hence the reset of its `next`.
    processEmphasis(bracket.delimiterBottom);
    delimiters_.resize(bracket.delimiterBottom);
    lastDelimiter_ = static_cast<std::int32_t>(delimiters_.size()) - 1;
    if (lastDelimiter_ >= 0) delimiters_.back().next = -1;
    // Empties the opener's piece rather than erasing it, which would shift the indexes held by
    // spans and delimiters.
    pieces_[bracket.piece].length = 0;
    // For "[a](u)" the pieces are the emptied "[" at 0, "a" at 1 and the end marker at 2, so the
    // span is 1 to 2.
    span.begin = static_cast<std::uint32_t>(bracket.piece + 1);
    span.end = closer;
    span.container = addContainer(std::move(container));
    spans_.push_back(span);
    if (!bracket.extended) {
        // Links never hold links: openers before this one cannot form one.
        deactivatePlainOpeners(brackets_);
    }
    i = end;
}

void Reader::removeDelimiter(std::int32_t index) {
    Delimiter& d = delimiters_[static_cast<std::size_t>(index)];
    if (d.prev >= 0) delimiters_[static_cast<std::size_t>(d.prev)].next = d.next;
    if (d.next >= 0) delimiters_[static_cast<std::size_t>(d.next)].prev = d.prev;
    if (lastDelimiter_ == index) lastDelimiter_ = d.prev;
}

// CommonMark's emphasis pass over the delimiters from `bottom` on, with the
// openers' lower bounds that keep it linear.
void Reader::processEmphasis(std::size_t bottom) {
    const auto floor = static_cast<std::int32_t>(bottom) - 1;
    // Search floors by character, by whether the closer can also open, and by its written length
    // modulo 3. These properties of a closer decide which openers fit, so a failed search also
    // holds for later closers of the same class.
    std::int32_t openersBottom[3][2][3];
    for (auto& byChar : openersBottom) {
        for (auto& byOpen : byChar) std::fill(std::begin(byOpen), std::end(byOpen), floor);
    }
    // The first delimiter still listed at or above the bottom.
    std::int32_t closer = -1;
    for (std::int32_t k = lastDelimiter_; k > floor; k = delimiters_[static_cast<std::size_t>(k)].prev) closer = k;
    while (closer >= 0) {
        Delimiter& c = delimiters_[static_cast<std::size_t>(closer)];
        if (!c.canClose) {
            closer = c.next;
            continue;
        }
        const int charIndex = c.c == '*' ? 0 : c.c == '_' ? 1 : 2;
        std::int32_t& openerFloor = openersBottom[charIndex][c.canOpen ? 1 : 0][c.original % 3];
        std::int32_t opener = c.prev;
        bool found = false;
        while (opener > openerFloor && opener > floor) {
            const Delimiter& o = delimiters_[static_cast<std::size_t>(opener)];
            if (o.c == c.c && o.canOpen) {
                if (c.c == '~') {
                    // Tildes pair with a run of equal length alone: "~~a~" forms nothing.
                    found = o.count == c.count;
                } else {
                    // The rule of three: in "*a**b*" the middle run can both open and close, and 1
                    // + 2 is a multiple of 3, so it does not pair with the first. The last run
                    // passes over the middle one for the same reason and pairs with the first,
                    // since 1 + 1 is not a multiple; "a**b" is emphasised.
                    const bool oddMatch = (o.canClose || c.canOpen) && (o.original + c.original) % 3 == 0 &&
                                          !(o.original % 3 == 0 && c.original % 3 == 0);
                    found = !oddMatch;
                }
                if (found) break;
            }
            opener = o.prev;
        }
        if (!found) {
            // No opener at or before c.prev fits this class, and indexes grow along the list, so
            // one number records that. A run that cannot open has no further use and is unlinked;
            // `next` is read first, to go on from there.
            openerFloor = c.prev;
            const std::int32_t next = c.next;
            if (!c.canOpen) removeDelimiter(closer);
            closer = next;
            continue;
        }
        Delimiter& o = delimiters_[static_cast<std::size_t>(opener)];
        std::uint32_t use = 1;
        SpanKind kind = SpanKind::emphasis;
        if (c.c == '~') {
            use = c.count;
            kind = SpanKind::strikethrough;
        } else if (c.count >= 2 && o.count >= 2) {
            // Long runs are used two characters at a time: "***a***" makes a strong pair first,
            // then the same closer comes round again with one character left and makes an emphasis
            // pair.
            use = 2;
            kind = SpanKind::strong;
        }
        o.count -= use;
        c.count -= use;
        pieces_[o.piece].remaining -= use;
        pieces_[c.piece].remaining -= use;
        // The span lies between the two delimiter pieces and excludes both, so leftover characters
        // come out beside it.
        spans_.push_back(Span{o.piece + 1, c.piece, kind});
        // Delimiters between the pair are text now.
        o.next = closer;
        c.prev = opener;
        if (o.count == 0) removeDelimiter(opener);
        if (c.count == 0) {
            const std::int32_t next = c.next;
            removeDelimiter(closer);
            closer = next;
        }
    }
}

AttributedText Reader::read() {
    std::size_t i = 0;
    while (i < s_.size()) {
        const char c = s_[i];
        switch (c) {
        case '\\':
            if (isASCIIPunctuation(at(i + 1))) {
                literal(s_[i + 1]);
                i += 2;
            } else {
                literal('\\');
                ++i;
            }
            break;
        case '`':
            readCodeSpan(i);
            break;
        case '*':
        case '_':
        case '~':
            readDelimiterRun(i);
            break;
        case '^':
        case '[': {
            const bool extended = c == '^';
            const BracketDepth depth = brackets_.empty() ? BracketDepth{} : brackets_.back().depth;
            if (extended && at(i + 1) != '[') {
                literal(c);
                ++i;
                break;
            }
            // Too deep: literal, a run's opener as a whole.
            const std::size_t length = extended ? 2 : 1;
            if (!depth.admits(extended)) {
                // Taking "^[" as one keeps its "[" from being tried as a link opener on the next
                // round.
                literal(s_.substr(i, length));
                i += length;
                break;
            }
            const std::uint32_t piece = sealedPiece(s_.substr(i, length));
            // The opener starts out as visible text and is emptied only if its "]" completes a
            // link or an attribute run.
            brackets_.push_back(Bracket{piece, extended, true, delimiters_.size(), depth.inside(extended)});
            i += length;
            break;
        }
        case ']':
            readCloseBracket(i);
            break;
        case '<':
            if (!readAutolink(i)) {
                literal('<');
                ++i;
            }
            break;
        default: {
            // Takes the stretch up to the next special character in one go. The current character
            // is not special, so `stop` lies beyond `i`; multi-byte characters stay whole, as
            // their bytes are not in this set.
            const std::size_t next = s_.find_first_of("\\`*_~^[]<", i);
            const std::size_t stop = next == std::string_view::npos ? s_.size() : next;
            literal(s_.substr(i, stop - i));
            i = stop;
        }
        }
    }
    // Delimiters outside the finished links and attribute runs are still waiting, including those
    // after an unmatched "[". They pair now across the whole text.
    processEmphasis(0);
    return assemble();
}

// The text read as the inside of an attribute run: which of its brackets
// would not pair up there. Mirrors read() for everything that decides which
// "]" closes which opener (escapes, code spans, autolinks, link destinations
// and attribute lists, the depth limits), with the run's own opener below
// the text's openers and never closed by them.
std::vector<std::size_t> Reader::strayBrackets() {
    // Holds what pairing depends on. Emphasis does not affect which brackets pair, so this pass
    // makes no pieces or delimiters.
    struct Opener {
        std::size_t bracket;  // position of the "["
        bool extended;
        bool active;
        BracketDepth depth;
    };
    std::vector<Opener> open;
    std::vector<std::size_t> stray;
    // The surrounding run already takes one extended level, so the text starts at plain 0 and
    // extended 1.
    const BracketDepth run = BracketDepth{}.inside(true);
    std::size_t i = 0;
    while (i < s_.size()) {
        const char c = s_[i];
        switch (c) {
        case '\\':
            i += isASCIIPunctuation(at(i + 1)) ? 2 : 1;
            break;
        case '`': {
            std::size_t contentStart = 0;
            std::size_t contentEnd = 0;
            const std::size_t end = codeSpanEnd(i, contentStart, contentEnd);
            i = end == std::string_view::npos ? contentStart : end;
            break;
        }
        case '<': {
            std::string target;
            const std::size_t end = autolinkEnd(i, target);
            i = end == std::string_view::npos ? i + 1 : end;
            break;
        }
        case '^':
        case '[': {
            const bool extended = c == '^';
            if (extended && at(i + 1) != '[') {
                ++i;
                break;
            }
            const BracketDepth depth = open.empty() ? run : open.back().depth;
            if (!depth.admits(extended)) {
                // Literal in the reader: marked, so that escaping others never lets it open.
                stray.push_back(extended ? i + 1 : i);
                i += extended ? 2 : 1;
                break;
            }
            open.push_back(Opener{extended ? i + 1 : i, extended, true, depth.inside(extended)});
            i += extended ? 2 : 1;
            break;
        }
        case ']': {
            // With nothing open, this "]" would close the surrounding run itself. "a]b[c" gives 1
            // here and 3 from the loop at the end.
            if (open.empty()) {
                stray.push_back(i);
                ++i;
                break;
            }
            const Opener opener = open.back();
            open.pop_back();
            // By default the "]" is passed alone, and this stands if the tail does not fit or the
            // list throws. The popped opener still counts as paired.
            std::size_t end = i + 1;
            if (opener.active && at(i + 1) == '(') {
                if (opener.extended) {
                    try {
                        AttributeContainer ignored;
                        end = readAttributeList(i + 2, ignored);
                    } catch (const InlineMarkdownError&) {
                        // The whole text fails to read then; nothing to keep apart.
                    }
                } else if (std::string destination; readLinkTail(i + 2, end, destination)) {
                    deactivatePlainOpeners(open);
                }
            }
            i = end;
            break;
        }
        default:
            ++i;
        }
    }
    // Openers left without a "]" are stray as well. Such a position can be smaller than one marked
    // earlier for its depth, hence the sort.
    for (const Opener& opener : open) stray.push_back(opener.bracket);
    std::sort(stray.begin(), stray.end());
    return stray;
}

AttributedText Reader::assemble() {
    // Spans nest properly (emphasis pairs never cross, and a link's or an
    // attribute run's pairs stay inside it), so one sweep with a stack of
    // effective containers gives every piece its attributes; where two spans
    // begin together the outer one comes first.
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) {
        if (a.begin != b.begin) return a.begin < b.begin;
        return a.end > b.end;
    });
    struct Level {
        std::uint32_t end;
        // The enclosing attributes plus this span's own, so the top of the stack alone describes a
        // piece.
        AttributeContainer effective;
    };
    std::vector<Level> stack;
    std::size_t next = 0;
    AttributedText result;
    result.reserveRuns(pieces_.size());
    for (std::uint32_t k = 0; k < pieces_.size(); ++k) {
        while (!stack.empty() && stack.back().end <= k) stack.pop_back();
        // In "*a [b](u)*" the emphasis covers pieces 1 to 5 and the link 3 to 4. Piece 3 finds
        // both on the stack, piece 4 pops the link, and piece 5 pops the emphasis.
        while (next < spans_.size() && spans_[next].begin <= k) {
            const Span& span = spans_[next++];
            if (span.end <= k) continue;
            AttributeContainer effective = stack.empty() ? AttributeContainer{} : stack.back().effective;
            switch (span.kind) {
            case SpanKind::emphasis:
                effective.insert(InlineIntent::emphasis);
                break;
            case SpanKind::strong:
                effective.insert(InlineIntent::strong);
                break;
            case SpanKind::strikethrough:
                effective.insert(InlineIntent::strikethrough);
                break;
            case SpanKind::link:
                effective.setLink(containers_[span.container].link());
                break;
            case SpanKind::attributes:
                effective.overrideRuleValues(containers_[span.container]);
                break;
            }
            stack.push_back({span.end, std::move(effective)});
        }
        const Piece& piece = pieces_[k];
        // Skips emptied openers and end markers. A delimiter run has length 0 too, hence the first
        // test.
        if (piece.delimiter == 0 && piece.length == 0) continue;
        AttributeContainer attributes = stack.empty() ? AttributeContainer{} : stack.back().effective;
        if (piece.code) attributes.insert(InlineIntent::code);
        if (piece.delimiter != 0) {
            result.append(std::string(piece.remaining, piece.delimiter), attributes);
        } else {
            result.append(text(piece), attributes);
        }
    }
    return result;
}

}  // namespace

// Positions are byte offsets into `text` as given. Unlike parseInlineMarkdown(), this does not
// decode invalid UTF-8 first, which could shift them.
std::vector<std::size_t> strayBrackets(std::string_view text) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2) throw std::bad_alloc();
    return Reader(text).strayBrackets();
}

AttributedText parseInlineMarkdown(std::string_view text) {
    // Positions are kept in 32 bits; no text from a response comes near.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max() / 2) throw std::bad_alloc();
    if (!platform::isValidUTF8(text)) {
        // `decoded` has to stay alive until read() returns, because the Reader looks at it through
        // a view.
        const std::string decoded = platform::decodeUTF8Lossy(text);
        return Reader(decoded).read();
    }
    return Reader(text).read();
}

}  // namespace lumora::markupparser
