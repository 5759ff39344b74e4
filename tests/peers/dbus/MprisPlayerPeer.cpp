// A media player on the session bus for tests: it owns the MPRIS name given
// as its first argument and answers the player interface's PlaybackStatus and
// Metadata. Arguments: <bus name> <status> [<xesam:url> [<mpris:trackid>]];
// the status "wrong-types" answers both properties with values of the wrong
// type. Prints "ready" once the name is owned, and runs until killed.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <cstdio>

namespace {

class Player final : public QDBusVirtualObject {
public:
    Player(QString status, QString url, QString trackId)
        : status_(std::move(status)), url_(std::move(url)), trackId_(std::move(trackId)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
            message.member() != QLatin1String("Get") || message.arguments().size() != 2) {
            return false;
        }
        const QString property = message.arguments().at(1).toString();
        const bool wrong = status_ == QLatin1String("wrong-types");
        QVariant value;
        if (property == QLatin1String("PlaybackStatus")) {
            value = wrong ? QVariant(42) : QVariant(status_);
        } else if (property == QLatin1String("Metadata")) {
            QVariantMap metadata;
            if (!url_.isEmpty()) metadata.insert(QStringLiteral("xesam:url"), url_);
            if (!trackId_.isEmpty()) metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId_)));
            value = wrong ? QVariant(QStringLiteral("not a map")) : QVariant(metadata);
        } else {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), property));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }

private:
    QString status_;
    QString url_;
    QString trackId_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: MprisPlayerPeer <bus name> <status> [<url> [<track id>]]\n");
        return 2;
    }
    Player player(arguments.at(2), arguments.value(3), arguments.value(4));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player) ||
        !bus.registerService(arguments.at(1))) {
        std::fprintf(stderr, "MprisPlayerPeer: cannot serve %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
