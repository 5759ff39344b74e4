/*
 * Sends calls to the desktop portal over D-Bus and hands each caller the answer, which arrives
 * later as a Response signal on a request object. call() files the callbacks in pending_ under the
 * predicted object path and subscribes there; the method reply then confirms that path, moves the
 * entry to another, or reports a failure. An entry is taken out of pending_ before its callback
 * runs, so a late reply or a repeated signal finds nothing to call.
 */
#include "DesktopPortal/PortalRequest.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

#include "FernhollowLogger/Logger.h"

namespace lumora::platform {
namespace {

// The portal answers the call at once and the person later; the call waits
// only for a portal that is being started by the bus.
constexpr int kCallTimeoutMs = 30'000;

const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");
// SLOT turns the signature into text that is matched at run time, so a change to response()'s
// parameters must be repeated here.
const char* const kResponseSlot = SLOT(response(uint, QVariantMap));

fernhollowlogger::Logger& logger() {
    static fernhollowlogger::Logger instance("platform.portal");
    return instance;
}

}  // namespace

const QString& PortalRequests::service() {
    static const QString name = QStringLiteral("org.freedesktop.portal.Desktop");
    return name;
}

const QString& PortalRequests::path() {
    static const QString name = QStringLiteral("/org/freedesktop/portal/desktop");
    return name;
}

PortalRequests::PortalRequests(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

PortalRequests::~PortalRequests() {
    while (!pending_.empty()) {
        // Restarting from begin() each time keeps the loop valid even if an answer changes
        // pending_.
        auto node = pending_.extract(pending_.begin());
        unfollow(node.key());
        if (node.mapped().answer) node.mapped().answer(kCancelled, {});
    }
}

QString PortalRequests::newToken() {
    return QStringLiteral("lumora%1_%2").arg(++nextToken_).arg(QRandomGenerator::global()->generate());
}

QString PortalRequests::requestPath(const QString& sender, const QString& token) {
    // Sender ":1.42" with token "lumora1_7" gives ".../request/1_42/lumora1_7"; object paths allow
    // neither colons nor dots.
    QString name = sender.startsWith(u':') ? sender.mid(1) : sender;
    name.replace(u'.', u'_');
    return path() + QStringLiteral("/request/") + name + u'/' + token;
}

void PortalRequests::call(const QDBusMessage& call, const QString& token, Answer answer, Failure failure) {
    const QString predicted = requestPath(bus_.baseService(), token);
    pending_[predicted] = Pending{std::move(answer), std::move(failure)};
    // Subscribing before the call is sent keeps a quick answer from being missed.
    follow(predicted);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, predicted] {
        watcher->deleteLater();
        // The signal can overtake the method reply; the request is then already settled.
        if (!pending_.contains(predicted)) return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            auto node = pending_.extract(predicted);
            unfollow(predicted);
            if (node.mapped().failure) node.mapped().failure(reply.error());
            return;
        }
        const QString handle = reply.value().path();
        if (handle != predicted && !handle.isEmpty()) {
            auto node = pending_.extract(predicted);
            unfollow(predicted);
            // Rekeying the extracted node moves the callbacks to the path the portal really uses.
            node.key() = handle;
            pending_.insert(std::move(node));
            follow(handle);
        }
    });
}

void PortalRequests::follow(const QString& request) {
    if (!bus_.connect(service(), request, kRequest, kResponse, this, kResponseSlot)) {
        logger().warning([] { return std::string("cannot follow a portal request's answer"); });
    }
}

void PortalRequests::unfollow(const QString& request) {
    bus_.disconnect(service(), request, kRequest, kResponse, this, kResponseSlot);
}

void PortalRequests::response(uint code, const QVariantMap& results) {
    // message() is the signal being delivered, and its path tells which request it answers.
    auto node = pending_.extract(message().path());
    if (node.empty()) return;
    unfollow(node.key());
    if (node.mapped().answer) node.mapped().answer(code, results);
}

}  // namespace lumora::platform
