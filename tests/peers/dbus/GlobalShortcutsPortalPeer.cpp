// The desktop portal's global shortcuts on the session bus, for tests: it
// owns "org.freedesktop.portal.Desktop" and answers as xdg-desktop-portal
// does — the version property (1), CreateSession and BindShortcuts with their
// request's object path at once and the Response signal after it, Close on a
// session. Each shortcut is bound to its preferred trigger, described as
// given; with "--refuse-lone-modifiers" a trigger that is a modifier alone
// ("Control_R", "Alt_R", …) is left out, as several desktops do; with
// "--decline" every binding is declined. Lines on stdin drive the desktop:
//   press <id> / release <id>       Activated / Deactivated in the session
//   press-elsewhere <id>            Activated for a session not the caller's
//   change <id>=<trigger>           ShortcutsChanged
//   close                           the session's Closed signal
//   screencast <mode>               how the screen cast answers from now on
//   screencast-end                  the running cast's stream goes
//   screencast-close                the running cast's session is closed
// It prints "ready" once the name is owned, then one line per event:
//   session <path>, bind <id>=<trigger>;..., closed-by-app <path>.
// The same program is the portal's screen cast (ScreenCastPeer.h):
// "--screencast=<mode>" (serve by default), "--screen-of=<wayland socket>"
// for frames of that compositor's output.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <string>

#include "EventMonitor/PortalShortcuts.h"
#include "tests/peers/dbus/PeerProgram.h"
#include "tests/peers/dbus/ScreenCastPeer.h"

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

using lumora::eventmonitor::portalshortcuts::Entry;

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

bool loneModifier(const QString& trigger) {
    static const QStringList modifiers = {"Control_L", "Control_R", "Alt_L",   "Alt_R",  "Shift_L",
                                          "Shift_R",   "Super_L",   "Super_R", "Meta_L", "Meta_R"};
    return modifiers.contains(trigger);
}

class Portal final : public QDBusVirtualObject {
public:
    bool refuseLoneModifiers = false;
    bool decline = false;
    QString session;  // the caller's, once made
    QList<Entry> bound;
    lumora::peers::ScreenCastPeer* screenCast = nullptr;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (screenCast && screenCast->handle(message, connection)) return true;
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get") &&
            message.arguments().value(0).toString() == kInterface) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant(1U)))));
            return true;
        }
        if (message.interface() == kSession && member == QLatin1String("Close")) {
            say(QStringLiteral("closed-by-app ") + message.path());
            connection.send(message.createReply());
            if (message.path() == session) session.clear();
            return true;
        }
        if (message.interface() != kInterface) return false;
        if (member == QLatin1String("CreateSession") && message.arguments().size() == 1) {
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(0));
            session = kPath + QStringLiteral("/session/") + sender(message) + u'/' +
                      options.value(QStringLiteral("session_handle_token")).toString();
            say(QStringLiteral("session ") + session);
            QVariantMap results;
            results.insert(QStringLiteral("session_handle"), session);
            answer(message, connection, options, decline ? 1U : 0U, results);
            return true;
        }
        if (member == QLatin1String("BindShortcuts") && message.arguments().size() == 4) {
            const QList<Entry> asked = qdbus_cast<QList<Entry>>(message.arguments().at(1));
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(3));
            bound.clear();
            QStringList described;
            for (const auto& entry : asked) {
                const QString trigger = entry.properties.value(QStringLiteral("preferred_trigger")).toString();
                described.push_back(entry.id + u'=' + trigger);
                if (trigger.isEmpty() || (refuseLoneModifiers && loneModifier(trigger))) continue;
                QVariantMap properties;
                properties.insert(QStringLiteral("description"), entry.properties.value(QStringLiteral("description")));
                properties.insert(QStringLiteral("trigger_description"), trigger);
                bound.push_back({entry.id, properties});
            }
            say(QStringLiteral("bind ") + described.join(u';'));
            QVariantMap results;
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
            answer(message, connection, options, decline ? 1U : 0U, results);
            return true;
        }
        return false;
    }

    void command(const std::string& line) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString text = QString::fromStdString(line);
        const QString verb = text.section(u' ', 0, 0);
        const QString argument = text.section(u' ', 1);
        if (verb == QLatin1String("screencast")) {
            if (screenCast) screenCast->setMode(argument);
            return;
        }
        if (verb == QLatin1String("screencast-end")) {
            if (screenCast) screenCast->endStream();
            return;
        }
        if (verb == QLatin1String("screencast-close")) {
            if (screenCast) screenCast->closeSession();
            return;
        }
        if (verb == QLatin1String("close")) {
            QDBusMessage closed = QDBusMessage::createSignal(session, kSession, QStringLiteral("Closed"));
            closed << QVariantMap{};
            bus.send(closed);
            session.clear();
            return;
        }
        if (verb == QLatin1String("change")) {
            QVariantMap properties;
            properties.insert(QStringLiteral("trigger_description"), argument.section(u'=', 1));
            QDBusMessage changed = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ShortcutsChanged"));
            changed << QVariant::fromValue(QDBusObjectPath(session))
                    << QVariant::fromValue(QList<Entry>{{argument.section(u'=', 0, 0), properties}});
            bus.send(changed);
            return;
        }
        const bool elsewhere = verb == QLatin1String("press-elsewhere");
        if (verb != QLatin1String("press") && verb != QLatin1String("release") && !elsewhere) return;
        QDBusMessage signal = QDBusMessage::createSignal(
            kPath, kInterface, verb == QLatin1String("release") ? QStringLiteral("Deactivated") : QStringLiteral("Activated"));
        const QString target = elsewhere ? kPath + QStringLiteral("/session/other/x") : session;
        signal << QVariant::fromValue(QDBusObjectPath(target)) << argument
               << static_cast<qulonglong>(QDateTime::currentMSecsSinceEpoch()) << QVariantMap{};
        bus.send(signal);
    }

private:
    static QString sender(const QDBusMessage& message) {
        QString name = message.service().mid(1);
        name.replace(u'.', u'_');
        return name;
    }
    static void answer(const QDBusMessage& message, const QDBusConnection& connection, const QVariantMap& options, uint code,
                       const QVariantMap& results) {
        const QString handle = kPath + QStringLiteral("/request/") + sender(message) + u'/' +
                               options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        QDBusMessage response =
            QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        connection.send(response);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    lumora::eventmonitor::portalshortcuts::registerTypes();
    Portal portal;
    QString screenCastMode = QStringLiteral("serve");
    QString screenOf;
    for (const QString& argument : application.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--screencast="))) screenCastMode = argument.section(u'=', 1);
        if (argument.startsWith(QLatin1String("--screen-of="))) screenOf = argument.section(u'=', 1);
        if (argument == QLatin1String("--refuse-lone-modifiers")) portal.refuseLoneModifiers = true;
        if (argument == QLatin1String("--decline")) portal.decline = true;
    }
    lumora::peers::ScreenCastPeer screenCast(screenCastMode, screenOf);
    portal.screenCast = &screenCast;
    return lumora::peers::serveDesktopPortal(application, portal, "GlobalShortcutsPortalPeer",
                                             [&portal](const std::string& line) { portal.command(line); });
}
