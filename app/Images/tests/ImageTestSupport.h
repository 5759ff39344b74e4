#pragma once

#include <optional>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <string>

#include "Foundation/SharedBytes.h"
#include "Images/ConversionFormat.h"
#include "Images/ImageSize.h"

namespace lumora::images::testing {

// A picture with detail in it (gradients), so JPEG quality makes a difference.
inline QImage makeImage(int width, int height, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgba((x * 7 + y * 3) & 0xff, (x * x + y) & 0xff, (y * 5) & 0xff, 0xff));
        }
    }
    return image;
}

struct Decoded {
    std::string format;  // "jpeg", "png" or empty when unreadable
    QImage image;
};

inline Decoded decode(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Decoded result{reader.format().toStdString(), {}};
    result.image = reader.read();
    return result;
}

inline Decoded decode(const platform::SharedBytes& bytes) {
    return decode(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

// One row of a downscaling table: the source size, the limit and format, and the expected size.
struct SizeCase {
    const char* name;
    int width;
    int height;
    std::optional<ImageSize> maxSize;
    ConversionFormat format;
    int expectedWidth;
    int expectedHeight;
};

}  // namespace lumora::images::testing
