/*
 * Paints a text layout between its background marks and its foreground marks, building a new frame
 * of marks only when the accepted one no longer fits.
 */
#include "Markup/widgets/ComposableTextRenderer.h"

#include <QPainter>
#include <QTextLayout>

#include "Markup/widgets/MarkFragments.h"

namespace lumora::markup {

SharedDrawingFrame ComposableTextRenderer::draw(const QTextLayout& layout, const StyledText& text,
                                                QPainter& painter) const {
    auto fragments = rules::fragments(QtTextLayoutView(layout, text), variations);
    SharedDrawingFrame frame = accepted;
    if (!frame || !frame->matches(fragments, theme, animation)) {
        // Moving the fragments is fine here because matches() has already read them.
        frame = std::make_shared<const DrawingFrame>(std::move(fragments), theme, animation);
        if (continuation) continuation->yield(frame);  // the surface keeps only the newest
    }
    // A new frame is drawn right away, without waiting for the surface to accept it.
    frame->draw(Drawing::Layer::background, painter, drawsFully, elapsed);
    layout.draw(&painter, QPointF());
    frame->draw(Drawing::Layer::foreground, painter, drawsFully, elapsed);
    return frame;
}

}  // namespace lumora::markup
