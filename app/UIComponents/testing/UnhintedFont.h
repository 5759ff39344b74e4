#pragma once

// Text measured as a desktop without hinting measures it (fontconfig's
// hinting off, or a scaled screen): advances in fractions of a pixel, so a
// width rounded down falls short of the text. The kit's pinned test fonts
// are hinted, with whole-pixel advances.

#include <QFont>
#include <QWidget>

namespace lumora::uicomponents::testing {

inline QFont unhinted(QFont font) {
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The widget in its own font unhinted, at the size it asks for.
inline void measureUnhinted(QWidget& widget) {
    widget.setFont(unhinted(widget.font()));
    widget.resize(widget.sizeHint());
}

}  // namespace lumora::uicomponents::testing
