#pragma once

// How the effects fill their paths: the colour as a solid fill, non-zero
// winding, antialiased, one path after the other, with any clip confined to
// a save/restore pair so nothing leaks to the caller's painter.

#include <vector>

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace lumora::markupeffects {

// The path with the fill rule every effect draws with.
QPainterPath windingPath(QPainterPath path);

void fillPaths(QPainter& painter, const std::vector<QPainterPath>& paths, const QColor& color);
void fillPathsClipped(QPainter& painter, const std::vector<QPainterPath>& paths, const QColor& color,
                      const QPainterPath& clip);

// A left-to-right reveal of `bounds` at fraction u: nothing at or below 0,
// the left u·width of it between, everything unclipped from 1 on.
void revealLeftToRight(QPainter& painter, const std::vector<QPainterPath>& paths, const QColor& color,
                       const QRectF& bounds, double u);

// Union of the paths' bounding rectangles (null when there is none).
QRectF boundsOf(const std::vector<QPainterPath>& paths);

}  // namespace lumora::markupeffects
