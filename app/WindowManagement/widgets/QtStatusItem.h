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
// the pointer. No context menu until the application sets one.

#include <QObject>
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
    std::optional<windowsystem::Rect> buttonFrame() const override;
    windowsystem::Point pointerLocation() const override;

    QSystemTrayIcon& trayIcon() noexcept { return tray_; }
    // The avatar for `url` as drawn into the icon, 44 x 44 pixels; without a
    // `url` or a loaded picture, the application's icon.
    static QImage renderAvatar(const std::optional<std::string>& url);

    // The surface's kit: an item where a tray exists, and the pipeline's loads.
    static StatusItemKit kit();

private:
    QSystemTrayIcon tray_;
};

}  // namespace lumora::windowmanagement
