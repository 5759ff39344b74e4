#pragma once

// Reading what a view shows: its picture, the bounds of what it drew and the
// mean colour of a region (never exact pixels of artwork).

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QPixmap>
#include <QWidget>

namespace lumora::ui::testsupport {

// Saves a screenshot as `name` in the folder the environment variable
// `folderVariable` names (nothing without it), to be looked at.
inline void saveShotIn(const char* folderVariable, const QImage& shot, const QString& name) {
    if (const QByteArray dir = qgetenv(folderVariable); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/" + name);
    }
}
// The seasonal and composer views' screenshots ($SEASONAL_OUTPUT).
inline void saveShot(const QImage& shot, const QString& name) { saveShotIn("SEASONAL_OUTPUT", shot, name); }
// The diary views' screenshots ($DIARY_OUTPUT).
inline void saveDiaryShot(const QImage& shot, const QString& name) { saveShotIn("DIARY_OUTPUT", shot, name); }

// What the X server shows of a top-level window, as 32-bit RGB.
inline QImage grabWindow(QWidget& window) {
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// What the widget and its children draw, over transparency (no window background).
inline QImage grab(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The bounds of the pixels with any alpha.
inline QRect bounds(const QImage& image, int threshold = 0) {
    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > threshold) drawn |= QRect(x, y, 1, 1);
        }
    }
    return drawn;
}

inline QColor meanColor(const QImage& image, const QRect& region) {
    double r = 0, g = 0, b = 0, a = 0;
    int count = 0;
    const QRect clipped = region & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
            a += c.alphaF();
            ++count;
        }
    }
    if (count == 0) return {};
    QColor mean;
    mean.setRgbF(float(r / count), float(g / count), float(b / count), float(a / count));
    return mean;
}

}  // namespace lumora::ui::testsupport
