/*
 * Opens the desktop portal's file dialog over D-Bus and turns its reply into a FileChooserAnswer.
 * chooseFiles sends an OpenFile call through requests_, which comes back either with a response
 * code and results or with a D-Bus error. Chosen URIs pass through acceptedFiles, which keeps
 * existing local files only. Rule and Filter let Qt marshal the MIME filter; the constructor
 * registers them, so this is done before any call is sent.
 */
#include "FileChooser/PortalFileChooser.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFileInfo>
#include <QList>
#include <QMetaType>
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

// The order of the fields is the wire format: an unsigned integer, then a string, inside one
// structure. The reading operator must mirror it.
QDBusArgument& operator<<(QDBusArgument& argument, const Rule& rule) {
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}
// Filters are only sent here, but qDBusRegisterMetaType needs a reading operator for each type as
// well.
const QDBusArgument& operator>>(const QDBusArgument& argument, Rule& rule) {
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}
// The rules go out as an array through Qt's list operator, which calls the Rule operator for each
// element.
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

// These must stand at global scope, since the macro specialises a Qt template, and ahead of the
// first QVariant::fromValue of these types.
Q_DECLARE_METATYPE(lumora::platform::portalfilechooser::Rule)
Q_DECLARE_METATYPE(lumora::platform::portalfilechooser::Filter)

namespace lumora::platform {
namespace {

namespace pfc = portalfilechooser;

const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

fernhollowlogger::Logger& logger() {
    static fernhollowlogger::Logger instance("platform.filechooser");
    return instance;
}

// Registration is process-wide, so it runs once however many choosers are built.
void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<pfc::Rule>();
        qDBusRegisterMetaType<pfc::Filter>();
        qDBusRegisterMetaType<pfc::Filters>();
    });
}

QVariantMap options(const FileChooserRequest& request, const QString& token) {
    QVariantMap options;
    // The portal derives the path of its request object from this token, so it must be the same
    // token that goes to requests_.call.
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("multiple"), request.multiple);
    options.insert(QStringLiteral("directory"), false);
    options.insert(QStringLiteral("modal"), true);
    // Without MIME types the option is left out altogether, and filterName is then unused. With
    // image/png and image/jpeg, one filter goes out holding the rules (1, "image/png") and (1,
    // "image/jpeg").
    if (!request.mimeTypes.empty()) {
        pfc::Filter filter{QString::fromStdString(request.filterName), {}};
        for (const auto& type : request.mimeTypes) filter.rules.push_back({1, QString::fromStdString(type)});
        options.insert(QStringLiteral("filters"), QVariant::fromValue(pfc::Filters{filter}));
    }
    if (request.folder) {
        // A file name as bytes with its terminating zero, as the portal takes paths.
        QByteArray folder = QByteArray::fromStdString(request.folder->string());
        // The byte array does not count a terminator by itself, so "/tmp" must be sent as five
        // bytes.
        folder.append('\0');
        options.insert(QStringLiteral("current_folder"), folder);
    }
    return options;
}

}  // namespace

const char* PortalFileChooser::serviceName() { return "org.freedesktop.portal.Desktop"; }

PortalFileChooser::PortalFileChooser(QDBusConnection bus, QObject* parent) : QObject(parent), requests_(std::move(bus)) {
    registerTypes();
}

PortalFileChooser::~PortalFileChooser() = default;

// Keeps the order of the URIs and drops unusable ones with a warning. The result can be shorter
// than the input, or empty.
std::vector<std::filesystem::path> PortalFileChooser::acceptedFiles(const QStringList& uris) {
    std::vector<std::filesystem::path> files;
    for (const QString& uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        const bool local = url.isValid() && url.scheme() == QLatin1String("file") &&
                           (url.host().isEmpty() || url.host() == QLatin1String("localhost")) && !url.hasQuery() &&
                           !url.hasFragment();
        const QString path = local ? url.toLocalFile() : QString();
        const QFileInfo info(path);
        // isFile is false for directories and for paths that do not exist, so either is dropped
        // here.
        if (path.isEmpty() || !info.isAbsolute() || !info.isFile()) {
            // Cut to 200 characters, because the text comes from another process and could be of
            // any length.
            logger().warning([&] { return "portal answer dropped, not a file: " + uri.left(200).toStdString(); });
            continue;
        }
        files.emplace_back(path.toStdString());
    }
    return files;
}

void PortalFileChooser::chooseFiles(FileChooserRequest request, std::function<void(FileChooserAnswer)> answer) {
    if (!requests_.connected()) {
        // Even this immediate failure is posted to the event loop, so the caller never sees its
        // callback run inside chooseFiles.
        QTimer::singleShot(0, this, [answer = std::move(answer)] { answer({FileChooserAnswer::Outcome::unavailable, {}}); });
        return;
    }
    const QString token = requests_.newToken();
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::path(), kInterface, QStringLiteral("OpenFile"));
    // The portal takes the parent window, the title and the options, in this order. The empty
    // string means no parent window.
    call << QString() << QString::fromStdString(request.title) << options(request, token);
    // Either end answers, once; a dialog still open when this chooser goes answers as cancelled.
    auto shared = std::make_shared<std::function<void(FileChooserAnswer)>>(std::move(answer));
    requests_.call(
        call, token,
        [shared](uint code, const QVariantMap& results) {
            switch (code) {
            // The outcome is chosen even when acceptedFiles drops everything, so callers must
            // allow for an empty list. Missing "uris" also read as an empty list.
            case PortalRequests::kAnswered:
                (*shared)(
                    {FileChooserAnswer::Outcome::chosen, acceptedFiles(results.value(QStringLiteral("uris")).toStringList())});
                return;
            case PortalRequests::kCancelled: break;
            // Other codes are logged, then answered as cancelled just like the person's own
            // cancel.
            default:
                logger().info([&] { return "the file chooser ended without a choice (" + std::to_string(code) + ")"; });
                break;
            }
            (*shared)({FileChooserAnswer::Outcome::cancelled, {}});
        },
        [shared](const QDBusError& error) {
            // The call itself failed, so this reports unavailable, which tells the caller to show
            // its own dialog; cancelled would not.
            logger().info([&] { return "no file chooser portal: " + error.name().toStdString(); });
            (*shared)({FileChooserAnswer::Outcome::unavailable, {}});
        });
}

}  // namespace lumora::platform
