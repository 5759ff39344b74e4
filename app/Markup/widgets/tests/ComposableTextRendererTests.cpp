/*
 * Draws marked text through the renderer into an off-screen image and checks both the pixels and
 * the frames that come out. Page parses and lays out its markup on construction, then hands out
 * renderers carrying its theme and variations. The tests change a field of such a renderer and
 * draw the same page again, so a difference in the result comes from that field.
 */
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include "Markup/TextStyling.h"
#include "Markup/widgets/ComposableTextRenderer.h"
#include "Markup/widgets/tests/LayoutTesting.h"
#include "MarkupParser/Parser.h"

namespace lumora::markup {
namespace {

using namespace std::chrono_literals;

const QColor kPaper(40, 36, 48);

struct Page {
    ThemePresentation theme;
    TextStyling styling;
    StyledText styled;
    QTextLayout layout;

    explicit Page(const char* markup) {
        markupstyles::Theme::Definition definition = markupstyles::Theme::builtInDefinition();
        definition.background.emplace("background-paper", markupstyles::Theme::Color{0.3, 0.55, 1, 0.45});
        theme = ThemePresentation(markupstyles::Theme(definition));
        styling = TextStyling::make(markupparser::Parser().parse(markup), theme);
        styled = rules::styledText(styling.text, testing::baseFont());
        testing::layOut(layout, styled, 300);
    }

    ComposableTextRenderer renderer(Animation animation) const {
        ComposableTextRenderer renderer;
        renderer.theme = theme;
        renderer.variations = styling.variations;
        renderer.animation = animation;
        return renderer;
    }

    QImage draw(const ComposableTextRenderer& renderer, SharedDrawingFrame* drawn = nullptr) const {
        QImage image(320, 80, QImage::Format_ARGB32_Premultiplied);
        // Ground and pen are the same for each picture, so two draws can be compared pixel by
        // pixel.
        image.fill(kPaper);
        QPainter painter(&image);
        painter.setPen(Qt::white);
        SharedDrawingFrame frame = renderer.draw(layout, styled, painter);
        if (drawn) *drawn = std::move(frame);
        return image;
    }
};

const char* const kMarked =
    "We <span class=\"background-paper\">met</span> at the <span class=\"mark-marker\">old bridge</span> and "
    "<span class=\"mark-underline\">talked</span>";
using testing::kDiary;

TEST(ComposableTextRendererTest, SendsOnlyFramesTheSurfaceHasNotAccepted) {
    const Page page(kMarked);
    auto [stream, continuation] = concurrencykit::makeStream<SharedDrawingFrame>();
    ComposableTextRenderer renderer = page.renderer(kDiary);

    // Before the surface's task has started frames go nowhere.
    SharedDrawingFrame first;
    page.draw(renderer, &first);
    ASSERT_TRUE(first);
    // One item for each of the three spans in kMarked.
    EXPECT_EQ(first->items().size(), 3U);

    renderer.continuation = continuation;
    // With this frame accepted, an unchanged draw hands it back and buffers nothing.
    renderer.accepted = first;
    SharedDrawingFrame again;
    page.draw(renderer, &again);
    EXPECT_EQ(again, first);
    EXPECT_EQ(continuation.bufferedCount(), 0U);

    // Another animation, theme or layout: a new frame, sent once per draw.
    ComposableTextRenderer changed = renderer;
    changed.animation = Animation::disabled();
    page.draw(changed);
    page.draw(changed);
    // Nothing here takes frames from the stream and updates `accepted`, so the second draw still
    // finds the old frame there and sends again.
    EXPECT_EQ(continuation.bufferedCount(), 2U);
    changed = renderer;
    // An empty theme has no colour for the marks, so the frame has no items, but it differs from
    // the accepted one and is sent all the same.
    changed.theme = ThemePresentation{};
    SharedDrawingFrame bare;
    page.draw(changed, &bare);
    EXPECT_TRUE(bare->items().empty());
    EXPECT_EQ(continuation.bufferedCount(), 3U);
}

TEST(ComposableTextRendererTest, DrawsMarksAtTheirProgress) {
    const Page page(kMarked);
    ComposableTextRenderer renderer = page.renderer(kDiary);
    // The same words without spans, so a pixel that differs comes from a mark.
    const Page plain("We met at the old bridge and talked");
    const QImage text = plain.draw(plain.renderer(kDiary));

    const QImage start = page.draw(renderer);
    renderer.drawsFully = true;
    const QImage complete = page.draw(renderer);
    renderer.drawsFully = false;
    // A minute is far past the end of the draw-in, where the picture must equal the one from
    // drawsFully.
    renderer.elapsed = 60;
    EXPECT_EQ(page.draw(renderer), complete);
    EXPECT_NE(start, complete);

    // At 0 only the background box shows: outside it the text alone.
    SharedDrawingFrame frame;
    page.draw(renderer, &frame);
    // The background span comes first in the text, so its fragment is at the front. The 4 pixels
    // on each side leave room for paint just outside the run's rectangle.
    const QRectF box = frame->fragments().front().rect.adjusted(-4, -4, 4, 4);
    ASSERT_EQ(frame->fragments().front().rule, "Background");
    int inBox = 0;
    for (int y = 0; y < text.height(); ++y) {
        for (int x = 0; x < text.width(); ++x) {
            if (box.contains(QPointF(x + 0.5, y + 0.5))) {
                inBox += start.pixel(x, y) != text.pixel(x, y) ? 1 : 0;
            } else {
                ASSERT_EQ(start.pixel(x, y), text.pixel(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_GT(inBox, 0);
}

TEST(ComposableTextRendererTest, PlainTextDrawsAsTheLayoutDoes) {
    const Page page("Nothing marked here, only **words**.");
    QImage expected(320, 80, QImage::Format_ARGB32_Premultiplied);
    expected.fill(kPaper);
    {
        // The inner scope ends the painter before the image is compared.
        QPainter painter(&expected);
        painter.setPen(Qt::white);
        page.layout.draw(&painter, QPointF());
    }
    EXPECT_EQ(page.draw(page.renderer(kDiary)), expected);
}

}  // namespace
}  // namespace lumora::markup
