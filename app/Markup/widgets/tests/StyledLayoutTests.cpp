/*
 * Tests the path from parsed text to drawn marks without a widget. Attributed text becomes a
 * StyledText with formats and mark ranges, a QTextLayout breaks it into lines, and a view over
 * both yields one fragment per mark and line. The last test builds a DrawingFrame from such
 * fragments and checks the painted pixels. Expected positions are measured with the same base font
 * that the layout uses.
 */
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include "Markup/TextStyling.h"
#include "Markup/widgets/StyledLayout.h"
#include "Markup/widgets/tests/LayoutTesting.h"
#include "MarkupParser/Parser.h"

namespace lumora::markup {
namespace {

using markupparser::AttributeContainer;
using markupparser::AttributedText;
using markupparser::InlineIntent;
using markupparser::Reference;
using markupparser::Rules;
using testing::baseFont;
using testing::layOut;

// Puts two marks with the same reference id on one run, so each line that the run touches yields
// two fragments.
AttributeContainer marked(std::int64_t id) {
    AttributeContainer attributes;
    attributes.setValue<Rules::Marker::Attribute>(Rules::Marker::Attribute::Value{{Reference{id, "mark-marker"}}});
    attributes.setValue<Rules::Underline::Attribute>(
        Rules::Underline::Attribute::Value{{Reference{id, "mark-underline"}}});
    return attributes;
}

TEST(StyledLayoutTest, OutsideTextStaysLiteral) {
    const markupparser::Parser parser;
    for (const char* markup : {"<b>x</b><img src=\"a.png\">", "&lt;&amp;", "<a href=\"file:///etc\">x</a>",
                               "<html><script>alert(1)</script>", "**strong** and *em* `code`", "é😀 \u202e"}) {
        SCOPED_TRACE(markup);
        const AttributedText parsed = parser.parse(markup);
        const StyledText styled = rules::styledText(parsed, baseFont());
        // Both sides are compared as UTF-16, so the emoji and the invisible right-to-left override
        // must survive the conversion too.
        EXPECT_EQ(styled.text, QString::fromUtf8(parsed.characters()));
        QTextLayout layout;
        layOut(layout, styled, 400);
        EXPECT_EQ(layout.text(), styled.text);  // laid out as plain characters
    }
}

TEST(StyledLayoutTest, FormatsFollowTheRuns) {
    AttributedText text;
    // Builds a container with a single change applied, so that each run below differs from the
    // plain one in one respect.
    const auto with = [](auto change) {
        AttributeContainer attributes;
        change(attributes);
        return attributes;
    };
    text.append("plain ", {});
    text.append("em ", with([](AttributeContainer& a) { a.insert(InlineIntent::emphasis); }));
    text.append("strong ", with([](AttributeContainer& a) { a.insert(InlineIntent::strong); }));
    text.append("struck ", with([](AttributeContainer& a) { a.insert(InlineIntent::strikethrough); }));
    text.append("code ", with([](AttributeContainer& a) { a.insert(InlineIntent::code); }));
    text.append("link ", with([](AttributeContainer& a) { a.setLink("https://example.org"); }));
    text.append("themed", with([](AttributeContainer& a) {
                    a.setFont(markupstyles::Theme::Font{"DejaVu Serif", 20, markupstyles::Theme::Font::Weight::heavy});
                    a.setForegroundColor(markupstyles::Theme::Color{1, 0, 0, 1});
                }));
    const StyledText styled = rules::styledText(text, baseFont());
    // One format per appended run, in the same order, the plain run included; the indices below
    // rely on this.
    ASSERT_EQ(styled.formats.size(), 7);
    EXPECT_TRUE(styled.marks.empty());
    const auto font = [&](int index) { return styled.formats[index].format.font(); };
    EXPECT_EQ(styled.formats[0].start, 0);
    EXPECT_EQ(styled.formats[0].length, 6);
    EXPECT_EQ(font(0), baseFont());
    EXPECT_TRUE(font(1).italic());
    EXPECT_EQ(font(2).weight(), QFont::Bold);
    EXPECT_TRUE(font(3).strikeOut());
    // QFontInfo reports the font that was really matched, while QFont would just repeat the
    // request.
    EXPECT_TRUE(QFontInfo(font(4)).fixedPitch());
    EXPECT_TRUE(font(5).underline());
    EXPECT_FALSE(font(0).underline() || font(0).italic() || font(0).strikeOut());
    // family() returns the name asked for, so this holds even where the font is not installed.
    EXPECT_EQ(font(6).family(), "DejaVu Serif");
    EXPECT_EQ(font(6).pixelSize(), 20);
    EXPECT_EQ(font(6).weight(), QFont::ExtraBold);
    EXPECT_EQ(styled.formats[6].format.foreground().color(), QColor(Qt::red));
}

TEST(StyledLayoutTest, MarkRangesCountUtf16) {
    AttributedText text;
    text.append("é😀 ", {});
    text.append("mark", marked(1));
    const StyledText styled = rules::styledText(text, baseFont());
    ASSERT_EQ(styled.marks.size(), 1U);
    // In UTF-16 the text before the mark takes 1 unit for "é", 2 for the emoji and 1 for the
    // space, so the mark starts at 4. Counting UTF-8 bytes would give 7, counting code points 3.
    EXPECT_EQ(styled.marks[0].start, 4);
    EXPECT_EQ(styled.marks[0].length, 4);
    EXPECT_EQ(styled.marksAt(3), nullptr);
    ASSERT_NE(styled.marksAt(4), nullptr);
    EXPECT_EQ(styled.marksAt(7)->marker.references.front().id, 1);
    // The range is half open: start 4 and length 4 cover the units 4 to 7, and 8 is already
    // outside.
    EXPECT_EQ(styled.marksAt(8), nullptr);

    QTextLayout layout;
    layOut(layout, styled, 400);
    // The map gives the mark with reference id 1 the variation 5, which must arrive in its
    // fragments.
    const auto fragments = rules::fragments(QtTextLayoutView(layout, styled), {{1, 5}});
    ASSERT_EQ(fragments.size(), 2U);
    const QFontMetricsF metrics(baseFont());
    EXPECT_NEAR(fragments[0].rect.width(), metrics.horizontalAdvance("mark"), 0.5);
    EXPECT_DOUBLE_EQ(fragments[0].rect.right(), layout.lineAt(0).cursorToX(8));
    EXPECT_EQ(fragments[0].variation, 5U);
}

TEST(StyledLayoutTest, MarkBrokenOverTwoLines) {
    AttributedText text;
    text.append("some ", {});
    text.append("alpha beta", marked(3));
    const StyledText styled = rules::styledText(text, baseFont());
    const QFontMetricsF metrics(baseFont());
    QTextLayout layout;
    // Wide enough for "some alpha " with 2 pixels to spare, but not for "beta", so the line breaks
    // inside the mark.
    layOut(layout, styled, metrics.horizontalAdvance("some alpha ") + 2);
    ASSERT_EQ(layout.lineCount(), 2);

    const QtTextLayoutView view(layout, styled);
    const auto fragments = rules::fragments(view, {});
    ASSERT_EQ(fragments.size(), 4U);
    // Fragments come line by line, and within a line the underline comes before the marker.
    const char* rules[] = {"Underline", "Marker", "Underline", "Marker"};
    const std::int64_t lines[] = {0, 0, 1, 1};
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(fragments[index].rule, rules[index]) << index;
        EXPECT_EQ(fragments[index].line, lines[index]) << index;
        EXPECT_EQ(fragments[index].reference.id, 3) << index;
        EXPECT_NEAR(fragments[index].rect.height(), metrics.ascent() + metrics.descent(), 1e-9) << index;
    }
    EXPECT_NEAR(fragments[0].rect.left(), metrics.horizontalAdvance("some "), 0.5);
    EXPECT_EQ(fragments[2].rect.left(), 0);
    // Line top plus line ascent is the baseline; going up by the font's ascent gives the top of
    // the text's own box, which need not be the top of the line.
    EXPECT_NEAR(fragments[2].rect.top(), layout.lineAt(1).y() + layout.lineAt(1).ascent() - metrics.ascent(), 1e-9);
    // The view cuts runs at line ends: line 0 holds the plain run and "alpha ".
    EXPECT_EQ(view.runs(0).size(), 2U);
    // A line number past the end gives an empty list.
    EXPECT_TRUE(view.runs(5).empty());
}

// Text with all four marks, drawn as the renderer will: backgrounds, text,
// marks. The marks' ink stays around their fragments. LUMORA_MARKED_TEXT_PNG
// names a file to save the picture (mid draw-in, complete, text alone) to.
TEST(StyledLayoutTest, MarksAreDrawnAroundTheirText) {
    markupstyles::Theme::Definition definition = markupstyles::Theme::builtInDefinition();
    // emplace adds the entry but would not replace an existing one of that name. The colour is
    // translucent, so the paper shows through.
    definition.background.emplace("background-paper", markupstyles::Theme::Color{0.3, 0.55, 1, 0.45});
    const ThemePresentation theme{markupstyles::Theme(definition)};
    const TextStyling styling = TextStyling::make(
        markupparser::Parser().parse("We <span class=\"background-paper\">met</span> at the <span "
                                     "class=\"mark-marker\">old bridge</span> and <span "
                                     "class=\"mark-underline\">talked</span> until <span "
                                     "class=\"mark-selection\">dawn</span> came over the hills."),
        theme);
    const StyledText styled = rules::styledText(styling.text, baseFont());
    QTextLayout layout;
    layOut(layout, styled, 300);
    // Set before the fragments are made: their rectangles are used below as picture coordinates
    // without adding the 20 again.
    layout.setPosition(QPointF(20, 20));
    const auto fragments = rules::fragments(QtTextLayoutView(layout, styled), styling.variations);
    const DrawingFrame frame(fragments, theme, Animation::easeInOut(std::chrono::milliseconds(400),
                                                                    std::chrono::milliseconds(200)));
    ASSERT_EQ(frame.items().size(), 4U);

    // The width is the 300 of the text plus 20 on both sides; the height holds three copies, 120
    // apart.
    QImage image(340, 360, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 36, 48));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shift 0 draws the marks at half their duration, 120 draws them complete, and 240 draws the
    // text alone for comparison.
    for (const double shift : {0.0, 120.0, 240.0}) {
        const bool complete = shift > 0;
        const bool marked = shift < 240;
        painter.save();
        painter.translate(0, shift);
        if (marked) frame.draw(Drawing::Layer::background, painter, complete, frame.duration() / 2);
        painter.setPen(Qt::white);
        // The layout carries its own position, so the extra offset is zero. Drawing the text
        // between the two layers puts it over the backgrounds and under the other marks.
        layout.draw(&painter, QPointF());
        if (marked) frame.draw(Drawing::Layer::foreground, painter, complete, frame.duration() / 2);
        painter.restore();
    }
    // Painting must have ended before the picture is saved and its pixels are read.
    painter.end();
    if (const char* file = std::getenv("LUMORA_MARKED_TEXT_PNG")) image.save(file);

    // Below the text (its lines plus the underline's depth) nothing is drawn.
    const int textBottom = static_cast<int>(20 + layout.boundingRect().height() + 14);
    // Scans the top copy, which ends where the second begins at 120.
    for (int y = textBottom; y < 120; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixel(x, y), QColor(40, 36, 48).rgb()) << x << "," << y;
        }
    }
    // Each mark inks around its fragment: the complete picture differs from the text alone.
    for (const DrawingFragment& fragment : fragments) {
        // Moves the fragment to the complete copy; the same place in the text-only copy is another
        // 120 down. A fragment with its top at 30 is compared from row 30 + 120 - 10 = 140 against
        // row 260.
        const QRect around = fragment.rect.translated(0, 120).adjusted(-10, -10, 10, 12).toAlignedRect();
        int differing = 0;
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                differing += image.pixel(x, y) != image.pixel(x, y + 120) ? 1 : 0;
            }
        }
        EXPECT_GT(differing, 20) << fragment.rule;
    }
}

}  // namespace
}  // namespace lumora::markup
