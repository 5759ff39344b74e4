#pragma once

// The desktop portal's settings on the session bus for tests: a running
// PortalSettingsPeer that serves the given settings (see PortalSettingsPeer.cpp).

#include <QProcess>
#include <QStringList>

namespace lumora::peers {

class PortalSettings {
public:
    // `settings` as "<group>/<key>=<type>:<value>"; returns once the portal owns
    // its name, throws std::runtime_error otherwise.
    explicit PortalSettings(const QStringList& settings = {});
    ~PortalSettings();
    PortalSettings(const PortalSettings&) = delete;
    PortalSettings& operator=(const PortalSettings&) = delete;

    // Changes one setting and has its SettingChanged sent; throws when the peer refuses.
    void set(const QString& setting);

private:
    QProcess process_;
};

}  // namespace lumora::peers
