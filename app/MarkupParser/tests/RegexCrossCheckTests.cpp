// The hand-written scanners against ICU's backtracking regular expressions
// with the patterns they stand for, on generated ASCII texts (where
// graphemes and code points agree).
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "MarkupParser/MarkdownNormalizer.h"
#include "MarkupParser/TagProcessor.h"
#include "MarkupParser/TagScanner.h"

namespace lumora::markupparser {
namespace {

// The back-references demand the same runs mirrored at the end. In "~~*a*~" the two-tilde try at 0
// lacks a second closing tilde and the one-tilde try meets a tilde instead of an asterisk, so the
// match starts at 1 and ends at 6.
constexpr const char* kInvertedStrike = R"re((~{1,2})(\*{1,3})([^<>*]+)\2\1)re";
// Groups: closing slash, name, attribute text, self-closing slash. An unquoted value may hold "/",
// so in "<a href=x/>" the slash goes to the value and group 4 stays absent.
constexpr const char* kHTMLTag =
    R"re(<(?:(/)?([A-Za-z][A-Za-z0-9-]*)((?:[ \t\v\f\r\n]+[a-zA-Z_:][a-zA-Z0-9:._-]*(?:[ \t\v\f\r\n]*=[ \t\v\f\r\n]*(?:"[^"]*"|'[^']*'|[^ \t\v\f\r\n"'=<>`]+))?)*)[ \t\v\f\r\n]*(/)?>))re";
// One group per quoting style, so at most one of the three takes part in a match. Nothing anchors
// the word, so it is also found inside "data-class=x".
constexpr const char* kClassAttribute =
    R"re(class[ \t\v\f\r\n]*=[ \t\v\f\r\n]*(?:"([^"]*)"|'([^']*)'|([^ \t\v\f\r\n"'=<>`]+)))re";

class Regex {
public:
    // compile hands over ownership of the pattern. The status must start as U_ZERO_ERROR, because
    // ICU calls do nothing when handed a failure code. Flags of 0 keep matching case-sensitive.
    explicit Regex(const char* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    }

    // Every match, left to right, as the captured groups (group 0 first);
    // an unmatched group is absent.
    std::vector<std::vector<std::optional<std::pair<int, int>>>> findAll(const std::string& text) const {
        UErrorCode status = U_ZERO_ERROR;
        // The matcher refers to this string instead of copying it, so it has to be a named local
        // that outlives the matcher.
        const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
        std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(subject, status));
        std::vector<std::vector<std::optional<std::pair<int, int>>>> found;
        while (matcher->find(status) && U_SUCCESS(status)) {
            std::vector<std::optional<std::pair<int, int>>> groups;
            for (int g = 0; g <= matcher->groupCount(); ++g) {
                const int start = matcher->start(g, status);
                // ICU reports -1 for a group that took no part. An empty group is different:
                // class="" gives group 1 as {7, 7} and leaves groups 2 and 3 absent.
                if (start < 0) {
                    groups.push_back(std::nullopt);
                } else {
                    groups.push_back(std::pair{start, matcher->end(g, status)});
                }
            }
            found.push_back(std::move(groups));
        }
        return found;
    }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

// The limit counts pieces, not characters, and zero pieces are allowed. A piece listed twice is
// drawn twice as often. The list must not be empty, or size() - 1 wraps around.
std::string randomText(std::mt19937& random, const std::vector<std::string>& pieces, std::size_t most) {
    std::uniform_int_distribution<std::size_t> length(0, most);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
    return text;
}

TEST(RegexCrossCheckTest, NormalizerMatchesThePattern) {
    const Regex regex(kInvertedStrike);
    std::mt19937 random(7);
    // No piece here or in the tests below holds \r: CR LF is a single grapheme, which would shift
    // grapheme positions against ICU's offsets.
    const std::vector<std::string> pieces{"~", "~", "*", "*", "*", "a", "b", " ", "\n", "<", ">", "\\", "`", "~~**"};
    for (int round = 0; round < 4000; ++round) {
        const std::string text = randomText(random, pieces, 24);
        std::vector<MarkdownNormalizer::Match> expected;
        // None of the three groups is optional in the pattern, so they can be dereferenced without
        // a check.
        for (const auto& groups : regex.findAll(text)) {
            const auto tildes = static_cast<std::size_t>(groups[1]->second - groups[1]->first);
            const auto asterisks = static_cast<std::size_t>(groups[2]->second - groups[2]->first);
            expected.push_back({static_cast<std::size_t>(groups[0]->first), tildes, asterisks,
                                {static_cast<std::size_t>(groups[3]->first), static_cast<std::size_t>(groups[3]->second)}});
        }
        ASSERT_EQ(MarkdownNormalizer::matches(GraphemeText(text)), expected) << text;
    }
}

TEST(RegexCrossCheckTest, TagScannerMatchesThePattern) {
    const Regex regex(kHTMLTag);
    std::mt19937 random(11);
    const std::vector<std::string> pieces{"<", "<", ">", ">", "/", "a", "span", "B", "1", "-", "=", "\"", "'", " ",
                                          "\t", "\n", "\x0B", ":", "_", ".", "`", "x=y", " c='d'", " e=\"f\""};
    for (int round = 0; round < 6000; ++round) {
        const std::string text = randomText(random, pieces, 16);
        const GraphemeText graphemes(text);
        std::vector<TagScanner::Tag> scanned;
        // Walks as the regex search does: leftmost first, resuming at the end of a match, so tags
        // never overlap. It calls matchAt and not scan, since scan also skips code spans and
        // escaped tags, which the pattern knows nothing of.
        for (std::size_t p = 0; p < graphemes.size();) {
            if (auto tag = TagScanner::matchAt(graphemes, p)) {
                p = tag->range.end;
                scanned.push_back(std::move(*tag));
            } else {
                ++p;
            }
        }
        std::vector<TagScanner::Tag> expected;
        for (const auto& groups : regex.findAll(text)) {
            TagScanner::Tag tag;
            tag.range = {static_cast<std::size_t>(groups[0]->first), static_cast<std::size_t>(groups[0]->second)};
            tag.isClosing = groups[1].has_value();
            std::string name = text.substr(groups[2]->first, groups[2]->second - groups[2]->first);
            // Tag names are expected in lower case. The cast to unsigned char matters because
            // tolower is undefined for negative values other than EOF.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            tag.name = name;
            tag.attributes = text.substr(groups[3]->first, groups[3]->second - groups[3]->first);
            tag.isSelfClosing = groups[4].has_value();
            expected.push_back(std::move(tag));
        }
        ASSERT_EQ(scanned, expected) << text;
    }
}

TEST(RegexCrossCheckTest, ClassNamesMatchThePattern) {
    const Regex regex(kClassAttribute);
    std::mt19937 random(13);
    const std::vector<std::string> pieces{"class", "class", "=", "=", "\"", "'", " ", "\t", "\n", "a", "b-c",
                                          "<", ">", "`", "x", "data-"};
    for (int round = 0; round < 4000; ++round) {
        const std::string attributes = randomText(random, pieces, 12);
        TagScanner::Tag tag;
        tag.attributes = attributes;
        std::vector<std::string> expected;
        const auto matches = regex.findAll(attributes);
        // Only the first match counts, even if its value is empty; without a match no names are
        // expected.
        if (!matches.empty()) {
            std::string value;
            for (int g = 1; g <= 3; ++g) {
                if (const auto& group = matches.front()[g]) {
                    value = attributes.substr(group->first, group->second - group->first);
                    break;
                }
            }
            std::string piece;
            // The added space flushes the last name. For "a  b" the second space meets an empty
            // piece and adds nothing, which leaves a and b. Repeated names are kept.
            for (const char c : value + " ") {
                if (c == ' ' || c == '\t' || c == '\n') {
                    if (!piece.empty()) expected.push_back(piece);
                    piece.clear();
                } else {
                    piece += c;
                }
            }
        }
        ASSERT_EQ(TagProcessor::classNames(tag), expected) << attributes;
    }
}

}  // namespace
}  // namespace lumora::markupparser
