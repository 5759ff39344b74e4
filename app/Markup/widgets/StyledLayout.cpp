/*
 * Turns parsed runs into the characters, formats, mark ranges and link ranges that a QTextLayout
 * and the mark drawing need, and reads a finished layout back as positioned pieces. Each range is
 * counted in UTF-16 units of the joined text, the same units Qt uses for its lines and cursors.
 * styledText builds the ranges in ascending order without overlap, and the lookups, the cutting
 * and the view rely on that order.
 */
#include "Markup/widgets/StyledLayout.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextLine>

#include "Markup/widgets/ThemeConversion.h"

namespace lumora::markup {
namespace {

using markupparser::AttributeContainer;
using markupparser::InlineIntent;
using markupparser::Rules;

QTextCharFormat formatOf(const AttributeContainer& attributes, const QFont& baseFont) {
    QFont font = attributes.font() ? toQFont(*attributes.font(), baseFont) : baseFont;
    if (attributes.has(InlineIntent::code)) {
        // The fixed font replaces the run's font and takes over just its size and weight. The
        // traits below must be set after this, or code inside emphasis or a link would lose them.
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() : std::max(1, qRound(font.pointSizeF())));
        fixed.setWeight(font.weight());
        font = fixed;
    }
    if (attributes.has(InlineIntent::emphasis)) font.setItalic(true);
    // Replaces the theme's weight instead of adding to it, so a font heavier than bold becomes
    // bold.
    if (attributes.has(InlineIntent::strong)) font.setWeight(QFont::Bold);
    if (attributes.has(InlineIntent::strikethrough)) font.setStrikeOut(true);
    if (attributes.link()) font.setUnderline(true);
    QTextCharFormat format;
    format.setFont(font);
    // Without a colour the format sets no foreground, and the text is drawn with the painter's
    // pen.
    if (attributes.foregroundColor()) format.setForeground(toQColor(*attributes.foregroundColor()));
    return format;
}

// A missing attribute becomes the default value, which styledText treats as no mark.
template <class Key>
typename Key::Value valueOf(const AttributeContainer& attributes) {
    return attributes.value<Key>().value_or(typename Key::Value{});
}

MarkValues marksOf(const AttributeContainer& attributes) {
    return MarkValues{valueOf<Rules::Background::Attribute>(attributes),
                      valueOf<Rules::Selection::Attribute>(attributes),
                      valueOf<Rules::Underline::Attribute>(attributes),
                      valueOf<Rules::Marker::Attribute>(attributes)};
}

}  // namespace

const MarkValues* StyledText::marksAt(int position) const noexcept {
    // Finds the first range starting after the position, so the one before it is the only
    // candidate. With ranges 0 to 4 and 10 to 15, position 12 falls in the second, while 6 is past
    // the end of the first and gives null.
    const auto after = std::upper_bound(marks.begin(), marks.end(), position,
                                        [](int value, const MarkRange& range) { return value < range.start; });
    if (after == marks.begin()) return nullptr;
    const MarkRange& range = *std::prev(after);
    return position < range.start + range.length ? &range.marks : nullptr;
}

const std::string* StyledText::linkAt(int position) const noexcept {
    for (const LinkRange& range : links) {
        if (position >= range.start && position < range.start + range.length) return &range.url;
    }
    return nullptr;
}

namespace {

// Ranges cut to the first `length` characters; empty ones dropped.
template <class Range>
void cutRanges(std::vector<Range>& ranges, int length) {
    // Ranges starting at or after the cut go first, so the lengths below stay positive. Cut at 10,
    // a range at 8 of length 5 keeps 2, and one at 10 is dropped.
    std::erase_if(ranges, [length](const Range& range) { return range.start >= length; });
    for (Range& range : ranges) range.length = std::min(range.length, length - range.start);
}

}  // namespace

StyledText StyledText::truncated(int length, const QString& suffix) const {
    length = std::clamp(length, 0, static_cast<int>(text.size()));
    // Never split a surrogate pair.
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) --length;
    StyledText cut;
    cut.text = text.left(length) + suffix;
    cut.marks = marks;
    cut.links = links;
    cutRanges(cut.marks, length);
    cutRanges(cut.links, length);
    for (const auto& range : formats) {
        // Formats are ascending, so nothing after this one can begin before the cut.
        if (range.start >= length) break;
        cut.formats.append(QTextLayout::FormatRange{range.start, std::min(range.length, length - range.start), range.format});
    }
    // The suffix reads as part of the last run kept, but carries no mark or link.
    if (!cut.formats.isEmpty() && cut.formats.back().start + cut.formats.back().length == length) {
        // Formats 0 to 6 and 6 to 11 cut at 8 end as 0 to 6 and 6 to 8, and a one-character suffix
        // stretches the last to 9. When nothing is kept there is no format to stretch, and the
        // suffix takes the layout's font.
        cut.formats.back().length += static_cast<int>(suffix.size());
    }
    return cut;
}

StyledText rules::styledText(const markupparser::AttributedText& text, const QFont& baseFont) {
    StyledText styled;
    styled.formats.reserve(static_cast<qsizetype>(text.runs().size()));
    for (const auto& run : text.runs()) {
        // Each run is decoded by itself, so a character must not be split between two. Lengths are
        // taken after decoding: "é🙂" is 6 bytes but 3 units.
        const QString characters = QString::fromUtf8(text.text(run));
        const int start = static_cast<int>(styled.text.size());
        const int length = static_cast<int>(characters.size());
        styled.text += characters;
        // An empty run would add a range covering nothing, with the same start as the one after
        // it.
        if (length == 0) continue;
        styled.formats.append(QTextLayout::FormatRange{start, length, formatOf(run.attributes, baseFont)});
        MarkValues marks = marksOf(run.attributes);
        if (marks != MarkValues{}) styled.marks.push_back(StyledText::MarkRange{start, length, std::move(marks)});
        if (run.attributes.link()) styled.links.push_back(StyledText::LinkRange{start, length, *run.attributes.link()});
    }
    return styled;
}

std::size_t QtTextLayoutView::lineCount() const {
    return static_cast<std::size_t>(std::max(0, layout_.lineCount()));
}

std::vector<TextLayoutRun> QtTextLayoutView::runs(std::size_t index) const {
    const QTextLine line = layout_.lineAt(static_cast<int>(index));
    // An index past the last line gives an invalid line and so no runs.
    if (!line.isValid()) return {};
    const int lineStart = line.textStart();
    const int lineEnd = lineStart + line.textLength();
    // Every place a run may end inside the line.
    std::vector<int> cuts{lineStart, lineEnd};
    for (const auto& range : text_.formats) {
        for (const int edge : {range.start, range.start + range.length}) {
            // The line's own ends are already in the list. For a line from 10 to 20, a format from
            // 5 to 14 and a mark from 12 to 20, the cuts are 10, 12, 14 and 20, which makes three
            // runs.
            if (edge > lineStart && edge < lineEnd) cuts.push_back(edge);
        }
    }
    for (const auto& range : text_.marks) {
        for (const int edge : {range.start, range.start + range.length}) {
            if (edge > lineStart && edge < lineEnd) cuts.push_back(edge);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    // Formats and marks often share an edge, and a doubled cut would make a run without width. An
    // empty line is left with one cut and yields nothing.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const QPointF position = layout_.position();
    const double baseline = position.y() + line.y() + line.ascent();
    std::vector<TextLayoutRun> runs;
    for (std::size_t cut = 0; cut + 1 < cuts.size(); ++cut) {
        const int start = cuts[cut];
        const int end = cuts[cut + 1];
        const double from = line.cursorToX(start);
        const double to = line.cursorToX(end);
        QFont font = layout_.font();
        // No format edge lies inside a piece, so its first character decides the font for all of
        // it.
        for (const auto& range : text_.formats) {
            if (start >= range.start && start < range.start + range.length) {
                font = range.format.font();
                break;
            }
        }
        const QFontMetricsF metrics(font);
        const MarkValues* marks = text_.marksAt(start);
        // In right-to-left text the end lies left of the start: from 80 to 30 gives a run at 30
        // that is 50 wide.
        runs.push_back(TextLayoutRun{QPointF(position.x() + std::min(from, to), baseline), std::abs(to - from),
                                     metrics.ascent(), metrics.descent(), marks ? *marks : MarkValues{}});
    }
    return runs;
}

}  // namespace lumora::markup
