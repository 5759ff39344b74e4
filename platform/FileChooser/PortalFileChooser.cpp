#include "FileChooser/PortalFileChooser.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QList>
#include <QMetaType>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <mutex>

#include "FernhollowLogger/Logger.h"

namespace lumora::platform::portalfilechooser {

// One rule of a filter: 0 a glob pattern, 1 a MIME type.
struct Rule {
    uint kind = 1;
    QString pattern;
};
// A named filter, the portal's (sa(us)).
struct Filter {
    QString name;
    QList<Rule> rules;
};
using Filters = QList<Filter>;

QDBusArgument& operator<<(QDBusArgument& argument, const Rule& rule) {
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Rule& rule) {
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const Filter& filter) {
    argument.beginStructure();
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Filter& filter) {
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}

}  // namespace lumora::platform::portalfilechooser

Q_DECLARE_METATYPE(lumora::platform::portalfilechooser::Rule)
Q_DECLARE_METATYPE(lumora::platform::portalfilechooser::Filter)

namespace lumora::platform {
namespace {

namespace pfc = portalfilechooser;

// The portal answers the call at once and the person later; the call waits
// only for a portal that is being started by the bus.
constexpr int kCallTimeoutMs = 30'000;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");
const char* const kResponseSlot = SLOT(response(uint, QVariantMap));

fernhollowlogger::Logger& logger() {
    static fernhollowlogger::Logger instance("platform.filechooser");
    return instance;
}

void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<pfc::Rule>();
        qDBusRegisterMetaType<pfc::Filter>();
        qDBusRegisterMetaType<pfc::Filters>();
    });
}

// The request object the portal makes for `token` of the connection `sender` (":1.42").
QString requestPath(const QString& sender, const QString& token) {
    QString name = sender.startsWith(u':') ? sender.mid(1) : sender;
    name.replace(u'.', u'_');
    return kPath + QStringLiteral("/request/") + name + u'/' + token;
}

QVariantMap options(const FileChooserRequest& request, const QString& token) {
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("multiple"), request.multiple);
    options.insert(QStringLiteral("directory"), false);
    options.insert(QStringLiteral("modal"), true);
    if (!request.mimeTypes.empty()) {
        pfc::Filter filter{QString::fromStdString(request.filterName), {}};
        for (const auto& type : request.mimeTypes) filter.rules.push_back({1, QString::fromStdString(type)});
        options.insert(QStringLiteral("filters"), QVariant::fromValue(pfc::Filters{filter}));
    }
    if (request.folder) {
        // A file name as bytes with its terminating zero, as the portal takes paths.
        QByteArray folder = QByteArray::fromStdString(request.folder->string());
        folder.append('\0');
        options.insert(QStringLiteral("current_folder"), folder);
    }
    return options;
}

}  // namespace

const char* PortalFileChooser::serviceName() { return "org.freedesktop.portal.Desktop"; }

PortalFileChooser::PortalFileChooser(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    registerTypes();
}

PortalFileChooser::~PortalFileChooser() {
    while (!pending_.empty()) finish(pending_.begin()->first, {FileChooserAnswer::Outcome::cancelled, {}});
}

std::vector<std::filesystem::path> PortalFileChooser::acceptedFiles(const QStringList& uris) {
    std::vector<std::filesystem::path> files;
    for (const QString& uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        const bool local = url.isValid() && url.scheme() == QLatin1String("file") &&
                           (url.host().isEmpty() || url.host() == QLatin1String("localhost")) && !url.hasQuery() &&
                           !url.hasFragment();
        const QString path = local ? url.toLocalFile() : QString();
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isAbsolute() || !info.isFile()) {
            logger().warning([&] { return "portal answer dropped, not a file: " + uri.left(200).toStdString(); });
            continue;
        }
        files.emplace_back(path.toStdString());
    }
    return files;
}

void PortalFileChooser::chooseFiles(FileChooserRequest request, std::function<void(FileChooserAnswer)> answer) {
    if (!bus_.isConnected()) {
        QTimer::singleShot(0, this, [answer = std::move(answer)] { answer({FileChooserAnswer::Outcome::unavailable, {}}); });
        return;
    }
    const QString token = QStringLiteral("lumora%1_%2").arg(++nextToken_).arg(QRandomGenerator::global()->generate());
    const QString predicted = requestPath(bus_.baseService(), token);
    // Subscribed before the call, so that an answer given at once is not missed.
    pending_[predicted] = Pending{std::move(answer)};
    follow(predicted);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("OpenFile"));
    call << QString() << QString::fromStdString(request.title) << options(request, token);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, predicted] {
        watcher->deleteLater();
        if (!pending_.contains(predicted)) return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            logger().info([&] { return "no file chooser portal: " + reply.error().name().toStdString(); });
            finish(predicted, {FileChooserAnswer::Outcome::unavailable, {}});
            return;
        }
        // Older portals ignore the token and name the request themselves.
        const QString handle = reply.value().path();
        if (handle != predicted && !handle.isEmpty()) {
            auto node = pending_.extract(predicted);
            unfollow(predicted);
            node.key() = handle;
            pending_.insert(std::move(node));
            follow(handle);
        }
    });
}

void PortalFileChooser::follow(const QString& path) {
    if (!bus_.connect(kService, path, kRequest, kResponse, this, kResponseSlot)) {
        logger().warning([] { return std::string("cannot follow the file chooser portal's answer"); });
    }
}

void PortalFileChooser::unfollow(const QString& path) { bus_.disconnect(kService, path, kRequest, kResponse, this, kResponseSlot); }

void PortalFileChooser::response(uint code, const QVariantMap& results) {
    const QString path = message().path();
    if (!pending_.contains(path)) return;
    switch (code) {
        case 0:
            finish(path, {FileChooserAnswer::Outcome::chosen, acceptedFiles(results.value(QStringLiteral("uris")).toStringList())});
            break;
        case 1:
            finish(path, {FileChooserAnswer::Outcome::cancelled, {}});
            break;
        default:
            logger().info([&] { return "the file chooser ended without a choice (" + std::to_string(code) + ")"; });
            finish(path, {FileChooserAnswer::Outcome::cancelled, {}});
            break;
    }
}

void PortalFileChooser::finish(const QString& path, FileChooserAnswer answer) {
    auto node = pending_.extract(path);
    if (node.empty()) return;
    unfollow(path);
    if (node.mapped().answer) node.mapped().answer(std::move(answer));
}

}  // namespace lumora::platform
