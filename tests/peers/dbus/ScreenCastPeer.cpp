/*
 * Plays the desktop portal's ScreenCast interface for tests and feeds the cast from a PipeWire
 * stream of its own. An app goes through CreateSession, SelectSources, Start and
 * OpenPipeWireRemote, all dispatched in handle(); Start takes a picture, opens a Producer with it
 * and answers with the stream's node. One session and one producer are remembered at a time, and
 * mode_ decides whether the sequence is refused, held, cancelled or ended. The producer's
 * callbacks run on PipeWire's loop thread, so what they want done to the session is queued to the
 * application's thread.
 */
#include "tests/peers/dbus/ScreenCastPeer.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDir>
#include <QMetaObject>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QVariantMap>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace lumora::peers {

namespace screencastpeer {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The caller's unique name as request and session paths spell it: ":1.42" loses its colon and
// becomes "1_42", since an object path cannot hold a dot.
QString sender(const QDBusMessage& message) {
    QString name = message.service().mid(1);
    name.replace(u'.', u'_');
    return name;
}

// The request's path, answered at once, and its Response after it.
void respond(const QDBusMessage& message, const QDBusConnection& connection, const QString& token, uint code,
             const QVariantMap& results) {
    // The path is built from the caller's own token, so the caller can work it out and listen for
    // Response before making the call.
    const QString handle = kPath + QStringLiteral("/request/") + sender(message) + u'/' + token;
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
    QDBusMessage response =
        QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << code << results;
    connection.send(response);
}

// One stream's entry of Start's results: a(ua{sv}).
struct Stream {
    uint node = 0;
    QVariantMap properties;
};
// The order of the fields makes the signature (ua{sv}), and the reading operator below has to keep
// the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const Stream& stream) {
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Stream& stream) {
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

}  // namespace screencastpeer
}  // namespace lumora::peers

Q_DECLARE_METATYPE(lumora::peers::screencastpeer::Stream)

namespace lumora::peers {

using namespace screencastpeer;

// A driving video source on the daemon: BGRx frames of the picture, ten a
// second while it delivers.
struct ScreenCastPeer::Producer {
    QImage picture;  // RGB32: BGRx in memory
    // False keeps the stream connected and able to link, but no frame is sent.
    bool delivers = true;
    bool stopWhenLinked = false;
    // Has to be set before open(), since the loop's thread may call it from then on, each time the
    // stream enters streaming.
    std::function<void()> linked;  // on the loop's thread
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    spa_source* timer = nullptr;
    bool streaming = false;

    ~Producer() {
        // The loop's thread is stopped first, so no callback can run on the objects destroyed
        // after it; each of these then goes before what it was made from. The null checks cover an
        // open() that gave up halfway.
        if (loop != nullptr) pw_thread_loop_stop(loop);
        if (timer != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(loop), timer);
        if (stream != nullptr) pw_stream_destroy(stream);
        if (core != nullptr) pw_core_disconnect(core);
        if (context != nullptr) pw_context_destroy(context);
        if (loop != nullptr) pw_thread_loop_destroy(loop);
    }

    static void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto& self = *static_cast<Producer*>(data);
        self.streaming = state == PW_STREAM_STATE_STREAMING;
        if (self.streaming && self.linked) self.linked();
        pw_thread_loop_signal(self.loop, false);
    }

    static void process(void* data) {
        auto& self = *static_cast<Producer*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self.stream);
        if (buffer == nullptr) return;
        spa_data& plane = buffer->buffer->datas[0];
        // For the 320 by 240 pattern the stride is 320 * 4 = 1280 bytes and the frame 1280 * 240 =
        // 307200.
        const auto stride = static_cast<std::uint32_t>(self.picture.bytesPerLine());
        const auto size = stride * static_cast<std::uint32_t>(self.picture.height());
        // A buffer that is not mapped or is too small stays unfilled, which keeps the copy within
        // its bounds.
        if (plane.data != nullptr && plane.maxsize >= size) {
            std::memcpy(plane.data, self.picture.constBits(), size);
            plane.chunk->offset = 0;
            plane.chunk->size = size;
            plane.chunk->stride = static_cast<std::int32_t>(stride);
        }
        // Queued back even when nothing was copied, because a buffer kept here would be lost to
        // the stream's small pool.
        pw_stream_queue_buffer(self.stream, buffer);
    }

    static void tick(void* data, std::uint64_t) {
        auto& self = *static_cast<Producer*>(data);
        // A driver stream sets the pace of its graph, so frames are produced only when this
        // trigger asks for them.
        if (self.delivers && self.streaming) pw_stream_trigger_process(self.stream);
    }

    // Its node once it is in the graph; none when the daemon refused.
    std::optional<uint> open() {
        static std::once_flag initialized;
        std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
        static const pw_stream_events events = [] {
            pw_stream_events made{};
            made.version = PW_VERSION_STREAM_EVENTS;
            made.state_changed = stateChanged;
            made.process = process;
            return made;
        }();
        loop = pw_thread_loop_new("screencast-peer", nullptr);
        if (loop == nullptr) return std::nullopt;
        context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        if (context == nullptr || pw_thread_loop_start(loop) < 0) return std::nullopt;
        // The loop's thread runs by now, so the PipeWire objects are touched only with its lock
        // held, and each way out below has to release it.
        pw_thread_loop_lock(loop);
        core = pw_context_connect(context, nullptr, 0);
        if (core == nullptr) {
            pw_thread_loop_unlock(loop);
            return std::nullopt;
        }
        stream = pw_stream_new(core, "screencast-peer",
                               pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        pw_stream_add_listener(stream, &listener, &events, this);
        // Both params point into this buffer, so it has to last until pw_stream_connect has taken
        // them.
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_rectangle size = SPA_RECTANGLE(std::uint32_t(picture.width()), std::uint32_t(picture.height()));
        const spa_fraction rate = SPA_FRACTION(10, 1);
        const std::int32_t stride = static_cast<std::int32_t>(picture.bytesPerLine());
        const spa_pod* params[2];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
        // Four buffers by default, between two and eight, each with one block that holds a whole
        // frame. PW_STREAM_FLAG_MAP_BUFFERS below has MemFd memory mapped, so process() finds a
        // pointer in plane.data.
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
            SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * picture.height()),
            SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        if (pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 2) < 0) {
            pw_thread_loop_unlock(loop);
            return std::nullopt;
        }
        timer = pw_loop_add_timer(pw_thread_loop_get_loop(loop), tick, this);
        timespec interval{0, 100'000'000};
        // The first tick comes after 100 ms and the others follow at the same interval, ten a
        // second to match the rate offered above.
        pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &interval, &interval, false);
        std::optional<uint> node;
        // The node id arrives through the loop's thread, and the timed wait gives up the lock
        // meanwhile. Each wait lasts at most one second and a state change ends it early, so the
        // 100 rounds are an upper limit of about 100 seconds.
        for (int wait = 0; wait < 100 && !node; ++wait) {
            const uint id = pw_stream_get_node_id(stream);
            if (id != SPA_ID_INVALID) node = id;
            else pw_thread_loop_timed_wait(loop, 1);
        }
        pw_thread_loop_unlock(loop);
        return node;
    }
};

ScreenCastPeer::ScreenCastPeer(QString mode, QString waylandSocket)
    : mode_(std::move(mode)), waylandSocket_(std::move(waylandSocket)) {
    // Start's results carry a list of streams, which QtDBus can marshal only once both the element
    // and the list are registered.
    qDBusRegisterMetaType<Stream>();
    qDBusRegisterMetaType<QList<Stream>>();
}

ScreenCastPeer::~ScreenCastPeer() = default;

// A shot of the weston desktop when a socket is given; without one, or when the shot fails, a
// pattern of four quadrants, red and green above, blue and white below. The shot may block the
// caller for up to 20 seconds.
QImage ScreenCastPeer::picture() const {
    if (!waylandSocket_.isEmpty()) {
        QTemporaryDir folder;
        QProcess shooter;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket_);
        environment.remove(QStringLiteral("DISPLAY"));
        shooter.setProcessEnvironment(environment);
        // The screenshooter writes into this fresh folder, so the shot is found as its PNG
        // whatever its name, and is loaded before the folder is deleted with the block.
        shooter.setWorkingDirectory(folder.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        QImage shot;
        if (shooter.waitForFinished(20'000) && shooter.exitCode() == 0) {
            const auto files = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
            if (!files.isEmpty()) shot.load(folder.path() + u'/' + files.front());
        }
        if (!shot.isNull()) return shot.convertToFormat(QImage::Format_RGB32);
        std::fprintf(stderr, "screencast: weston's screenshooter gave no picture\n");
    }
    QImage pattern(320, 240, QImage::Format_RGB32);
    QPainter painter(&pattern);
    painter.fillRect(0, 0, 160, 120, QColor(0xff, 0, 0));
    painter.fillRect(160, 0, 160, 120, QColor(0, 0xff, 0));
    painter.fillRect(0, 120, 160, 120, QColor(0, 0, 0xff));
    painter.fillRect(160, 120, 160, 120, QColor(0xff, 0xff, 0xff));
    return pattern;
}

bool ScreenCastPeer::handle(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get") &&
        message.arguments().value(0).toString() == kInterface) {
        const QString property = message.arguments().value(1).toString();
        QVariant value = property == QLatin1String("version") ? QVariant(4U) : QVariant(3U);  // monitor | window
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }
    // Only the current session's path matches. The producer goes with it, so the frames stop, and
    // later calls naming this session get NotFound.
    if (message.interface() == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close") &&
        message.path() == session_ && !session_.isEmpty()) {
        say(QStringLiteral("screencast closed-by-app"));
        connection.send(message.createReply());
        producer_.reset();
        session_.clear();
        return true;
    }
    if (message.interface() != kInterface) return false;
    const auto arguments = message.arguments();
    const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(arguments.size() - 1));
    const QString token = options.value(QStringLiteral("handle_token")).toString();
    if (member == QLatin1String("CreateSession")) {
        // For the caller ":1.42" and the token "s1" this gives
        // /org/freedesktop/portal/desktop/session/1_42/s1. A new session takes the place of the
        // remembered one.
        session_ = kPath + QStringLiteral("/session/") + sender(message) + u'/' +
                   options.value(QStringLiteral("session_handle_token")).toString();
        respond(message, connection, token, 0, {{QStringLiteral("session_handle"), session_}});
        return true;
    }
    const QString session = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
    // The empty check matters before CreateSession, when session_ is empty too and a missing path
    // would equal it.
    if (session.isEmpty() || session != session_) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such session")));
        return true;
    }
    if (member == QLatin1String("SelectSources")) {
        say(QStringLiteral("screencast select types=%1 persist=%2 restore=%3")
                .arg(options.value(QStringLiteral("types")).toUInt())
                .arg(options.value(QStringLiteral("persist_mode")).toUInt())
                .arg(options.value(QStringLiteral("restore_token")).toString()));
        if (mode_ == QLatin1String("error")) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                                     QStringLiteral("the compositor cannot share the screen")));
            return true;
        }
        if (mode_ == QLatin1String("hold")) {
            // The request's path, and no Response: the person has not chosen yet.
            const QString handle = kPath + QStringLiteral("/request/") + sender(message) + u'/' + token;
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
            return true;
        }
        respond(message, connection, token, mode_ == QLatin1String("cancel") ? 1U : 0U, {});
        return true;
    }
    if (member == QLatin1String("Start")) {
        start(message, connection, token);
        return true;
    }
    if (member == QLatin1String("OpenPipeWireRemote")) {
        const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pipewire-0");
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, qPrintable(socket), sizeof address.sun_path - 1);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
            if (fd >= 0) ::close(fd);
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"), QStringLiteral("no PipeWire")));
            return true;
        }
        // The QDBusUnixFileDescriptor holds a duplicate, so closing fd afterwards does not take it
        // from the message.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fd))));
        ::close(fd);
        return true;
    }
    return false;
}

// The session stays open and no Closed is sent; only the stream disappears.
void ScreenCastPeer::endStream() { producer_.reset(); }

// Does nothing without a session, so a second call is harmless. The signal is sent from the
// session's path, so session_ is cleared last.
void ScreenCastPeer::closeSession() {
    if (session_.isEmpty()) return;
    producer_.reset();
    QDBusMessage closed =
        QDBusMessage::createSignal(session_, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
    closed << QVariantMap{};
    QDBusConnection::sessionBus().send(closed);
    session_.clear();
}

void ScreenCastPeer::start(const QDBusMessage& message, const QDBusConnection& connection, const QString& token) {
    producer_.reset();
    auto producer = std::make_unique<Producer>();
    producer->picture = picture();
    // Only "serve" sends frames; in any other mode that gets here the stream can link but stays
    // silent.
    producer->delivers = mode_ == QLatin1String("serve");
    if (mode_ == QLatin1String("stop")) {
        // The compositor ends the cast: its stream goes and the session closes.
        const QString session = session_;
        // Called on the loop's thread, which cannot destroy the Producer itself, because the
        // destructor stops that thread and would wait for it from within. The work is queued to
        // the application's thread instead.
        producer->linked = [this, session] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, session] {
                    // The app may have closed this session, or opened another, while the call was
                    // queued.
                    if (session != session_) return;
                    producer_.reset();
                    QDBusMessage closed =
                        QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
                    closed << QVariantMap{};
                    QDBusConnection::sessionBus().send(closed);
                    session_.clear();
                },
                Qt::QueuedConnection);
        };
    }
    const auto node = producer->open();
    if (!node) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"), QStringLiteral("no stream")));
        return;
    }
    // The stream may already have linked, but on the application's thread the queued call waits
    // for the event loop and so finds producer_ set.
    producer_ = std::move(producer);
    say(QStringLiteral("screencast start node=%1").arg(*node));
    QVariantMap properties;
    properties.insert(QStringLiteral("source_type"), 1U);
    QVariantMap results;
    results.insert(QStringLiteral("streams"), QVariant::fromValue(QList<Stream>{{*node, properties}}));
    results.insert(QStringLiteral("restore_token"), QStringLiteral("screencast-choice-%1").arg(++tokens_));
    respond(message, connection, token, 0, results);
}

}  // namespace lumora::peers
