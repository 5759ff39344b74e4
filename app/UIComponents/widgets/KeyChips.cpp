/*
 * Resolves the kinds of MetaImage to pictures and paints a key binding as a row of rounded chips.
 * sourceOf reduces an image to a bitmap, a resource path or a symbol name, and metaImageOpens,
 * renderMetaImage and drawMetaImage all start from that result. The chips widget takes its widths
 * from chipWidth in both sizeHint and chipRects, so the requested size and the painted row agree.
 */
#include "UIComponents/widgets/KeyChips.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include "UIComponents/Symbols.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::uicomponents {
namespace keychips {

constexpr qreal spacing = 3;
constexpr qreal minimumSide = 20;
constexpr qreal sideMargin = 4;
constexpr qreal fontSize = 11;
const QColor secondary(255, 255, 255, 140);
const QColor chipFill(255, 255, 255, qRound(255 * 0.06));

QFont font() { return systemFont(fontSize); }

// The symbol a part stands for: only a part of exactly one such character.
std::optional<std::string_view> symbolOf(const std::string& part) {
    const QString text = QString::fromStdString(part);
    // Counted in code points, so a character that takes two UTF-16 units still counts as one. An
    // empty part or a word such as "Esc" gives no symbol and is drawn as text.
    const QList<uint> characters = text.toUcs4();
    if (characters.size() != 1) return std::nullopt;
    return symbolForCharacter(static_cast<char32_t>(characters.front()));
}

qreal chipWidth(const std::string& part) {
    const qreal content = symbolOf(part) ? fontSize : QFontMetricsF(font()).horizontalAdvance(QString::fromStdString(part));
    // The minimum applies before the margins: content 11 wide gives 20 + 8 = 28, and content 30
    // wide gives 38.
    return std::max(minimumSide, content) + 2 * sideMargin;
}

std::optional<QImage> decoded(const images::CompressedImage& image) {
    // Wraps the caller's bytes without copying them, so they must stay alive until the reader is
    // done, which is before this function returns.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(image.data.data()),
                                                     static_cast<qsizetype>(image.data.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Refused from the header, before any pixel is decoded.
    if (!size.isValid() || std::int64_t(size.width()) * size.height() > kMetaImagePixelCap) return std::nullopt;
    // Zero lifts Qt's own allocation limit. The pixel cap above has already bounded the image, and
    // Qt's limit could otherwise refuse one that the cap admits.
    reader.setAllocationLimit(0);
    QImage result = reader.read();
    if (result.isNull()) return std::nullopt;
    return result;
}

QString resourcePath(const std::string& root, const std::string& name) {
    // The first existing file wins, so an SVG goes before a bitmap of the same name. The empty
    // extension comes last and serves names that carry their own; if nothing exists, the path is
    // empty.
    for (const char* extension : {".svg", ".png", ".jpg", ""}) {
        const QString path = QString::fromStdString(root + "/" + name) + QLatin1String(extension);
        if (QFile::exists(path)) return path;
    }
    return {};
}

// An SVG is rendered straight at the target pixel size, while a bitmap is loaded and stretched to
// it without keeping its proportions. Any failure gives a null image, which the caller must
// handle.
QImage fromResource(const QString& path, QSizeF size, qreal scale) {
    if (path.isEmpty()) return {};
    if (path.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) return {};
        QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
    QImage image(path);
    if (image.isNull()) return {};
    return image.scaled((size * scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// At most one field is filled. All three are empty when a resource has no file.
struct Source {
    std::optional<QImage> image;   // a bitmap to scale
    QString resource;              // or a resource file
    QString symbol;                // or a symbol
};

Source sourceOf(const MetaImage& image) {
    struct Visitor {
        Source operator()(const images::CompressedImage& data) const {
            if (auto picture = decoded(data)) return {std::move(picture), {}, {}};
            // Data that can't be decoded, or that exceeds the pixel cap, falls back to a symbol
            // instead of an empty picture.
            return {std::nullopt, {}, QStringLiteral("photo")};
        }
        Source operator()(const ImageResource& resource) const {
            return {std::nullopt, resourcePath(kApplicationImageRoot, resource.name), {}};
        }
        Source operator()(const BundledImage& bundled) const {
            return {std::nullopt, resourcePath(bundled.bundle.value_or(kApplicationImageRoot), bundled.name), {}};
        }
        Source operator()(const SystemSymbol& symbol) const { return {std::nullopt, {}, QString::fromStdString(symbol.name)}; }
    };
    return std::visit(Visitor{}, image);
}

}  // namespace keychips

bool metaImageOpens(const MetaImage& image) {
    const keychips::Source source = keychips::sourceOf(image);
    if (source.image) return true;
    // An existing file is enough here; its content is not decoded.
    if (!source.resource.isEmpty()) return true;
    // The variant is checked as well as the name, because undecodable data also yields a symbol
    // name and must not count as an image that opens.
    return std::holds_alternative<SystemSymbol>(image) && symbolOpens(source.symbol);
}

QImage renderMetaImage(const MetaImage& image, QSizeF size, const QColor& tint, qreal scale) {
    const keychips::Source source = keychips::sourceOf(image);
    if (source.image) {
        // Scaled to physical pixels and then tagged with the ratio: a 20 x 20 size at scale 2
        // becomes 40 x 40 pixels that still draw as 20 x 20.
        QImage scaled = source.image->scaled((size * scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(scale);
        return scaled;
    }
    // Symbols are square and take the shorter side, so a 30 x 20 size gives a symbol of side 20.
    // The tint matters on this path only; bitmaps and resource files keep their own colours.
    if (!source.symbol.isEmpty()) return symbolImage(source.symbol, std::min(size.width(), size.height()), tint, scale);
    QImage picture = keychips::fromResource(source.resource, size, scale);
    if (picture.isNull()) {
        // A name without an image: an empty box, as the kit's other missing artwork.
        picture = QImage((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
    }
    picture.setDevicePixelRatio(scale);
    return picture;
}

void drawMetaImage(QPainter& painter, const MetaImage& image, const QRectF& rect, const QColor& tint) {
    const keychips::Source source = keychips::sourceOf(image);
    if (!source.symbol.isEmpty()) {
        const qreal side = std::min(rect.width(), rect.height());
        // Centred in the rectangle: in one of 30 x 20 at the origin, the square of side 20 starts
        // at (5, 0).
        drawSymbol(painter, source.symbol, QRectF(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), tint);
        return;
    }
    // The picture is rendered at the target device's pixel ratio, so it is not enlarged again on a
    // high-density screen. A painter without a device counts as ratio 1.
    const qreal scale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
    painter.drawImage(rect, renderMetaImage(image, rect.size(), tint, scale));
}

KeyBindingChips::KeyBindingChips(std::vector<std::string> parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts)) {
    setFont(keychips::font());
    // Layouts keep the row at its sizeHint and neither stretch nor squeeze it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Gives one rectangle per part, in the order of parts_; paintEvent relies on this when it uses one
// index for both.
std::vector<QRectF> KeyBindingChips::chipRects() const {
    std::vector<QRectF> rects;
    // Centres the row vertically: a widget 30 high puts the chips at y 5.
    const qreal top = (height() - keychips::minimumSide) / 2;
    qreal x = 0;
    for (const std::string& part : parts_) {
        const qreal width = keychips::chipWidth(part);
        rects.emplace_back(x, top, width, keychips::minimumSide);
        x += width + keychips::spacing;
    }
    return rects;
}

QSize KeyBindingChips::sizeHint() const {
    if (parts_.empty()) return {0, 0};
    // Starts one gap below zero because the loop adds a gap for every chip, the last included: two
    // chips of 28 give -3 + 31 + 31 = 59.
    qreal width = -keychips::spacing;
    for (const std::string& part : parts_) width += keychips::chipWidth(part) + keychips::spacing;
    // Rounded up, as text widths can be fractional and the last chip would otherwise lose its
    // edge.
    return QSize(qCeil(width), int(keychips::minimumSide));
}

void KeyBindingChips::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(keychips::font());
    const auto rects = chipRects();
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const QRectF& chip = rects[i];
        painter.fillPath(roundedRectangle(chip, 6), keychips::chipFill);
        if (const auto symbol = keychips::symbolOf(parts_[i])) {
            // The symbol's box has the side that chipWidth counted as its content, centred in the
            // chip.
            const QRectF square(chip.center() - QPointF(keychips::fontSize / 2, keychips::fontSize / 2),
                                QSizeF(keychips::fontSize, keychips::fontSize));
            drawSymbol(painter, QString::fromUtf8(symbol->data(), qsizetype(symbol->size())), square, keychips::secondary);
        } else {
            painter.setPen(keychips::secondary);
            painter.drawText(chip, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(parts_[i]));
        }
    }
}

}  // namespace lumora::uicomponents
