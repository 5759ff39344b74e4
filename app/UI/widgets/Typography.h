#pragma once

// The display typeface: Switzera ADF Ext, bold (fonts-adf-switzera's
// SwitzeraADF-BoldExt), asked for by family at 12 px once; when the desktop
// lacks it, the system font, bold, expanded. Sizes are pixels.

#include <QFont>
#include <QString>

#include <functional>

namespace lumora::ui {

class FontFace {
public:
    // Whether the desktop can supply `family` in its bold extended face.
    using Lookup = std::function<bool(const QString& family)>;
    static constexpr const char* family = "Switzera ADF Ext";

    static const FontFace& shared();
    // Tests make the face absent (or present); the record is made again.
    static void replaceLookup(Lookup lookup);

    bool isAvailable() const noexcept { return available_; }
    QFont font(qreal pixelSize) const;

private:
    explicit FontFace(bool available) : available_(available) {}
    bool available_;
};

// The display face at a size that follows the text style (there is no
// system-wide text size on the desktop, so both are the same size).
QFont displayFont(qreal pixelSize);
QFont displayFontFixed(qreal pixelSize);

}  // namespace lumora::ui
