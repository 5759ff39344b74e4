/*
 * Answers questions about the desktop from two sources: X11 window properties for the front
 * application and titles, and the session bus for media players. Bus traffic goes through call(),
 * which turns an error reply or a timeout into an empty result, so callers only have to handle "no
 * answer". X11 yields a window and then the pid it declares, and that pid is turned into an
 * executable name. The player list asks the bus daemon for names and pids first, then asks the
 * players themselves for their properties. Everything runs synchronously on the calling thread.
 */
#include "UserActivity/LinuxUserActivityProbe.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <limits>
#include <ranges>

#include "WindowSystem/X11Display.h"
#include "ProcessIdentity/ProcessIdentity.h"

namespace lumora::platform {
namespace {

// A player that does not answer within this costs no more.
constexpr int callTimeoutMs = 250;
const QString mprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString spotifyName = QStringLiteral("org.mpris.MediaPlayer2.spotify");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// An empty optional means that the call failed; an empty list is a successful reply without
// arguments. Callers have to check for both before using front().
std::optional<QList<QVariant>> call(QDBusConnection& bus, const QString& service, const QString& path,
                                    const QString& interface, const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The limit holds for one call, not for a whole listing. A hung player still has its pid
    // answered by the daemon, but its two property reads can each time out: 2 × 250 = 500 ms for
    // that player.
    const QDBusMessage reply = bus.call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return reply.arguments();
}

std::optional<QList<QVariant>> busCall(QDBusConnection& bus, const QString& method, const QList<QVariant>& arguments) {
    return call(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), method, arguments);
}

// One property of the player interface, unwrapped from its variant.
std::optional<QVariant> playerProperty(QDBusConnection& bus, const QString& service, const char* name) {
    const auto reply = call(bus, service, QStringLiteral("/org/mpris/MediaPlayer2"),
                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                            {playerInterface, QString::fromLatin1(name)});
    if (!reply || reply->isEmpty() || !reply->front().canConvert<QDBusVariant>()) return std::nullopt;
    return reply->front().value<QDBusVariant>().variant();
}

// Metadata is a{sv}; anything else reads as no metadata.
QVariantMap metadataOf(const QVariant& value) {
    QVariantMap map;
    // Qt hands over a nested dictionary as a QDBusArgument that is still to be unpacked. The
    // signature is compared first because the extraction assumes that shape.
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1String("a{sv}")) argument >> map;
    } else if (value.typeId() == QMetaType::QVariantMap) {
        map = value.toMap();
    }
    return map;
}

// A track id can arrive as an object path or as a plain string, so both are accepted. The exact
// type id is compared so that a value merely convertible to one of them is not taken for it; other
// types give an empty text, which isPodcastItem answers with false.
std::string textOf(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>() && value.typeId() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path().toStdString();
    }
    if (value.typeId() == QMetaType::QString) return value.toString().toStdString();
    return {};
}

}  // namespace

LinuxUserActivityProbe::LinuxUserActivityProbe(std::shared_ptr<windowsystem::X11Display> display, QDBusConnection bus)
    : display_(std::move(display)), bus_(std::move(bus)) {}

LinuxUserActivityProbe::~LinuxUserActivityProbe() = default;

// No window or no declared pid means no application at all. A known pid whose executable cannot be
// named still gives an application, with an empty bundleIdentifier.
std::optional<FrontApplication> LinuxUserActivityProbe::frontmostApplication() {
    if (!display_) return std::nullopt;
    const auto window = display_->activeWindow();
    if (!window) return std::nullopt;
    const auto pid = display_->declaredPid(*window);
    if (!pid) return std::nullopt;
    return FrontApplication{*pid, bundleIdForRunningPid(*pid)};
}

std::optional<std::string> LinuxUserActivityProbe::frontWindowTitle(std::int32_t pid) {
    if (!display_) return std::nullopt;
    // The list runs from the bottom window to the top one, so it is walked backwards to meet the
    // topmost first.
    for (const auto window : std::views::reverse(display_->clientListStacking())) {
        // A window that declares no pid gives an empty optional, which is unequal to any number,
        // so it is skipped here as well.
        if (display_->declaredPid(window) != pid || !display_->isNormalWindow(window)) continue;
        // An untitled window does not end the search: the next lower window of the same process
        // may supply the title.
        if (auto title = display_->title(window); title && !title->empty()) return title;
    }
    return std::nullopt;
}

bool LinuxUserActivityProbe::isRunning(std::int32_t pid, const std::string& bundleIdentifier) {
    // An unnamed process gives an empty optional, which equals no string, not even an empty one.
    // Comparing names also catches a pid that has been reused by a different executable.
    return bundleIdForRunningPid(pid) == bundleIdentifier;
}

std::vector<MediaPlayer> LinuxUserActivityProbe::mediaPlayers() {
    std::vector<MediaPlayer> players;
    const auto names = busCall(bus_, QStringLiteral("ListNames"), {});
    if (!names || names->isEmpty()) return players;
    QStringList services = names->front().toStringList();
    // Sorting by service name gives the stable order the interface promises, so two listings of
    // unchanged players compare equal.
    services.sort();
    for (const QString& service : services) {
        if (!service.startsWith(mprisPrefix)) continue;
        // The daemon answers this, not the player. A service that left the bus since ListNames
        // gives an error and is skipped.
        const auto pidReply = busCall(bus_, QStringLiteral("GetConnectionUnixProcessID"), {service});
        if (!pidReply || pidReply->isEmpty() || pidReply->front().typeId() != QMetaType::UInt) continue;
        const auto pid = pidReply->front().toUInt();
        // The pid arrives unsigned but is stored as a signed 32-bit number: 2147483647 is kept,
        // 2147483648 would turn negative and is skipped.
        if (pid == 0 || pid > static_cast<unsigned>(std::numeric_limits<std::int32_t>::max())) continue;
        MediaPlayer player;
        player.pid = static_cast<std::int32_t>(pid);
        if (service == spotifyName) {
            player.role = PlayerRole::spotify;
        } else {
            const auto executable = bundleIdForRunningPid(player.pid);
            // A process whose executable cannot be named is kept as music; only a positive match
            // with a browser drops the player.
            if (executable && browserIdentifierOfExecutable(*executable)) continue;  // a browser's tab, not music
            player.role = PlayerRole::music;
        }
        const auto status = playerProperty(bus_, service, "PlaybackStatus");
        // A missing answer, a value of another type and any other status all read as not playing;
        // the player stays in the list.
        player.playing = status && status->typeId() == QMetaType::QString && status->toString() == QLatin1String("Playing");
        if (const auto metadata = playerProperty(bus_, service, "Metadata")) {
            const QVariantMap map = metadataOf(*metadata);
            // One hit is enough, so a player that leaves the URL empty is still recognised by its
            // track id.
            player.podcast = isPodcastItem(textOf(map.value(QStringLiteral("xesam:url")))) ||
                             isPodcastItem(textOf(map.value(QStringLiteral("mpris:trackid"))));
        }
        players.push_back(player);
    }
    return players;
}

}  // namespace lumora::platform
