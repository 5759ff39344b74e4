// The desktop portal's Settings interface on the session bus, for tests: it
// owns "org.freedesktop.portal.Desktop" and answers Read the way Debian 12's
// portal does (the value in a variant inside a variant). Arguments and lines
// on stdin are settings "<group>/<key>=<type>:<value>" with type b (bool),
// d (double), i (int) or s (text); a line sets the value, emits
// SettingChanged and prints "ok". Prints "ready" once the name is owned, and
// runs until killed or stdin closes.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>

#include <cstdio>
#include <optional>
#include <string>

#include "tests/peers/dbus/PeerProgram.h"

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

struct Setting {
    QString group;
    QString key;
    QVariant value;
};

std::optional<Setting> parse(const QString& text) {
    const qsizetype slash = text.indexOf(u'/');
    const qsizetype equals = text.indexOf(u'=', slash + 1);
    if (slash <= 0 || equals <= slash + 1 || text.size() < equals + 3 || text.at(equals + 2) != u':') return std::nullopt;
    const QChar type = text.at(equals + 1);
    const QString raw = text.mid(equals + 3);
    QVariant value;
    if (type == u'b') {
        value = raw == QLatin1String("true");
    } else if (type == u'd') {
        value = raw.toDouble();
    } else if (type == u'i') {
        value = raw.toInt();
    } else if (type == u's') {
        value = raw;
    } else {
        return std::nullopt;
    }
    return Setting{text.left(slash), text.mid(slash + 1, equals - slash - 1), value};
}

class Portal final : public QDBusVirtualObject {
public:
    QMap<QString, QVariant> values;  // "<group>/<key>"

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kInterface || message.member() != QLatin1String("Read") ||
            message.arguments().size() != 2) {
            return false;
        }
        const QString name = message.arguments().at(0).toString() + u'/' + message.arguments().at(1).toString();
        const auto found = values.constFind(name);
        if (found == values.constEnd()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), name));
        } else {
            const QVariant inner = QVariant::fromValue(QDBusVariant(*found));
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Portal portal;
    for (const QString& argument : application.arguments().mid(1)) {
        const auto setting = parse(argument);
        if (!setting) {
            std::fprintf(stderr, "PortalSettingsPeer: bad setting %s\n", qPrintable(argument));
            return 2;
        }
        portal.values.insert(setting->group + u'/' + setting->key, setting->value);
    }
    return lumora::peers::serveDesktopPortal(application, portal, "PortalSettingsPeer", [&](const std::string& line) {
        const auto setting = parse(QString::fromStdString(line));
        if (!setting) {
            std::printf("bad\n");
        } else {
            portal.values.insert(setting->group + u'/' + setting->key, setting->value);
            QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
            signal << setting->group << setting->key << QVariant::fromValue(QDBusVariant(setting->value));
            QDBusConnection::sessionBus().send(signal);
            std::printf("ok\n");
        }
        std::fflush(stdout);
    });
}
