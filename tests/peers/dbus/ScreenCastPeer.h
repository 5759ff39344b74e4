#pragma once

// The desktop portal's screen cast in the stand-in portal program
// (GlobalShortcutsPortalPeer): org.freedesktop.portal.ScreenCast of version
// 4 as xdg-desktop-portal answers it, with a real PipeWire video stream of
// its own on the session's daemon (the one XDG_RUNTIME_DIR names) whose
// frames show a picture of the desktop: weston's own, through its
// screenshooter, when given a Wayland socket; otherwise a test pattern of
// four quadrants (red, green / blue, white). Told how to answer by mode:
//   serve      the stream delivers frames
//   error      SelectSources answers with an error
//   cancel     the person closes the dialog (response 1)
//   hold       the dialog stays up: SelectSources is never answered
//   no-stream  the stream is there and never delivers
//   stop       the stream goes, and the session closes, once it is linked
// Mid-share, the desktop can end the cast: endStream() takes its stream
// away (the session stays), closeSession() sends the session's Closed
// signal and takes the stream with it, as a desktop's "stop sharing" does.
// It prints "screencast select types=<t> persist=<p> restore=<token>",
// "screencast start node=<id>" and "screencast closed-by-app".

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QString>

#include <memory>

namespace lumora::peers {

class ScreenCastPeer {
public:
    ScreenCastPeer(QString mode, QString waylandSocket);
    ~ScreenCastPeer();

    void setMode(const QString& mode) { mode_ = mode; }
    void endStream();
    void closeSession();
    // Whether `message` was ScreenCast's (answered then).
    bool handle(const QDBusMessage& message, const QDBusConnection& connection);

    struct Producer;

private:
    QImage picture() const;
    void start(const QDBusMessage& message, const QDBusConnection& connection, const QString& handleToken);

    QString mode_;
    QString waylandSocket_;
    QString session_;
    int tokens_ = 0;
    std::unique_ptr<Producer> producer_;
};

}  // namespace lumora::peers
