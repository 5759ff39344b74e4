/*
 * Starts from the desktop's general font and overrides its size, weight or letter spacing.
 */
#include "UIComponents/widgets/SystemFont.h"

#include <QFontDatabase>

namespace lumora::uicomponents {

QFont systemFont(qreal pixelSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Qt needs a positive whole size: 12.6 becomes 13 and 0.3 becomes 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QFont tracked(QFont font, qreal tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

}  // namespace lumora::uicomponents
