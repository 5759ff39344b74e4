/*
 * Collects what a drop offers, its URI list and its image data, and hands both to readDropItems,
 * which makes the items.
 */
#include "Composer/widgets/MimeDropItems.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>

namespace lumora::composer {

namespace mimedropitems {

platform::SharedBytes bytesOf(const QByteArray& data) {
    return platform::SharedBytes(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
}

}  // namespace mimedropitems

std::vector<DropItem> dropItems(const QMimeData& mime) {
    // Kept in a local because the view passed to readDropItems points into it.
    const QByteArray uriList = mime.data(QStringLiteral("text/uri-list"));
    std::vector<DroppedData> offered;
    for (const auto& format : mime.formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            offered.push_back({format.toStdString(), mimedropitems::bytesOf(mime.data(format))});
        }
    }
    // Encoding is the fallback, used only when no "image/" format was offered.
    if (offered.empty() && mime.hasImage()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        qvariant_cast<QImage>(mime.imageData()).save(&buffer, "PNG");
        offered.push_back({"image/png", mimedropitems::bytesOf(png)});
    }
    for (const auto& format : mime.formats()) {
        // Adds one entry at most, since the first makes the list non-empty: "text/plain" and
        // "text/html" leave just "text/plain", named without its bytes.
        if (offered.empty() && format != QLatin1String("text/uri-list")) offered.push_back({format.toStdString(), {}});
    }
    return readDropItems(std::string_view(uriList.constData(), std::size_t(uriList.size())), offered);
}

}  // namespace lumora::composer
