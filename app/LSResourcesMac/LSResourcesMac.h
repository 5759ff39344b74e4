#pragma once

// The shared resource bundle of the first-run screens: our own images,
// compiled in as Qt resources under :/LSResourcesMac/images/ and looked up
// by name ("logo-mac", "login/headline-mac", "girls", "lumora-icon"), and
// the application's icon drawn from them. Main thread only.

#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <span>
#include <string_view>

class QPainter;

namespace lumora::uicomponents {
class SvgArtwork;
}

namespace lumora::lsresourcesmac {

// The bundle: located once, on first use, and kept; the process stops with
// "unable to find bundle named LSResourcesMac_LSResourcesMac" when the
// resources are not there.
const uicomponents::SvgArtwork& bundle();

// The names of the bundle's images.
std::span<const std::string_view> imageNames();

bool hasImage(const QString& name);
// The drawing's own size in points; empty for a missing image.
QSizeF imageSize(const QString& name);
// The image fitted into `rect` keeping its aspect ratio; a missing one draws
// an empty box (logged once).
void drawImage(QPainter& painter, const QString& name, const QRectF& rect);
// The image in `size` points at `scale` pixels per point.
QImage image(const QString& name, QSizeF size, qreal scale = 1);

// The icon theme's sizes of the application's icon, in pixels.
inline constexpr int applicationIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
// The application's icon ("lumora-icon") as a square of `pixels`.
QImage applicationIconImage(int pixels);
// The icon at the sizes above up to 128: the windows' icon and the tray's.
QIcon applicationIcon();

}  // namespace lumora::lsresourcesmac
