#pragma once

// Styled markup text as Qt lays it out: the plain characters with one
// QTextLayout format per run (theme font and colour; emphasis italic, strong
// bold, strikethrough struck, code in the fixed font, links underlined) and,
// beside them by character range, the four mark values. Characters never go
// through rich-text detection or HTML, so outside text shows literally.

#include <string>
#include <vector>

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include "Markup/widgets/MarkFragments.h"
#include "MarkupParser/AttributedText.h"

namespace lumora::markup {

struct StyledText {
    struct MarkRange {
        int start = 0;  // UTF-16 positions in `text`
        int length = 0;
        MarkValues marks;
    };

    struct LinkRange {
        int start = 0;  // UTF-16 positions in `text`
        int length = 0;
        std::string url;  // as written in the text, unchecked
    };

    QString text;
    QList<QTextLayout::FormatRange> formats;  // one per run, ascending
    std::vector<MarkRange> marks;             // the marked runs, ascending
    std::vector<LinkRange> links;             // the linked runs, ascending

    // The marks on the character at `position` (none outside every range).
    const MarkValues* marksAt(int position) const noexcept;
    // The link of the character at `position`, or null.
    const std::string* linkAt(int position) const noexcept;

    // The first `length` characters (cut back to a whole character), then
    // `suffix` in the format of the last one kept; ranges cut to match.
    StyledText truncated(int length, const QString& suffix) const;
};

namespace rules {
// Runs in order; fonts start from `baseFont`.
StyledText styledText(const markupparser::AttributedText& text, const QFont& baseFont);
}  // namespace rules

// A laid-out QTextLayout of a StyledText's characters, read for fragments.
// Runs are cut where a line, a format or a mark range ends; ascent and
// descent come from the run's font. Both must outlive the view.
class QtTextLayoutView final : public TextLayoutView {
public:
    QtTextLayoutView(const QTextLayout& layout, const StyledText& text) : layout_(layout), text_(text) {}
    std::size_t lineCount() const override;
    std::vector<TextLayoutRun> runs(std::size_t line) const override;

private:
    const QTextLayout& layout_;
    const StyledText& text_;
};

}  // namespace lumora::markup
