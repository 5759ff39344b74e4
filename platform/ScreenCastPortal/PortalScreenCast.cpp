/*
 * Takes a picture or a running stream of the screen by walking the desktop portal through a chain
 * of asynchronous D-Bus calls. begin() checks the portal's version, then createSession(),
 * selectSources(), the private startStream() and openRemote() each start the next step from the
 * reply to the last, until a PipeWireVideoStream delivers frames. Pictures and streams share this
 * chain and differ in the events openRemote() sets up. Each reply carries the attempt_ it was sent
 * under and is dropped if that has changed. Results and failures go through finish(), which halts
 * everything before it calls the handler.
 */
#include "ScreenCastPortal/PortalScreenCast.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QPointer>

#include <unistd.h>

#include <atomic>

#include "DesktopPortal/PortalRequest.h"
#include "FernhollowLogger/Logger.h"
#include "ScreenCastPortal/PipeWireVideoStream.h"

namespace lumora::platform {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
// Restore tokens and persistence came with version 4.
constexpr uint kVersion = 4;
// The choice is kept until the person revokes it.
constexpr uint kPersistUntilRevoked = 2;
// Bounds the two calls sent directly on the bus, the version query and OpenPipeWireRemote. The
// steps that go through requests_->call() are not given it.
constexpr int kCallTimeoutMs = 30'000;

fernhollowlogger::Logger& logger() {
    static fernhollowlogger::Logger instance("platform.screencast");
    return instance;
}

using Failure = PortalScreenCast::Failure;

// The first stream's PipeWire node in Start's results.
std::optional<uint> firstNode(const QVariantMap& results) {
    // Gives nothing when the entry is missing, is not an array or is an empty array; the caller
    // reports each as no stream.
    const QVariant streams = results.value(QStringLiteral("streams"));
    if (!streams.canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = streams.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType) return std::nullopt;
    std::optional<uint> node;
    argument.beginArray();
    while (!argument.atEnd()) {
        uint id = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> id >> properties;
        argument.endStructure();
        // Later entries are still read, because the loop ends only when the argument has been
        // consumed, but the first id is kept.
        if (!node) node = id;
    }
    argument.endArray();
    return node;
}

// For codes other than kAnswered. The person's cancelling keeps its own kind, so finish() can log
// it as a choice and not as a fault.
Failure answered(uint code, const char* step) {
    if (code == PortalRequests::kCancelled) return {Failure::Kind::cancelled, std::string(step) + ": cancelled"};
    return {Failure::Kind::refused, std::string(step) + ": the portal ended the request (" + std::to_string(code) + ")"};
}

// The portal's message is cut to 160 characters, which bounds what reaches the log.
Failure refusal(const QDBusError& error, const char* step) {
    return {Failure::Kind::refused,
            std::string(step) + ": " + error.name().toStdString() + " " + error.message().left(160).toStdString()};
}

}  // namespace

PortalScreenCast::PortalScreenCast(QDBusConnection bus, Options options, QObject* parent)
    : QObject(parent), requests_(std::make_unique<PortalRequests>(std::move(bus))), options_(std::move(options)) {
    // One timer serves every attempt: openRemote() starts it, and firstFrameCame() or halt() stops
    // it.
    firstFrame_.setSingleShot(true);
    connect(&firstFrame_, &QTimer::timeout, this, [this] {
        finish(Failure{Failure::Kind::noStream, "no frame came from the stream"});
    });
}

PortalScreenCast::~PortalScreenCast() {
    // The handlers are dropped uncalled, so a picture still under way gets no answer. requests_
    // goes last because halt() sends the session's Close over its bus.
    picture_ = nullptr;
    streaming_.reset();
    halt();
    requests_.reset();
}

void PortalScreenCast::grabPicture(std::function<void(Result)> done) {
    // The refusal is given before this call returns, and the cast already running is left alone.
    if (busy()) {
        if (done) done(Failure{Failure::Kind::refused, "a picture is being taken already"});
        return;
    }
    // Set before begin(), since busy() and finish() take a held function as the sign that a
    // picture is under way.
    picture_ = std::move(done);
    begin();
}

void PortalScreenCast::startStream(StreamHandlers handlers) {
    if (busy()) {
        if (handlers.ended) handlers.ended(Failure{Failure::Kind::refused, "a screen cast runs already"});
        return;
    }
    streaming_ = std::move(handlers);
    // Left true by an earlier stream, this would make firstFrameCame() return early and the new
    // stream's started would not be called.
    streamStarted_ = false;
    begin();
}

void PortalScreenCast::stopStream() {
    // A picture under way is not touched. Resetting the handlers and then halting ends the stream
    // without a call to ended.
    if (!streaming_) return;
    streaming_.reset();
    halt();
}

void PortalScreenCast::begin() {
    // Numbers are not reused. The first begin() makes attempt_ 1, a halt() makes it 2 and the next
    // begin() 3, so a late reply that carries 1 matches nothing.
    const std::uint64_t attempt = ++attempt_;
    QDBusMessage get = QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(requests_->bus().asyncCall(get, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt] {
        // Ahead of the attempt check, so that a stale reply frees its watcher too. Deferred
        // because the watcher is still emitting the signal that runs this.
        watcher->deleteLater();
        if (attempt != attempt_) return;
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        bool number = false;
        // An error or a value that is not a number leaves number false, so both end as
        // unavailable. A portal that answers 3 is turned down as well, with its version in the
        // detail.
        const uint version = reply.isError() ? 0 : reply.value().variant().toUInt(&number);
        if (!number || version < kVersion) {
            finish(Failure{Failure::Kind::unavailable,
                           reply.isError() ? "no screen-cast portal: " + reply.error().name().toStdString()
                                           : "screen-cast portal of version " + std::to_string(version)});
            return;
        }
        createSession();
    });
}

void PortalScreenCast::createSession() {
    const std::uint64_t attempt = attempt_;
    // The same token goes into the options and to requests_->call(), which needs it to match the
    // portal's later answer to this request. The session gets a token of its own.
    const QString token = requests_->newToken();
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("session_handle_token"), requests_->newToken());
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::path(), kInterface, QStringLiteral("CreateSession"));
    call << options;
    requests_->call(
        call, token,
        [this, attempt](uint code, const QVariantMap& results) {
            // Checked before anything is stored, so an answer to an abandoned attempt cannot
            // replace the current session_.
            if (attempt != attempt_) return;
            const QString handle = results.value(QStringLiteral("session_handle")).toString();
            if (code != PortalRequests::kAnswered) return finish(answered(code, "CreateSession"));
            if (handle.isEmpty()) return finish(Failure{Failure::Kind::refused, "CreateSession: no session"});
            // From here on halt() has a session to close. Closed is subscribed to before the next
            // step, so a session that ends while the person is still choosing is noticed.
            session_ = handle;
            requests_->bus().connect(PortalRequests::service(), handle, kSession, QStringLiteral("Closed"), this,
                                     SLOT(sessionClosed(QDBusMessage)));
            selectSources();
        },
        [this, attempt](const QDBusError& error) {
            if (attempt == attempt_) finish(refusal(error, "CreateSession"));
        });
}

// Needs session_ to be set, as do the two steps after it; each dereferences it without a check.
void PortalScreenCast::selectSources() {
    const std::uint64_t attempt = attempt_;
    const QString token = requests_->newToken();
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    // The default is kMonitor | kWindow, 1 | 2 = 3, which offers both kinds. With multiple off,
    // one source is chosen, which fits firstNode().
    options.insert(QStringLiteral("types"), options_.sourceTypes);
    options.insert(QStringLiteral("multiple"), false);
    options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
    // Loaded afresh for each attempt, since every successful Start may have saved a new one. With
    // none kept the option is left out altogether.
    const QString kept = options_.loadRestoreToken ? options_.loadRestoreToken() : QString();
    if (!kept.isEmpty()) options.insert(QStringLiteral("restore_token"), kept);
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::path(), kInterface, QStringLiteral("SelectSources"));
    call << QVariant::fromValue(QDBusObjectPath(*session_)) << options;
    requests_->call(
        call, token,
        [this, attempt](uint code, const QVariantMap&) {
            if (attempt != attempt_) return;
            if (code != PortalRequests::kAnswered) return finish(answered(code, "SelectSources"));
            startStream();
        },
        [this, attempt](const QDBusError& error) {
            if (attempt == attempt_) finish(refusal(error, "SelectSources"));
        });
}

// Sends the portal's Start for pictures and streams alike; the public overload with handlers is
// the one that begins a cast.
void PortalScreenCast::startStream() {
    const std::uint64_t attempt = attempt_;
    const QString token = requests_->newToken();
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::path(), kInterface, QStringLiteral("Start"));
    call << QVariant::fromValue(QDBusObjectPath(*session_)) << QString() << options;
    requests_->call(
        call, token,
        [this, attempt](uint code, const QVariantMap& results) {
            if (attempt != attempt_) return;
            if (code != PortalRequests::kAnswered) return finish(answered(code, "Start"));
            // A new token each time: the old one is spent.
            const QString restore = results.value(QStringLiteral("restore_token")).toString();
            // Saved before the node is looked at, so the choice is kept even if the stream then
            // fails to open.
            if (!restore.isEmpty() && options_.saveRestoreToken) options_.saveRestoreToken(restore);
            const auto node = firstNode(results);
            if (!node) return finish(Failure{Failure::Kind::noStream, "Start: no stream"});
            openRemote(*node);
        },
        [this, attempt](const QDBusError& error) {
            if (attempt == attempt_) finish(refusal(error, "Start"));
        });
}

void PortalScreenCast::openRemote(uint node) {
    const std::uint64_t attempt = attempt_;
    QDBusMessage call = QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::path(), kInterface,
                                                       QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(*session_)) << QVariantMap{};
    auto* watcher = new QDBusPendingCallWatcher(requests_->bus().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt, node] {
        watcher->deleteLater();
        if (attempt != attempt_) return;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) return finish(refusal(reply.error(), "OpenPipeWireRemote"));
        // The reply closes its own descriptor when it goes, so the stream is given a duplicate,
        // which open() takes over whether it succeeds or not.
        const int fd = reply.value().isValid() ? ::dup(reply.value().fileDescriptor()) : -1;
        if (fd < 0) return finish(Failure{Failure::Kind::refused, "OpenPipeWireRemote: no descriptor"});
        QPointer<PortalScreenCast> self(this);
        PipeWireVideoStream::Events events;
        // wants and frame are copied out of streaming_, so PipeWire's thread does not read that
        // member while the main thread may be resetting it.
        if (streaming_) {
            // Each frame straight from PipeWire's thread; ours hears of the first.
            events.wanted = streaming_->wants;
            // The flag is shared through a pointer because std::function must be copyable and an
            // atomic is not. exchange() returns the old value, false for the first frame alone, so
            // one call is posted however many frames follow.
            events.frame = [self, attempt, frame = streaming_->frame,
                            announced = std::make_shared<std::atomic<bool>>(false)](QImage image) {
                if (frame) frame(std::move(image));
                if (announced->exchange(true)) return;
                QMetaObject::invokeMethod(
                    self.data(), [self, attempt] {
                        if (self) self->firstFrameCame(attempt);
                    },
                    Qt::QueuedConnection);
            };
        } else {
            // From PipeWire's thread to ours; the first whole frame wins.
            events.frame = [self, attempt](QImage frame) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, attempt, frame = std::move(frame)]() mutable {
                        if (self && attempt == self->attempt_) self->finish(std::move(frame));
                    },
                    Qt::QueuedConnection);
            };
        }
        // Queued and not called directly: finish() destroys the stream, which must not happen on
        // the loop's own thread. It also means a stream that ends at once is handled after stream_
        // has been assigned below.
        events.ended = [self, attempt](std::string why) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, attempt, why = std::move(why)] {
                    if (self && attempt == self->attempt_) self->finish(Failure{Failure::Kind::stopped, why});
                },
                Qt::QueuedConnection);
        };
        std::string whyNot;
        stream_ = PipeWireVideoStream::open(fd, node, std::move(events), whyNot);
        if (!stream_) return finish(Failure{Failure::Kind::noStream, whyNot});
        // The limit starts once the stream is open, so time the person spends in the dialog does
        // not count against it.
        firstFrame_.start(options_.firstFrameMs);
    });
}

void PortalScreenCast::sessionClosed(const QDBusMessage& message) {
    // The path is compared so that a late signal about an earlier session cannot end the current
    // one.
    if (!session_ || message.path() != *session_) return;
    requests_->bus().disconnect(PortalRequests::service(), *session_, kSession, QStringLiteral("Closed"), this,
                                SLOT(sessionClosed(QDBusMessage)));
    // Cleared before finish(), whose halt() would otherwise send Close to a session that is
    // already gone.
    session_.reset();
    finish(Failure{Failure::Kind::stopped, "the desktop closed the screen-cast session"});
}

void PortalScreenCast::closeSession() {
    // Does nothing without a session, so halt() may call it at any step. The signal is
    // disconnected first, so closing the session ourselves is not taken for the desktop ending it.
    if (!session_ || !requests_) return;
    requests_->bus().disconnect(PortalRequests::service(), *session_, kSession, QStringLiteral("Closed"), this,
                                SLOT(sessionClosed(QDBusMessage)));
    requests_->bus().asyncCall(QDBusMessage::createMethodCall(PortalRequests::service(), *session_, kSession, QStringLiteral("Close")));
    session_.reset();
}

void PortalScreenCast::firstFrameCame(std::uint64_t attempt) {
    // The call was queued, so the cast may have been stopped or replaced since. Stopping the timer
    // here is what lets a stream run past the first-frame limit.
    if (attempt != attempt_ || !streaming_ || streamStarted_) return;
    firstFrame_.stop();
    streamStarted_ = true;
    if (streaming_->started) streaming_->started();
}

void PortalScreenCast::halt() {
    // Raised before the stream goes, so whatever its events have queued is already stale.
    // Destroying the stream waits for PipeWire's thread; a wants or frame handler that waits for
    // the main thread would therefore deadlock here.
    ++attempt_;
    firstFrame_.stop();
    stream_.reset();
    closeSession();
}

void PortalScreenCast::finish(Result result) {
    // Makes a second ending harmless, such as a timeout after the picture has been delivered.
    if (!busy()) return;
    const bool wasStreaming = streamStarted_;
    // Everything is torn down before a handler runs, so the handler may begin a new cast without
    // the old one's stream or session in the way.
    halt();
    if (const auto* failure = std::get_if<Failure>(&result)) {
        // The person's own choice, or a share the desktop ended: not a fault of ours.
        const bool chosen = failure->kind == Failure::Kind::cancelled || (wasStreaming && failure->kind == Failure::Kind::stopped);
        const std::string detail = failure->detail;
        if (chosen) {
            logger().info([&] { return "screen cast: " + detail; });
        } else {
            logger().warning([&] { return "screen cast failed: " + detail; });
        }
    }
    if (picture_) {
        auto done = std::move(picture_);
        // A moved-from std::function is not guaranteed to be empty, and busy() has to be false by
        // the time done runs.
        picture_ = nullptr;
        done(std::move(result));
        return;
    }
    auto handlers = std::move(*streaming_);
    // Moving the handlers out leaves the optional engaged; the reset is what makes busy() false
    // before ended is called.
    streaming_.reset();
    if (auto* failure = std::get_if<Failure>(&result); failure && handlers.ended) handlers.ended(std::move(*failure));
}

}  // namespace lumora::platform
