/*
 * Turns an onboarding card from the server into display text plus markers saying which characters
 * belong to which numbered fact. The text comes from the summary's fact tags, or from the plain
 * fact list when the summary is blank. Both routes collect text and spans in a Builder in UTF-16
 * offsets, which finish converts to character indexes; bounded then cuts the result to the card's
 * limits. ICU supplies the matching and the character boundaries, so marker positions count
 * user-visible characters, not bytes.
 */
#include "UI/Onboarding/MemoryCard.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "FernhollowLogger/Logger.h"
#include "Foundation/Whitespace.h"

namespace lumora::ui {
namespace memory_card {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("Onboarding");
    return logger;
}

// Server text never stalls the main thread: the matcher gives up after about
// this many of ICU's steps (roughly milliseconds) or this much backtracking stack.
constexpr std::int32_t matcherTimeLimit = 50;
constexpr std::int32_t matcherStackLimit = 1 << 20;

// The closing tag must repeat the opening number, so a fact 1 tag closed as fact 2 does not match.
// The lazy body ends at the first fitting close, and DOTALL lets it span lines. Numbers start at 1
// without leading zeros. A failed compile is remembered as null, and parse then returns its input
// as it came.
const icu::RegexPattern* factPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("<fact([1-9][0-9]*)>(.*?)</fact\\1>"), UREGEX_DOTALL, status));
        if (U_FAILURE(status)) compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

// Grapheme boundaries of `text` in UTF-16 offsets, 0 and the length included.
std::vector<std::int32_t> boundaries(const icu::UnicodeString& text) {
    // Seeded with 0 because next() reports only the boundaries after the start. Plain "ab" gives
    // 0, 1, 2, so the character count is the size less one, and empty text counts zero.
    std::vector<std::int32_t> found{0};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        // Without break rules every code unit counts as one character.
        for (std::int32_t i = 1; i <= text.length(); ++i) found.push_back(i);
        return found;
    }
    iterator->setText(text);
    for (std::int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next()) found.push_back(b);
    if (found.back() != text.length()) found.push_back(text.length());
    return found;
}

bool isBoundary(const std::vector<std::int32_t>& all, std::int32_t offset) {
    // Relies on the offsets being in ascending order, as boundaries produces them.
    return std::binary_search(all.begin(), all.end(), offset);
}

// Pieces appended to an output in UTF-16, with the fact spans noted in the
// same units; turned into characters once the whole text is known.
struct Builder {
    struct Span {
        std::int32_t start;
        std::int32_t end;
        std::int64_t factIndex;
    };
    icu::UnicodeString output;
    std::vector<Span> spans;

    void appendFact(const icu::UnicodeString& fact, std::int64_t factIndex) {
        const std::int32_t start = output.length();
        output.append(fact);
        // An empty fact adds no text and so gets no span.
        if (output.length() > start) spans.push_back({start, output.length(), factIndex});
    }

    MemoryCard::Content finish() const {
        MemoryCard::Content content;
        output.toUTF8String(content.text);
        const auto all = boundaries(output);
        // A fact that fuses with its neighbour into one character still covers that character.
        auto floorIndex = [&](std::int32_t offset) {
            return static_cast<std::size_t>(std::upper_bound(all.begin(), all.end(), offset) - all.begin() - 1);
        };
        auto ceilIndex = [&](std::int32_t offset) {
            return static_cast<std::size_t>(std::lower_bound(all.begin(), all.end(), offset) - all.begin());
        };
        // With boundaries 0, 2, 3 and a span from 1 to 3, the start rounds down to character 0 and
        // the end is character 2, so the marker covers both characters.
        for (const auto& span : spans) {
            const auto start = floorIndex(span.start);
            const auto end = ceilIndex(span.end);
            if (end > start) content.markers.push_back({start, end, span.factIndex});
        }
        return content;
    }
};

std::optional<std::int64_t> factNumber(const icu::UnicodeString& digits) {
    std::string ascii;
    digits.toUTF8String(ascii);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // A number too large for 64 bits gives none, and parse then leaves that tag in the text as
    // written.
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

// `content` cut to the card's bounds: at most so many characters and facts.
MemoryCard::Content bounded(MemoryCard::Content content, bool trimmed) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(content.text);
    const auto all = boundaries(text);
    if (all.size() - 1 > MemoryCard::maximumTextLength) {
        trimmed = true;
        // The boundary at the maximum index is where the first dropped character begins, so the
        // cut never splits a character.
        icu::UnicodeString kept(text, 0, all[MemoryCard::maximumTextLength]);
        content.text.clear();
        kept.toUTF8String(content.text);
        // Markers that start in the removed part go; one that crosses the cut is shortened to end
        // at it.
        std::erase_if(content.markers, [](const auto& marker) { return marker.start >= MemoryCard::maximumTextLength; });
        for (auto& marker : content.markers) marker.end = std::min(marker.end, MemoryCard::maximumTextLength);
    }
    if (content.markers.size() > MemoryCard::maximumFacts) {
        trimmed = true;
        // Only the markers past the limit go; the words they covered stay in the text.
        content.markers.resize(MemoryCard::maximumFacts);
    }
    if (trimmed) log().warning([] { return std::string("Onboarding card cut to its bounds"); });
    return content;
}

}  // namespace memory_card

MemoryCard::Content MemoryCard::compose(const std::vector<std::string>& facts) {
    memory_card::Builder builder;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        // The separator is added outside the fact spans: "tea" and "cats" become "tea, cats" with
        // markers 0 to 3 for fact 1 and 5 to 9 for fact 2.
        if (i > 0) builder.output.append(icu::UnicodeString(u", "));
        builder.appendFact(icu::UnicodeString::fromUTF8(facts[i]), static_cast<std::int64_t>(i + 1));
    }
    return builder.finish();
}

MemoryCard::Content MemoryCard::parse(std::string_view summary) {
    const auto unchanged = [&] { return Content{std::string(summary), {}}; };
    const icu::RegexPattern* pattern = memory_card::factPattern();
    if (!pattern) return unchanged();
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(icu::StringPiece(summary.data(), static_cast<std::int32_t>(summary.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return unchanged();
    // Both limits must be set before the first find, which is where the matching work happens.
    matcher->setTimeLimit(memory_card::matcherTimeLimit, status);
    matcher->setStackLimit(memory_card::matcherStackLimit, status);
    if (U_FAILURE(status)) return unchanged();

    // Character boundaries are found at the first match: text without tags needs none.
    std::vector<std::int32_t> all;
    memory_card::Builder builder;
    std::int32_t cursor = 0;
    while (matcher->find(status)) {
        const std::int32_t start = matcher->start(status);
        const std::int32_t end = matcher->end(status);
        const std::int32_t numberStart = matcher->start(1, status);
        const std::int32_t numberEnd = matcher->end(1, status);
        const std::int32_t factStart = matcher->start(2, status);
        const std::int32_t factEnd = matcher->end(2, status);
        if (U_FAILURE(status)) break;
        if (all.empty()) all = memory_card::boundaries(subject);
        // A combining accent right after a tag fuses with its closing bracket into one character,
        // so the tag cannot be removed without splitting that character; such a match is refused.
        const bool mapped = memory_card::isBoundary(all, start) && memory_card::isBoundary(all, end) &&
                            memory_card::isBoundary(all, numberStart) && memory_card::isBoundary(all, numberEnd) &&
                            memory_card::isBoundary(all, factStart) && memory_card::isBoundary(all, factEnd);
        const auto number = memory_card::factNumber(icu::UnicodeString(subject, numberStart, numberEnd - numberStart));
        // The cursor stays put, so the refused tag is copied verbatim with the next stretch of
        // plain text.
        if (!mapped || !number) continue;
        builder.output.append(subject, cursor, start - cursor);
        builder.appendFact(icu::UnicodeString(subject, factStart, factEnd - factStart), *number);
        cursor = end;
    }
    if (U_FAILURE(status)) {
        // A time or stack limit: hostile text is shown as it came.
        memory_card::log().warning([] { return std::string("Fact markup left unread: the matcher hit its limit"); });
        return unchanged();
    }
    // Adds what follows the last accepted tag; with none accepted the cursor is still 0 and the
    // whole text is copied without markers.
    builder.output.append(subject, cursor, subject.length() - cursor);
    return builder.finish();
}

std::optional<MemoryCard> MemoryCard::from(const socket::OnboardingCard& card) {
    const std::string_view summary = card.summary ? platform::trimmedWhitespace(*card.summary) : std::string_view();
    Content content;
    bool trimmed = false;
    if (!summary.empty()) {
        content = parse(summary);
    } else if (card.facts.size() > maximumFacts) {
        // Extra facts are dropped before composing, so their words disappear too. The flag tells
        // bounded about this cut, which it could not detect from the shortened content.
        trimmed = true;
        content = compose(std::vector<std::string>(card.facts.begin(), card.facts.begin() + maximumFacts));
    } else {
        content = compose(card.facts);
    }
    content = memory_card::bounded(std::move(content), trimmed);
    // Checked after parsing because a summary that is not blank can still hold nothing but tags
    // around blank facts; such a card yields none.
    if (platform::trimmedWhitespace(content.text).empty()) return std::nullopt;
    return MemoryCard{card.stepId, std::move(content.text), std::move(content.markers)};
}

}  // namespace lumora::ui
