#pragma once

// The fixed designs of the hand-drawn marks, in design coordinates: closed
// outlines of a start point and cubic curves (end point, first control,
// second control) whose last end point is the start again. Drawn once as
// SVG in artwork/ and converted into tables by artwork/convert.py.

#include <span>

namespace lumora::markupeffects::artwork {

struct DesignPoint {
    double x = 0;
    double y = 0;
};

struct DesignCurve {
    DesignPoint end;
    DesignPoint control1;
    DesignPoint control2;
};

struct DesignOutline {
    DesignPoint start;
    std::span<const DesignCurve> curves;
};

// The lasso loop in its 80 × 34 box (text inside x 10…70, y 12…27): 91
// curves along the brush stroke's outer edge clockwise from the top middle,
// then back along its inner edge.
DesignOutline lassoOutline() noexcept;

// The double underline in its 114 × 17 box below the text: seven outlines,
// the lower line, the upper line, its two flecks, the lower line's three.
std::span<const DesignOutline> underlineOutlines() noexcept;

}  // namespace lumora::markupeffects::artwork
