#include <QByteArray>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusConnection>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <memory>
#include <utility>

#include "ConcurrencyKit/Continuation.h"
#include "FernhollowLogger/Logger.h"
#include "SecureStore/SecretServiceStore.h"

namespace lumora::platform {

using concurrencykit::Continuation;
using concurrencykit::Task;
using concurrencykit::withContinuation;

namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("SecureStore");
    return logger;
}

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

// A keyring that is there but does not answer (busy, stopped, stuck behind a
// prompt) must not hold the caller for D-Bus's 25 s: past this it counts as
// unavailable. The job itself runs on to its end; its late answer is dropped.
constexpr std::chrono::milliseconds kJobDeadline{5000};

// Checked before every job: qtkeychain would otherwise pick another backend
// (or none) on its own, and we want one clear answer where nothing can keep a secret.
std::optional<std::string> unavailabilityReason() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return "no D-Bus session bus: credentials are not persisted";
    // Short timeouts: this runs on the UI thread.
    constexpr int kTimeoutMs = 2000;
    auto askBus = [&](const char* method, QVariantList arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, kTimeoutMs);
    };
    const QString name = QString::fromLatin1(kSecretServiceName);
    QDBusMessage owned = askBus("NameHasOwner", {name});
    if (owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty() && owned.arguments().first().toBool()) {
        return std::nullopt;
    }
    QDBusMessage activatable = askBus("ListActivatableNames", {});
    if (activatable.type() == QDBusMessage::ReplyMessage && !activatable.arguments().isEmpty() &&
        activatable.arguments().first().toStringList().contains(name)) {
        return std::nullopt;
    }
    return "no Secret Service on the session bus: credentials are not persisted";
}

SecureStoreError errorOf(const QKeychain::Job& job) {
    const std::string detail = job.errorString().toStdString();
    switch (job.error()) {
        case QKeychain::AccessDeniedByUser:
        case QKeychain::AccessDenied: return SecureStoreError(SecureStoreErrorCode::accessDenied, detail);
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented: return SecureStoreError(SecureStoreErrorCode::unavailable, detail);
        default: return SecureStoreError(SecureStoreErrorCode::failed, detail);
    }
}

enum class Operation { read, write, remove };

const char* nameOf(Operation operation) {
    switch (operation) {
        case Operation::read: return "read";
        case Operation::write: return "write";
        case Operation::remove: return "remove";
    }
    return "?";
}

// qtkeychain queues every job of the process on one executor object that
// lives on the thread of the first job and hears of finished jobs through that
// thread's event loop, and libsecret answers through the loop's GLib context.
// So the jobs run on the one thread whose loop lasts as long as the process:
// the Qt main thread.
class Jobs {
public:
    template <class T>
    static void start(Operation operation, SecureStoreKey key, SecretData data, Continuation<T> continuation) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) {
            continuation.resumeThrowing(SecureStoreError(SecureStoreErrorCode::unavailable,
                                                         "no Qt application runs: credentials are not persisted"));
            return;
        }
        // A job posted once the application is gone is dropped with its
        // continuation, which fails the waiting task instead of hanging it.
        QMetaObject::invokeMethod(
            application,
            [operation, key = std::move(key), data = std::move(data), continuation]() mutable {
                startJob(operation, std::move(key), std::move(data), std::move(continuation));
            },
            Qt::QueuedConnection);
    }

private:
    template <class T>
    static void startJob(Operation operation, SecureStoreKey key, SecretData data, Continuation<T> continuation) {
        if (auto reason = unavailabilityReason()) {
            log().warning([&] { return std::string("keychain ") + nameOf(operation) + " of service \"" + key.service + "\": " + *reason; });
            continuation.resumeThrowing(SecureStoreError(SecureStoreErrorCode::unavailable, *reason));
            return;
        }
        const QString service = QString::fromStdString(key.service);
        QKeychain::Job* job = nullptr;
        switch (operation) {
            case Operation::read: job = new QKeychain::ReadPasswordJob(service); break;
            case Operation::write: {
                auto* write = new QKeychain::WritePasswordJob(service);
                write->setBinaryData(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
                job = write;
                break;
            }
            case Operation::remove: job = new QKeychain::DeletePasswordJob(service); break;
        }
        job->setKey(QString::fromStdString(key.account));
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        // Main thread only: whichever comes first, the answer or the deadline, resumes the caller.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [operation, service = key.service, continuation, answered](QKeychain::Job* finished) {
                             if (std::exchange(*answered, true)) {
                                 // Its caller was told "unavailable" at the deadline.
                                 log().info([&] {
                                     return std::string("keychain ") + nameOf(operation) + " of service \"" + service +
                                            "\" answered after its deadline; the answer is dropped";
                                 });
                                 return;
                             }
                             finish(operation, service, *finished, continuation);
                         });
        QTimer::singleShot(kJobDeadline, job, [operation, service = std::move(key.service), continuation, answered] {
            if (std::exchange(*answered, true)) return;
            const std::string reason = "the keyring did not answer within " +
                                       std::to_string(kJobDeadline.count() / 1000) + " s";
            log().warning([&] { return std::string("keychain ") + nameOf(operation) + " of service \"" + service + "\": " + reason; });
            continuation.resumeThrowing(SecureStoreError(SecureStoreErrorCode::unavailable, reason));
        });
        job->start();
    }

    template <class T>
    static void finish(Operation operation, const std::string& service, QKeychain::Job& job,
                       const Continuation<T>& continuation) {
        const QKeychain::Error error = job.error();
        if (error == QKeychain::EntryNotFound && operation != Operation::write) {
            if constexpr (std::is_void_v<T>) {
                continuation.resume();
            } else {
                continuation.resume(std::optional<SecretData>());
            }
            return;
        }
        if (error != QKeychain::NoError) {
            SecureStoreError failure = errorOf(job);
            log().warning([&] { return std::string("keychain ") + nameOf(operation) + " of service \"" + service + "\" failed: " + failure.what(); });
            continuation.resumeThrowing(std::move(failure));
            return;
        }
        if constexpr (std::is_void_v<T>) {
            continuation.resume();
        } else {
            const QByteArray bytes = static_cast<QKeychain::ReadPasswordJob&>(job).binaryData();
            continuation.resume(std::optional<SecretData>(SecretData(bytes.begin(), bytes.end())));
        }
    }
};

Task<std::optional<SecretData>> readSecret(SecureStoreKey key) {
    validateSecureStoreKey(key);
    co_return co_await withContinuation<std::optional<SecretData>>(
        [&](Continuation<std::optional<SecretData>> continuation) {
            Jobs::start(Operation::read, std::move(key), {}, std::move(continuation));
        });
}

Task<void> changeSecret(Operation operation, SecureStoreKey key, SecretData data) {
    validateSecureStoreKey(key);
    co_await withContinuation<void>([&](Continuation<void> continuation) {
        Jobs::start(operation, std::move(key), std::move(data), std::move(continuation));
    });
}

class SecretServiceStore final : public SecureStore {
public:
    Task<std::optional<SecretData>> read(SecureStoreKey key) override { return readSecret(std::move(key)); }
    Task<void> write(SecureStoreKey key, SecretData data) override {
        return changeSecret(Operation::write, std::move(key), std::move(data));
    }
    Task<void> remove(SecureStoreKey key) override {
        return changeSecret(Operation::remove, std::move(key), {});
    }
};

}  // namespace

std::shared_ptr<SecureStore> makeSecretServiceStore() { return std::make_shared<SecretServiceStore>(); }

}  // namespace lumora::platform
