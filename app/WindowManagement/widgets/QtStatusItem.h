#pragma once

// The status item in the desktop's tray (QSystemTrayIcon: a
// StatusNotifierItem over D-Bus where a watcher runs as the item is made,
// else the XEmbed tray). The item is made whether or not a tray runs yet: Qt
// docks it when an XEmbed tray appears later or restarts, and registers it
// again with a StatusNotifier watcher that comes back. The press is Qt's
// Trigger, which the tray reports on release. The icon is the avatar drawn at
// 22 x 22 points at scale 2, the application's icon while there is no picture
// of the character; the
// item's place on screen is often unknown, and the quick menu then opens at
// the pointer. No context menu until the application sets one. The
// conversation's signs lie on the icon's corners (a red dot while the screen
// is shared, amber while sharing starts; a slashed speaker while muted) and
// are its tooltip's words.

#include <QObject>
#include <QImage>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

#include "WindowManagement/StatusItemSurface.h"

namespace lumora::windowmanagement {

class QtStatusItem final : public QObject, public StatusItem {
public:
    static constexpr int kIconPoints = 22;
    static constexpr int kIconScale = 2;

    explicit QtStatusItem(std::function<void()> onPress);
    ~QtStatusItem() override;

    void renderIcon(const std::optional<std::string>& url) override;
    void showSigns(const ConversationSigns& signs) override;
    std::optional<windowsystem::Rect> buttonFrame() const override;
    windowsystem::Point pointerLocation() const override;

    QSystemTrayIcon& trayIcon() noexcept { return tray_; }
    // The avatar for `url` as drawn into the icon, 44 x 44 pixels; without a
    // `url` or a loaded picture, the application's icon.
    static QImage renderAvatar(const std::optional<std::string>& url);
    // `icon` with the signs drawn over it.
    static QImage withSigns(const QImage& icon, const ConversationSigns& signs);
    // The sharing dot's colours.
    static QColor sharingColor() { return QColor(0xff, 0x3b, 0x30); }
    static QColor startingColor() { return QColor(0xff, 0x9f, 0x0a); }

    // The surface's kit: an item where a tray exists, and the pipeline's loads.
    static StatusItemKit kit();

private:
    void apply();

    QSystemTrayIcon tray_;
    QImage avatar_;
    ConversationSigns signs_;
};

}  // namespace lumora::windowmanagement
