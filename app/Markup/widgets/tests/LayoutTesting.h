#pragma once

// Shared by the view tests: laying out styled text in the pinned test font,
// and the diary's draw-in setting.

#include <chrono>

#include <QFont>
#include <QTextLayout>

#include "Markup/AnimationPlayer.h"
#include "Markup/widgets/StyledLayout.h"

namespace lumora::markup::testing {

inline const Animation kDiary = Animation::easeInOut(std::chrono::milliseconds(400), std::chrono::milliseconds(200));

inline QFont baseFont() {
    QFont font("DejaVu Sans");
    font.setPixelSize(16);
    return font;
}

// Lays the text out in lines of `width` pixels, one under the other.
inline void layOut(QTextLayout& layout, const StyledText& styled, double width) {
    layout.setText(styled.text);
    layout.setFont(baseFont());
    layout.setFormats(styled.formats);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

}  // namespace lumora::markup::testing
