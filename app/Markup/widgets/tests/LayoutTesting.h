#pragma once

// Shared by the view tests: laying out styled text in the pinned test font,
// and the diary's draw-in setting.

#include <chrono>

#include <QFont>
#include <QTextLayout>

#include "Markup/AnimationPlayer.h"
#include "Markup/ThemePresentation.h"
#include "Markup/widgets/StyledLayout.h"
#include "MarkupStyles/Theme.h"

namespace lumora::markup::testing {

inline const Animation kDiary = Animation::easeInOut(std::chrono::milliseconds(400), std::chrono::milliseconds(200));

// The built-in theme plus a background entry, so that all four marks can be drawn.
inline const markupstyles::Theme& markedThemeSource() {
    static const markupstyles::Theme theme = [] {
        markupstyles::Theme::Definition definition = markupstyles::Theme::builtInDefinition();
        definition.background.emplace("background-paper", markupstyles::Theme::Color{0.3, 0.55, 1, 0.45});
        return markupstyles::Theme(definition);
    }();
    return theme;
}
inline const ThemePresentation& markedTheme() {
    static const ThemePresentation theme(markedThemeSource());
    return theme;
}

// A text with one of each mark.
inline const char* const kFourMarks =
    "We <span class=\"background-paper\">met</span> at the <span class=\"mark-marker\">old bridge</span> and "
    "<span class=\"mark-underline\">talked</span> until <span class=\"mark-selection\">dawn</span> came over the "
    "hills.";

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
