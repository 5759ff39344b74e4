// A stand-in org.kde.StatusNotifierWatcher on the session bus, for tests of
// the tray item: it says a host is registered, takes the items that register
// and, on lines from stdin, reads or drives the first one:
//   "icon"     prints "icon <width>x<height> <pixels with alpha> <pixels of the sharing sign's red>"
//              of its IconPixmap's first picture
//   "menu"     prints "menu <object path>" of its Menu property
//   "activate" calls its Activate(0, 0) and prints "ok"
//   "items"    prints "items <count>"
// Prints "ready" once the name is owned; "none" when asked with no item. Runs
// until killed or stdin closes.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/peers/dbus/StdinLines.h"

namespace {

const QString kPath = QStringLiteral("/StatusNotifierWatcher");
// Doubles as the bus name that main() claims.
const QString kInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Where a tray item is reached: the bus name of its owner and the object path there. A call to it
// needs both.
struct Item {
    QString service;
    QString path;
};

// The watcher's object on the bus, answering raw messages by hand. A false from handleMessage()
// means the message was not answered here and is left to Qt.
class Watcher final : public QDBusVirtualObject {
public:
    // In order of registration. Nothing is taken out, and an item that registers twice is listed
    // twice; the stdin commands work on the first entry.
    QList<Item> items;

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    // The one source of values for both Get and GetAll. An unknown name gives an invalid QVariant,
    // which Get takes as "no such property".
    QVariant property(const QString& name) const {
        if (name == QLatin1String("IsStatusNotifierHostRegistered")) return true;
        if (name == QLatin1String("ProtocolVersion")) return 0;
        if (name == QLatin1String("RegisteredStatusNotifierItems")) {
            QStringList names;
            // Bus name and path are joined without a separator, as the path brings its own slash:
            // ":1.7" and "/StatusNotifierItem" give ":1.7/StatusNotifierItem".
            for (const auto& item : items) names << item.service + item.path;
            return names;
        }
        return {};
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == kProperties && message.member() == QLatin1String("Get")) {
            // Get carries the interface name first and the property name second, hence index 1. A
            // missing argument reads as an empty name and so finds no property.
            const QVariant value = property(message.arguments().value(1).toString());
            if (!value.isValid()) return false;
            // Get's reply is declared as a variant, so the value is wrapped; unwrapped, it would
            // go out as a bare boolean, integer or string list. The map in GetAll needs no such
            // step, since Qt sends a QVariantMap's values as variants.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (message.interface() == kProperties && message.member() == QLatin1String("GetAll")) {
            QVariantMap all;
            for (const char* name : {"IsStatusNotifierHostRegistered", "ProtocolVersion", "RegisteredStatusNotifierItems"})
                all.insert(QString::fromLatin1(name), property(QString::fromLatin1(name)));
            connection.send(message.createReply(all));
            return true;
        }
        if (message.member() == QLatin1String("RegisterStatusNotifierItem")) {
            // The argument is either a path or a bus name. From the caller ":1.7", "/Tray" becomes
            // {":1.7", "/Tray"}, while "org.example.Tray" becomes {"org.example.Tray",
            // "/StatusNotifierItem"}.
            const QString given = message.arguments().value(0).toString();
            // A path alone names an object of the caller.
            Item item = given.startsWith(u'/') ? Item{message.service(), given}
                                               : Item{given, QStringLiteral("/StatusNotifierItem")};
            items << item;
            connection.send(message.createReply());
            QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("StatusNotifierItemRegistered"));
            signal << item.service + item.path;
            connection.send(signal);
            return true;
        }
        if (message.member() == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
};

// Asks the item's owner for one property and blocks until the reply, an error or 10 seconds.
// Failures come back as an error message rather than a value, so callers have to look at the reply
// before unpacking it.
QDBusMessage getProperty(const Item& item, const char* name) {
    QDBusMessage call = QDBusMessage::createMethodCall(item.service, item.path, kProperties, QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10'000);
}

std::string describeIcon(const Item& item) {
    const QDBusMessage reply = getProperty(item, "IconPixmap");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return "icon error";
    // The property is an array of (width, height, bytes) structures inside a variant. Qt has no
    // registered type for it here and hands it over as a QDBusArgument to be read piece by piece,
    // in exactly the order of the signature. Being const selects the reading overloads.
    const QDBusArgument pixmaps = reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    pixmaps.beginArray();
    if (pixmaps.atEnd()) return "icon empty";
    int width = 0;
    int height = 0;
    QByteArray bytes;
    // Only the first structure is read; further sizes of the icon are left alone.
    pixmaps.beginStructure();
    pixmaps >> width >> height >> bytes;
    pixmaps.endStructure();
    int withAlpha = 0;
    // Counts the fully opaque pixels near the sign's colour: red 241 to 255, green 48 to 70 and
    // blue 37 to 59. A pixel of ff ff 3b 30 counts here and in withAlpha; 80 ff 3b 30 counts in
    // withAlpha alone.
    int red = 0;
    // Network-order ARGB: the alpha byte first.
    for (qsizetype i = 0; i + 3 < bytes.size(); i += 4) {
        // The cast keeps bytes above 127 positive where char is signed; 0xff would otherwise
        // compare as -1.
        const auto channel = [&](int at) { return int(static_cast<unsigned char>(bytes[i + at])); };
        withAlpha += channel(0) > 0 ? 1 : 0;
        // 0xff3b30, opaque, give or take a few steps.
        red += channel(0) == 255 && channel(1) > 0xf0 && std::abs(channel(2) - 0x3b) < 12 && std::abs(channel(3) - 0x30) < 12;
    }
    return "icon " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(withAlpha) + " " +
           std::to_string(red);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Watcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name is claimed, so whoever sees the name appear finds
    // the object already there.
    if (!bus.registerVirtualObject(kPath, &watcher) || !bus.registerService(kInterface)) {
        std::fprintf(stderr, "StatusNotifierWatcherPeer: cannot serve the watcher\n");
        return 1;
    }
    // The returned notifier has to be kept until exec() returns, as destroying it ends the reading
    // of commands. The handler holds references to the watcher and the bus, which are declared
    // earlier and so outlive it.
    const auto input = lumora::peers::followStdinLines(application, [&](const std::string& command) {
        std::string answer;
        if (command == "items") {
            answer = "items " + std::to_string(watcher.items.size());
        } else if (watcher.items.isEmpty()) {
            answer = "none";
        } else if (command == "icon") {
            answer = describeIcon(watcher.items.first());
        } else if (command == "menu") {
            const QDBusMessage reply = getProperty(watcher.items.first(), "Menu");
            answer = reply.arguments().isEmpty()
                         ? "menu error"
                         : "menu " + reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path().toStdString();
        } else if (command == "activate") {
            const Item& item = watcher.items.first();
            QDBusMessage call = QDBusMessage::createMethodCall(item.service, item.path, QStringLiteral("org.kde.StatusNotifierItem"),
                                                               QStringLiteral("Activate"));
            call << 0 << 0;
            // The reply is not waited for: "ok" says that the call was sent, not that the item has
            // acted on it.
            bus.asyncCall(call);
            answer = "ok";
        } else {
            answer = "bad";
        }
        std::printf("%s\n", answer.c_str());
        // Stdout is a pipe under a test and so is buffered in blocks; unflushed, the answer would
        // stay here while the asker waits.
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
