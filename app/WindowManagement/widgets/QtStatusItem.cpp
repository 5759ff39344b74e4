#include "WindowManagement/widgets/QtStatusItem.h"

#include <QImage>
#include <QPainter>

#include "LSResourcesMac/LSResourcesMac.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UIComponents/widgets/ScreenCoordinates.h"

namespace lumora::windowmanagement {

QtStatusItem::QtStatusItem(std::function<void()> onPress) {
    QObject::connect(&tray_, &QSystemTrayIcon::activated, this,
                     [onPress = std::move(onPress)](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && onPress) onPress();
                     });
    tray_.setIcon(QIcon(QPixmap::fromImage(renderAvatar(std::nullopt))));
    tray_.show();
}

QtStatusItem::~QtStatusItem() { tray_.hide(); }

QImage QtStatusItem::renderAvatar(const std::optional<std::string>& url) {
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
    avatar.setAttribute(Qt::WA_DontShowOnScreen);
    avatar.resize(kIconPoints, kIconPoints);
    avatar.ensurePolished();
    // The cached picture, when there is one, is drawn at once.
    QPainter painter(&image);
    avatar.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    if (!avatar.image()) return applicationIcon();
    return image;
}

void QtStatusItem::renderIcon(const std::optional<std::string>& url) {
    tray_.setIcon(QIcon(QPixmap::fromImage(renderAvatar(url))));
}

std::optional<windowsystem::Rect> QtStatusItem::buttonFrame() const {
    const QRect geometry = tray_.geometry();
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
