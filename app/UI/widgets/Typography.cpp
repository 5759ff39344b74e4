/*
 * Finds out on first use whether the desktop has the display face, keeps the answer in a
 * process-wide record guarded by a mutex, and builds fonts from it, with the system font as the
 * fallback.
 */
#include "UI/widgets/Typography.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <memory>
#include <mutex>

namespace lumora::ui {
namespace typography {

bool desktopHasFace(const QString& family) {
    QFont probe(family);
    probe.setPixelSize(12);
    probe.setWeight(QFont::Bold);
    probe.setStretch(QFont::Expanded);
    // Qt substitutes another family when the requested one is missing, so the check reads what was
    // actually resolved.
    const QFontInfo info(probe);
    return info.family().compare(family, Qt::CaseInsensitive) == 0 && info.weight() >= QFont::Bold;
}

struct Record {
    std::mutex mutex;
    std::unique_ptr<FontFace> face;
    FontFace::Lookup lookup = desktopHasFace;
};
Record& record() {
    // Never deleted, so fonts can still be requested while static objects are destroyed.
    static Record* shared = new Record();
    return *shared;
}

}  // namespace typography

const FontFace& FontFace::shared() {
    auto& record = typography::record();
    std::lock_guard lock(record.mutex);
    // The lookup runs with the mutex held, so it must not call shared() or replaceLookup() itself.
    if (!record.face) record.face.reset(new FontFace(record.lookup(QString::fromLatin1(family))));
    return *record.face;
}

void FontFace::replaceLookup(Lookup lookup) {
    auto& record = typography::record();
    std::lock_guard lock(record.mutex);
    record.lookup = lookup ? std::move(lookup) : Lookup(typography::desktopHasFace);
    record.face.reset(new FontFace(record.lookup(QString::fromLatin1(family))));
}

QFont FontFace::font(qreal pixelSize) const {
    QFont font = available_ ? QFont(QString::fromLatin1(family)) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Pixel sizes must be above zero: 0.3 rounds to 0 and becomes 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(QFont::Bold);
    font.setStretch(QFont::Expanded);
    return font;
}

QFont displayFont(qreal pixelSize) { return FontFace::shared().font(pixelSize); }
QFont displayFontFixed(qreal pixelSize) { return FontFace::shared().font(pixelSize); }

}  // namespace lumora::ui
