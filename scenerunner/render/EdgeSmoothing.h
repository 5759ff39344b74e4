#pragma once

// Anti-aliasing after the frame is drawn: the software rasteriser pays for
// multisampling on every pixel of the frame (three times the cost of the
// whole figure), while the stair steps are only along the figure's edges. So
// the frame is drawn at one sample and then, only where a pixel differs from
// a neighbour in coverage or clearly in colour, it is averaged with its four
// neighbours. Averaging premultiplied pixels gives the edge its partial alpha
// too.

class QImage;

namespace lumora::scenerunner::render {

// `frame` is premultiplied ARGB32.
void smoothEdges(QImage& frame);

}  // namespace lumora::scenerunner::render
