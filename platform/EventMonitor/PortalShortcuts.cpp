/*
 * Binds shortcuts through the desktop portal over D-Bus, in steps that each start from the answer
 * to the last: `checkVersion`, `createSession`, then `bindInSession`. `asked_` keeps the requested
 * list, which orders the results and filters incoming signals; `session_` holds the portal's
 * session path and is set only while a session is open. Signals are dropped unless they name that
 * session. When the desktop closes it, `session_` is emptied and the next `bind` goes through all
 * the steps again.
 */
#include "EventMonitor/PortalShortcuts.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QTimer>

#include <mutex>

#include "FernhollowLogger/Logger.h"

namespace lumora::eventmonitor::portalshortcuts {

// Writes the D-Bus structure (sa{sv}). The reading operator below must take the fields in the same
// order.
QDBusArgument& operator<<(QDBusArgument& argument, const Entry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Entry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

// Qt can marshal these types inside a QVariant only once they are registered; `call_once` lets
// every PortalShortcuts ask for it.
void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<Entry>();
        qDBusRegisterMetaType<QList<Entry>>();
    });
}

}  // namespace lumora::eventmonitor::portalshortcuts

namespace lumora::eventmonitor {
namespace {

namespace ps = portalshortcuts;
using platform::PortalRequests;

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
// Bounds the wait for the version, so a silent portal ends as an error reply and thus as
// unavailable.
constexpr int kPropertyTimeoutMs = 10'000;

fernhollowlogger::Logger& logger() {
    static fernhollowlogger::Logger instance("platform.shortcuts");
    return instance;
}

// A portal's text, for the log: short and printable.
std::string printable(const QString& text) {
    // Cut first, then cleaned: a line break in the portal's text becomes "?" and cannot split the
    // log line.
    QString kept = text.left(80);
    for (QChar& c : kept)
        if (!c.isPrint()) c = u'?';
    return kept.toStdString();
}

// A session object of the portal's: a path below its own, of object-path characters only.
bool isSessionPath(const QString& path) {
    // With P as the portal's path, P/session/1_7/t passes, while P/session/, P/session/a-b and
    // P/session/a//b do not. An empty text fails as well.
    if (!path.startsWith(PortalRequests::path() + QStringLiteral("/session/")) || path.endsWith(u'/')) return false;
    // The bound of 128 is needed because `isLetterOrNumber` also accepts letters outside ASCII.
    for (const QChar c : path)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'/') return false;
    return !path.contains(QStringLiteral("//"));
}

}  // namespace

PortalShortcuts::PortalShortcuts(QDBusConnection bus, Transition transition, QObject* parent)
    : QObject(parent), requests_(std::move(bus)), transition_(std::move(transition)) {
    // Must come before `bindInSession` puts a list of entries in a message.
    ps::registerTypes();
}

PortalShortcuts::~PortalShortcuts() {
    if (!session_) return;
    // Sent without waiting for an answer, so destruction does not stall on the portal.
    requests_.bus().call(QDBusMessage::createMethodCall(PortalRequests::service(), *session_, kSession, QStringLiteral("Close")),
                         QDBus::NoBlock);
}

// Asks for the portal's `version` property without blocking. An error, a timeout, a value that is
// no number and version 0 all give false.
void PortalShortcuts::checkVersion(std::function<void(bool)> then) {
    QDBusMessage get = QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    // Parented to this object, which is also the connection's context: if it is destroyed first,
    // `then` is not called.
    auto* watcher = new QDBusPendingCallWatcher(requests_.bus().asyncCall(get, kPropertyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
        // Deferred, since the watcher is still emitting the signal that runs this.
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) {
            logger().info([&] { return "no global shortcuts portal: " + reply.error().name().toStdString(); });
            then(false);
            return;
        }
        // Tells a real 0 from a value that does not convert, as `toUInt` returns 0 for both.
        bool number = false;
        const uint version = reply.value().variant().toUInt(&number);
        if (!number || version < 1)
            logger().info([&] { return "global shortcuts portal of version " + std::to_string(version); });
        then(number && version >= 1);
    });
}

void PortalShortcuts::bind(std::vector<PortalShortcut> shortcuts, std::function<void(Binding)> done) {
    // Stored before anything is sent, because `bindInSession` and `boundFrom` read the list from
    // here in later callbacks.
    asked_ = std::move(shortcuts);
    if (!requests_.connected()) {
        // Goes through the event loop so that `done` does not run inside `bind`, just as on the
        // paths that wait for the portal.
        QTimer::singleShot(0, this, [done = std::move(done)] { done({Outcome::unavailable, {}}); });
        return;
    }
    if (session_) {
        bindInSession(std::move(done));
        return;
    }
    checkVersion([this, done = std::move(done)](bool available) mutable {
        if (!available) {
            done({Outcome::unavailable, {}});
            return;
        }
        createSession([this, done = std::move(done)](bool declined, bool failed) mutable {
            if (failed || declined) {
                // The list is empty here, whereas a refusal in `bindInSession` still lists every
                // shortcut, each without a trigger.
                done({failed ? Outcome::unavailable : Outcome::declined, {}});
                return;
            }
            bindInSession(std::move(done));
        });
    });
}

// Reports (true, false) when the request was not granted, (false, true) when it failed or gave an
// unusable path, and (false, false) once `session_` is set.
void PortalShortcuts::createSession(std::function<void(bool declined, bool failed)> then) {
    if (!listening_) {
        // Followed before the first session exists, so no activation of it is missed.
        QDBusConnection& bus = requests_.bus();
        const QString& service = PortalRequests::service();
        const QString& path = PortalRequests::path();
        // These signals come from the portal's own object, not from the session's, so one
        // subscription serves later sessions too.
        listening_ =
            bus.connect(service, path, kInterface, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage))) &&
            bus.connect(service, path, kInterface, QStringLiteral("Deactivated"), this, SLOT(deactivated(QDBusMessage))) &&
            bus.connect(service, path, kInterface, QStringLiteral("ShortcutsChanged"), this, SLOT(changed(QDBusMessage)));
        if (!listening_) logger().warning([] { return std::string("cannot follow the global shortcuts portal"); });
    }
    // The same token goes into the options and to `requests_.call`: the portal builds the
    // request's object path from it, which is how the response is matched. The session gets a
    // token of its own.
    const QString token = requests_.newToken();
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("session_handle_token"), requests_.newToken());
    QDBusMessage call = QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::path(), kInterface,
                                                       QStringLiteral("CreateSession"));
    call << options;
    // Shared because the answer and the error callback both need the one function.
    auto shared = std::make_shared<std::function<void(bool, bool)>>(std::move(then));
    requests_.call(
        call, token,
        [this, shared](uint code, const QVariantMap& results) {
            if (code != PortalRequests::kAnswered) {
                (*shared)(true, false);
                return;
            }
            const QString handle = results.value(QStringLiteral("session_handle")).toString();
            // The path is used in later calls and compared with every signal, so it is checked
            // before it is kept. A missing result reads as empty text and fails here.
            if (!isSessionPath(handle)) {
                logger().warning([&] { return "the shortcuts portal gave no session: " + printable(handle); });
                (*shared)(false, true);
                return;
            }
            // Set before the callback runs, since `bindInSession` dereferences it.
            session_ = handle;
            // `Closed` is sent from the session's own path, so it is followed anew for each
            // session and dropped again in `forgetSession`.
            requests_.bus().connect(PortalRequests::service(), handle, kSession, QStringLiteral("Closed"), this,
                                    SLOT(sessionClosed(QDBusMessage)));
            (*shared)(false, false);
        },
        [shared](const QDBusError& error) {
            logger().info([&] { return "the shortcuts portal made no session: " + error.name().toStdString(); });
            (*shared)(false, true);
        });
}

// Needs `session_` to be set.
void PortalShortcuts::bindInSession(std::function<void(Binding)> done) {
    QList<ps::Entry> entries;
    for (const auto& shortcut : asked_) {
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), QString::fromStdString(shortcut.description));
        // Without a preference the key is left out rather than sent empty.
        if (!shortcut.preferredTrigger.empty())
            properties.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(shortcut.preferredTrigger));
        entries.push_back({QString::fromStdString(shortcut.id), properties});
    }
    const QString token = requests_.newToken();
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::path(), kInterface,
                                                       QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(*session_)) << QVariant::fromValue(entries) << QString() << options;
    auto shared = std::make_shared<std::function<void(Binding)>>(std::move(done));
    requests_.call(
        call, token,
        [this, shared](uint code, const QVariantMap& results) {
            if (code != PortalRequests::kAnswered) {
                (*shared)({Outcome::declined, boundFrom({})});
                return;
            }
            (*shared)({Outcome::bound, boundFrom(results.value(QStringLiteral("shortcuts")))});
        },
        [this, shared](const QDBusError& error) {
            logger().info([&] { return "the shortcuts portal bound nothing: " + error.name().toStdString(); });
            (*shared)({Outcome::unavailable, boundFrom({})});
        });
}

// Gives one entry per asked shortcut, whatever the desktop sent. Asked for "a" and "b" and told
// only of "b" with trigger "Ctrl+1", it returns "a" with an empty trigger, then "b" with "Ctrl+1".
// Ids nobody asked for are dropped.
std::vector<BoundShortcut> PortalShortcuts::boundFrom(const QVariant& shortcuts) const {
    QList<ps::Entry> entries;
    if (shortcuts.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = shortcuts.value<QDBusArgument>();
        // Read only if the signature matches what the entry operators expect; otherwise the list
        // stays empty and all triggers come out empty.
        if (argument.currentSignature() == QLatin1String("a(sa{sv})")) argument >> entries;
    }
    // In the order asked for; a shortcut the desktop left out, or gave no
    // trigger, is not bound.
    std::vector<BoundShortcut> bound;
    for (const auto& shortcut : asked_) {
        BoundShortcut entry{shortcut.id, {}};
        for (const auto& given : entries)
            if (given.id.toStdString() == shortcut.id)
                entry.trigger = given.properties.value(QStringLiteral("trigger_description")).toString().left(200).toStdString();
        bound.push_back(std::move(entry));
    }
    return bound;
}

void PortalShortcuts::transition(const QDBusMessage& message, KeyTransition transition) {
    const QList<QVariant> arguments = message.arguments();
    if (!session_ || arguments.size() < 2) return;
    // An argument of another type reads as an empty path, which never matches, as `session_` holds
    // only checked paths.
    if (arguments.at(0).value<QDBusObjectPath>().path() != *session_) return;
    const std::string id = arguments.at(1).toString().toStdString();
    // Only ids from the latest `bind` are passed on, and each signal at most once.
    for (const auto& shortcut : asked_) {
        if (shortcut.id != id) continue;
        if (transition_) transition_(id, transition);
        return;
    }
}

void PortalShortcuts::activated(const QDBusMessage& message) { transition(message, KeyTransition::down); }

void PortalShortcuts::deactivated(const QDBusMessage& message) { transition(message, KeyTransition::up); }

void PortalShortcuts::changed(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (!session_ || arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>().path() != *session_) return;
    // The signal's list goes through `boundFrom` too, so listeners get the same order and the same
    // empty triggers as from `bind`.
    if (changed_) changed_(boundFrom(arguments.at(1)));
}

void PortalShortcuts::sessionClosed(const QDBusMessage& message) {
    // This signal is recognised by the object that sent it, not by an argument.
    if (!session_ || message.path() != *session_) return;
    logger().info([] { return std::string("the desktop closed the shortcuts session"); });
    // Done before the handler is called, so a `bind` made from within it opens a new session
    // instead of using the closed one.
    forgetSession();
    if (closed_) closed_();
}

void PortalShortcuts::forgetSession() {
    if (!session_) return;
    // The subscription is keyed by the session's path, so it must go before `session_` is reset.
    // The portal-wide signals stay connected; `transition` and `changed` ignore them while there
    // is no session.
    requests_.bus().disconnect(PortalRequests::service(), *session_, kSession, QStringLiteral("Closed"), this,
                               SLOT(sessionClosed(QDBusMessage)));
    session_.reset();
}

}  // namespace lumora::eventmonitor
