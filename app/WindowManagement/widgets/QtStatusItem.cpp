/*
 * Keeps a tray icon whose picture is composed of two remembered parts, the last avatar and the
 * last conversation signs. A change to either part is stored and goes through apply(), which draws
 * the signs over a copy of the avatar, so updating one does not lose the other. The drawing
 * functions are static and work only on their arguments. A press travels from the tray's activated
 * signal to the callback given at construction.
 */
#include "WindowManagement/widgets/QtStatusItem.h"

#include <QImage>
#include <QPainter>

#include "LSResourcesMac/LSResourcesMac.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "UIComponents/widgets/SymbolSet.h"

namespace lumora::windowmanagement {

QtStatusItem::QtStatusItem(std::function<void()> onPress) {
    QObject::connect(&tray_, &QSystemTrayIcon::activated, this,
                     [onPress = std::move(onPress)](QSystemTrayIcon::ActivationReason reason) {
                         // Double clicks, middle clicks and context requests end here, and an
                         // empty callback is allowed.
                         if (reason == QSystemTrayIcon::Trigger && onPress) onPress();
                     });
    // Icon and tooltip are in place before the item is shown.
    avatar_ = renderAvatar(std::nullopt);
    apply();
    tray_.show();
}

QtStatusItem::~QtStatusItem() { tray_.hide(); }

QImage QtStatusItem::renderAvatar(const std::optional<std::string>& url) {
    // 22 points at scale 2 make 44 pixels a side. With the pixel ratio set on the image, painters
    // work in points, so 22 spans the full width.
    constexpr int side = kIconPoints * kIconScale;
    // Until there is a picture of the character (none, or not loaded): the
    // application's own icon, as launchers show it, not a placeholder.
    const auto applicationIcon = [] {
        QImage icon = lsresourcesmac::applicationIconImage(side);
        icon.setDevicePixelRatio(kIconScale);
        return icon;
    };
    if (!url) return applicationIcon();
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(kIconScale);
    ui::CharacterAvatar avatar(url);
    // The widget is only rendered into the image, so it gets no show event; its size and polish
    // are set by hand.
    avatar.setAttribute(Qt::WA_DontShowOnScreen);
    avatar.resize(kIconPoints, kIconPoints);
    avatar.ensurePolished();
    // The cached picture, when there is one, is drawn at once.
    QPainter painter(&image);
    // DrawChildren without DrawWindowBackground leaves the surroundings of the avatar transparent.
    avatar.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    // Asked after rendering: if the avatar still holds no picture, what was drawn is dropped for
    // the application's icon.
    if (!avatar.image()) return applicationIcon();
    return image;
}

void QtStatusItem::renderIcon(const std::optional<std::string>& url) {
    avatar_ = renderAvatar(url);
    apply();
}

void QtStatusItem::showSigns(const ConversationSigns& signs) {
    signs_ = signs;
    apply();
}

void QtStatusItem::apply() {
    tray_.setIcon(QIcon(QPixmap::fromImage(withSigns(avatar_, signs_))));
    tray_.setToolTip(QString::fromStdString(conversationSignsText(signs_)));
}

QImage QtStatusItem::withSigns(const QImage& icon, const ConversationSigns& signs) {
    if (!signs.any()) return icon;
    QImage image = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Set on the converted image so that the coordinates below are points, not pixels.
    image.setDevicePixelRatio(icon.devicePixelRatio());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // In points; each badge a 10-point disc with a white ring, in a corner.
    const double side = kIconPoints, badge = 10;
    if (signs.sharing != core::ScreenCaptureStatus::off) {
        painter.setPen(QPen(Qt::white, 1.5));
        // Any status other than off and on takes the starting colour.
        painter.setBrush(signs.sharing == core::ScreenCaptureStatus::on ? sharingColor() : startingColor());
        // Bottom right, from (12, 12) to (22, 22). The pen is centred on the outline, so pulling
        // the disc in by half its width, 0.75, keeps the ring within the badge.
        painter.drawEllipse(QRectF(side - badge, side - badge, badge, badge).adjusted(0.75, 0.75, -0.75, -0.75));
    }
    if (signs.muted) {
        // Bottom left, from (0, 12) to (10, 22), so that both badges fit side by side.
        const QRectF corner(0, side - badge, badge, badge);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(QColor(0x1c, 0x1c, 0x1e));
        painter.drawEllipse(corner.adjusted(0.75, 0.75, -0.75, -0.75));
        uicomponents::drawSymbol(painter, QStringLiteral("speaker.slash.fill"), corner.adjusted(2, 2, -2, -2), Qt::white);
    }
    painter.end();
    return image;
}

std::optional<windowsystem::Rect> QtStatusItem::buttonFrame() const {
    const QRect geometry = tray_.geometry();
    // An empty geometry means that the tray does not tell where the icon is.
    if (geometry.isEmpty()) return std::nullopt;
    return uicomponents::fromQt(geometry);
}

windowsystem::Point QtStatusItem::pointerLocation() const { return uicomponents::pointerLocation(); }

StatusItemKit QtStatusItem::kit() {
    return {
        // Also without a tray now: a panel started later shows it.
        .makeItem = [](std::function<void()> onPress) -> std::unique_ptr<StatusItem> {
            return std::make_unique<QtStatusItem>(std::move(onPress));
        },
        .loadImage = [](std::optional<std::string> url) { return ui::CharacterAvatar::loadImage(std::move(url)); },
    };
}

}  // namespace lumora::windowmanagement
