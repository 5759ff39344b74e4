#pragma once

// Anti-aliasing after the frame is drawn: the software rasteriser pays for
// multisampling on every pixel of the frame (three times the cost of the
// whole figure), while the stair steps are only along the figure's edges. So
// the frame is drawn at one sample and then, only where a pixel differs from
// a neighbour in coverage or clearly in colour, it is averaged with its four
// neighbours. Averaging premultiplied pixels gives the edge its partial alpha
// too.

class QImage;
class QRect;

namespace lumora::scenerunner::render {

// `frame` is premultiplied ARGB32.
void smoothEdges(QImage& frame);
// The same, only inside `area`: where the frame is one colour outside it
// (the figure's bounds grown by a pixel), the result is the whole frame's.
void smoothEdges(QImage& frame, const QRect& area);

}  // namespace lumora::scenerunner::render
