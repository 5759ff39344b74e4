#pragma once

// Reduce motion as the desktop portal's Settings interface tells it
// (org.freedesktop.portal.Settings on the session bus): GNOME's
// "enable-animations" or KDE's "AnimationDurationFactor", read once when made
// and followed through SettingChanged. Where no portal answers, or it answers
// with values of the wrong type, the setting counts as absent. Lives on the
// thread that makes it (the main thread); changes are published there.

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <optional>

#include "Accessibility/AccessibilitySettings.h"

class QDBusVariant;

namespace lumora::platform {

class PortalAccessibilitySettings final : public QObject, public AccessibilitySettings {
    Q_OBJECT
public:
    explicit PortalAccessibilitySettings(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalAccessibilitySettings() override;

    // The portal's name on the bus.
    static const char* serviceName();

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void update();

    QDBusConnection bus_;
    std::optional<bool> enableAnimations_;
    std::optional<double> animationDurationFactor_;
};

}  // namespace lumora::platform
