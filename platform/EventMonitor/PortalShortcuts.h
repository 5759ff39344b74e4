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
#include "EventMonitor/EventMonitor.h"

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

struct PortalShortcut {
    std::string id;
    std::string description;       // what it does, in the person's words
    std::string preferredTrigger;  // as the shortcuts specification writes them: "CTRL+SHIFT+1"
};

struct BoundShortcut {
    std::string id;
    std::string trigger;  // the desktop's description of its trigger; empty when it bound none
    bool operator==(const BoundShortcut&) const = default;
};

class PortalShortcuts final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        bound,        // the desktop answered (some shortcuts may still have no trigger)
        declined,     // the person or the desktop said no
        unavailable,  // no portal, or one without global shortcuts
    };
    struct Binding {
        Outcome outcome = Outcome::unavailable;
        std::vector<BoundShortcut> shortcuts;  // in the order asked for
    };
    using Transition = std::function<void(const std::string& id, KeyTransition transition)>;

    PortalShortcuts(QDBusConnection bus, Transition transition, QObject* parent = nullptr);
    // Closes the session, if one is open.
    ~PortalShortcuts() override;

    // Opens a session when none is open and binds these in it; `done` once.
    void bind(std::vector<PortalShortcut> shortcuts, std::function<void(Binding)> done);
    // The desktop changed the triggers (the person set others in its settings).
    void onChanged(std::function<void(std::vector<BoundShortcut>)> changed) { changed_ = std::move(changed); }
    // The desktop closed the session: nothing is bound until the next `bind`.
    void onClosed(std::function<void()> closed) { closed_ = std::move(closed); }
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
