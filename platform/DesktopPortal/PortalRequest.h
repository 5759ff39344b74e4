#pragma once

// Calls to the desktop portal that answer later (xdg-desktop-portal on the
// session bus): the call returns a request object at once, and that object's
// Response signal carries the answer. A call names its request with a handle
// token of ours, so the answer is followed before the call is made and an
// answer given at once is not missed; a portal that names the request itself
// (older ones) is followed there instead. Each call is answered once: with the
// response's code and results, or with the call's error. Lives on the thread
// that makes it.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>

namespace lumora::platform {

class PortalRequests final : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // The portal's response codes.
    static constexpr uint kAnswered = 0;
    static constexpr uint kCancelled = 1;
    static constexpr uint kEnded = 2;

    using Answer = std::function<void(uint code, const QVariantMap& results)>;
    using Failure = std::function<void(const QDBusError& error)>;

    explicit PortalRequests(QDBusConnection bus, QObject* parent = nullptr);
    // Requests still waiting are answered as cancelled.
    ~PortalRequests() override;

    static const QString& service();
    static const QString& path();

    // A new handle token: the caller puts it in the call's options.
    QString newToken();
    // Makes `call`, whose options carry `token`; `answer` or `failure` later, once.
    void call(const QDBusMessage& call, const QString& token, Answer answer, Failure failure);
    // The path the portal gives the request of `token` made by connection `sender` (":1.42").
    static QString requestPath(const QString& sender, const QString& token);

    bool connected() const { return bus_.isConnected(); }
    QDBusConnection& bus() { return bus_; }

private Q_SLOTS:
    void response(uint code, const QVariantMap& results);

private:
    struct Pending {
        Answer answer;
        Failure failure;
    };
    void follow(const QString& path);
    void unfollow(const QString& path);

    QDBusConnection bus_;
    std::map<QString, Pending> pending_;  // by request path
    std::uint64_t nextToken_ = 0;
};

}  // namespace lumora::platform
