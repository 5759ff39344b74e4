// The desktop portal's file chooser on the session bus, for tests: it owns
// "org.freedesktop.portal.Desktop" and answers OpenFile as xdg-desktop-portal
// does: the request's object path at once, then that request's Response
// signal with the code and the URIs given as arguments ("--code=N", then the
// URIs; code 0 means chosen, 1 cancelled). For each call it prints one line,
// "asked title=<t> multiple=<0|1> folder=<path> types=<a;b>", before it
// answers. Prints "ready" once the name is owned, and runs until killed or
// stdin closes.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <string>

#include "tests/peers/dbus/PeerProgram.h"

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

// The MIME types and patterns of every filter, in order.
QStringList filterPatterns(const QVariant& value) {
    QStringList patterns;
    if (!value.canConvert<QDBusArgument>()) return patterns;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        argument.beginStructure();
        argument >> name;
        argument.beginArray();
        while (!argument.atEnd()) {
            uint kind = 0;
            QString pattern;
            argument.beginStructure();
            argument >> kind >> pattern;
            argument.endStructure();
            patterns.push_back(pattern);
        }
        argument.endArray();
        argument.endStructure();
    }
    argument.endArray();
    return patterns;
}

class Portal final : public QDBusVirtualObject {
public:
    uint code = 0;
    QStringList uris;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kInterface || message.member() != QLatin1String("OpenFile") ||
            message.arguments().size() != 3) {
            return false;
        }
        const QString title = message.arguments().at(1).toString();
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(2));
        QByteArray folder = options.value(QStringLiteral("current_folder")).toByteArray();
        if (folder.endsWith('\0')) folder.chop(1);
        std::printf("asked title=%s multiple=%d folder=%s types=%s\n", qPrintable(title),
                    options.value(QStringLiteral("multiple")).toBool() ? 1 : 0, folder.constData(),
                    qPrintable(filterPatterns(options.value(QStringLiteral("filters"))).join(u';')));
        std::fflush(stdout);

        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = kPath + QStringLiteral("/request/") + sender + u'/' +
                               options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        QDBusMessage response = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        QVariantMap results;
        if (code == 0) results.insert(QStringLiteral("uris"), uris);
        response << code << results;
        connection.send(response);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Portal portal;
    for (const QString& argument : application.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--code="))) {
            portal.code = argument.mid(7).toUInt();
        } else {
            portal.uris.push_back(argument);
        }
    }
    return lumora::peers::serveDesktopPortal(application, portal, "FileChooserPortalPeer", [](const std::string&) {});
}
