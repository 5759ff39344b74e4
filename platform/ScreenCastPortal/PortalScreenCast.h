#pragma once

// The screen on a Wayland desktop, through the desktop portal's screen cast
// (org.freedesktop.portal.ScreenCast, version 4 or later): a session, the
// person's choice of a monitor or a window in the desktop's own dialog (kept
// by the desktop under a restore token, which we keep, so the person is
// asked once), the stream started and its PipeWire remote opened. Then
// either one picture, the first whole frame of its node, after which the
// session is closed; or a stream of frames that runs until it is stopped or
// the desktop ends it. Every failure is answered with what went wrong, never
// with an empty picture. Main thread only.

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace lumora::platform {

class PortalRequests;
class PipeWireVideoStream;

class PortalScreenCast final : public QObject {
    Q_OBJECT
public:
    // The portal's source types.
    static constexpr uint kMonitor = 1;
    static constexpr uint kWindow = 2;

    struct Failure {
        enum class Kind {
            unavailable,  // no screen-cast portal of version 4 or later
            refused,      // the portal answered with an error
            cancelled,    // the person closed the desktop's dialog
            noStream,     // the stream never delivered a frame
            stopped,      // the stream or the session ended before a frame
        };
        Kind kind;
        std::string detail;  // for the log
    };
    using Result = std::variant<QImage, Failure>;

    struct Options {
        uint sourceTypes = kMonitor | kWindow;
        // The desktop's token for the person's last choice, and where a new one goes.
        std::function<QString()> loadRestoreToken;
        std::function<void(const QString&)> saveRestoreToken;
        // How long a started stream may take for its first frame.
        int firstFrameMs = 10'000;
    };

    PortalScreenCast(QDBusConnection bus, Options options, QObject* parent = nullptr);
    ~PortalScreenCast() override;

    // `done` once, on the main thread. A grab while one runs fails as refused.
    void grabPicture(std::function<void(Result)> done);

    struct StreamHandlers {
        // PipeWire's thread: whether the next frame is wanted (null: every
        // one); one that is not stays in its buffer, uncopied.
        std::function<bool()> wants;
        // PipeWire's thread: each whole frame, as 32-bit RGB.
        std::function<void(QImage)> frame;
        // Main thread: the first frame came (after the first `frame`).
        std::function<void()> started;
        // Main thread, once: the cast could not start or the desktop ended it.
        // Never after stopStream().
        std::function<void(Failure)> ended;
    };
    // Frames until stopStream() or `ended`. A stream while a picture or a
    // stream runs ends at once as refused.
    void startStream(StreamHandlers handlers);
    // Stops the frames and closes the session; no handler runs after it.
    void stopStream();

    bool busy() const noexcept { return picture_ || streaming_; }

private Q_SLOTS:
    void sessionClosed(const QDBusMessage& message);

private:
    void createSession();
    void selectSources();
    void startStream();
    void begin();
    void openRemote(uint node);
    void firstFrameCame(std::uint64_t attempt);
    void finish(Result result);
    void closeSession();
    void halt();

    std::unique_ptr<PortalRequests> requests_;
    Options options_;
    std::function<void(Result)> picture_;
    std::optional<StreamHandlers> streaming_;
    bool streamStarted_ = false;
    std::optional<QString> session_;
    std::unique_ptr<PipeWireVideoStream> stream_;
    QTimer firstFrame_;
    std::uint64_t attempt_ = 0;
};

}  // namespace lumora::platform
