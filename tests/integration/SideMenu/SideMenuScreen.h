#pragma once

// Reading the side menu off the screen: where its panel, rows and pills lie
// on the root window (Qt's top-left desktop coordinates, which are the X
// root's), and what colours a root grab shows there.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdlib>
#include <optional>

namespace lumora::sidemenu::testing {

// Where `widget` lies on the root window now.
inline QRect onRoot(const QWidget& widget) { return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()); }

// Within `tolerance` of `colour` in each channel.
inline bool near(QRgb pixel, QRgb colour, int tolerance = 24) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

// The share of `image`'s pixels near `colour`.
inline double shareNear(const QImage& image, QRgb colour, int tolerance = 24) {
    if (image.isNull() || image.width() * image.height() == 0) return 0;
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) found += near(image.pixel(x, y), colour, tolerance) ? 1 : 0;
    return static_cast<double>(found) / (image.width() * image.height());
}

// The share of pixels that differ between two grabs of the same area.
inline double shareChanged(const QImage& before, const QImage& after) {
    if (before.size() != after.size() || before.isNull()) return 0;
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    return static_cast<double>(changed) / (before.width() * before.height());
}

// The centre of the pixels of exactly `colour` in `image`, in its own coordinates; none when there are none.
inline std::optional<QPoint> centreOf(const QImage& image, QRgb colour) {
    long long sumX = 0;
    long long sumY = 0;
    long long count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF)) continue;
            sumX += x;
            sumY += y;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return QPoint(static_cast<int>(sumX / count), static_cast<int>(sumY / count));
}

}  // namespace lumora::sidemenu::testing
