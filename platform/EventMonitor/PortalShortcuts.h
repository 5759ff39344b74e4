#pragma once

// Global shortcuts through the desktop portal (org.freedesktop.portal.
// GlobalShortcuts, version 1 and up), for sessions where the X server does
// not see every key (Wayland): a portal session of ours, the shortcuts bound
// in it with the triggers we prefer, and their activations and deactivations
// as a key's down and up, so a shortcut can be held. The desktop decides the
// triggers and may refuse some (several refuse a lone modifier); what it
// bound, in its own words, is what `bind` answers and what a person should
// be shown. Lives on the thread that makes it (the main thread).

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DesktopPortal/PortalRequest.h"
#include "EventMonitor/GlobalShortcuts.h"

namespace lumora::eventmonitor {

namespace portalshortcuts {
// One shortcut as the portal carries it, (sa{sv}): its id and properties.
struct Entry {
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& argument, const Entry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, Entry& entry);
// Makes Entry and lists of them known to QtDBus (once per process).
void registerTypes();
}  // namespace portalshortcuts

class PortalShortcuts final : public QObject, public GlobalShortcuts {
    Q_OBJECT
public:
    PortalShortcuts(QDBusConnection bus, Transition transition = {}, QObject* parent = nullptr);
    // Closes the session, if one is open.
    ~PortalShortcuts() override;

    // Opens a session when none is open and binds these in it; `done` once.
    void bind(std::vector<PortalShortcut> shortcuts, std::function<void(Binding)> done) override;
    void onTransition(Transition transition) override { transition_ = std::move(transition); }
    void onChanged(std::function<void(std::vector<BoundShortcut>)> changed) override { changed_ = std::move(changed); }
    // The desktop closed the session: nothing is bound until the next `bind`.
    void onClosed(std::function<void()> closed) override { closed_ = std::move(closed); }
    bool hasSession() const { return session_.has_value(); }

private Q_SLOTS:
    // The portal's signals, read whole: their arguments are outside input.
    void activated(const QDBusMessage& message);
    void deactivated(const QDBusMessage& message);
    void changed(const QDBusMessage& message);
    void sessionClosed(const QDBusMessage& message);

private:
    void checkVersion(std::function<void(bool)> then);
    void createSession(std::function<void(bool declined, bool failed)> then);
    void bindInSession(std::function<void(Binding)> done);
    void transition(const QDBusMessage& message, KeyTransition transition);
    std::vector<BoundShortcut> boundFrom(const QVariant& shortcuts) const;
    void forgetSession();

    platform::PortalRequests requests_;
    Transition transition_;
    std::function<void(std::vector<BoundShortcut>)> changed_;
    std::function<void()> closed_;
    std::vector<PortalShortcut> asked_;
    std::optional<QString> session_;
    bool listening_ = false;
};

}  // namespace lumora::eventmonitor

Q_DECLARE_METATYPE(lumora::eventmonitor::portalshortcuts::Entry)
