/*
 * Runs a headless Weston compositor with Xwayland as a child process and gives clients the
 * environment to reach it. Construction returns only once the log names the X display, the Wayland
 * socket exists and a screenshot shows the configured background; otherwise it throws. Screenshots
 * are also how a native window is found to have appeared, so both checks depend on a plain,
 * unchanging background. The configuration, logs and pictures live in the scratch directory, and
 * the log is read for the display number as well as for error texts.
 */
#include "tests/peers/wayland/WestonServer.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/peers/dbus/ChildProcesses.h"

namespace lumora::peers {

namespace fs = std::filesystem;

namespace westonserver {

// A file that is missing or cannot be opened gives an empty string, so the log can be polled
// before it exists.
std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls `done` for up to `seconds`; whether it held.
template <typename Done>
bool waitFor(Done done, int seconds) {
    // The limit is checked only between calls of `done`, so a slow call can overrun it; the
    // condition gets one more try after the last pause.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QThread::msleep(50);
    }
    return true;
}

}  // namespace westonserver

WestonServer::WestonServer(Options options) : options_(std::move(options)) {
    using westonserver::waitFor;
    // Checked first, so that a missing program is reported by name and not as a start that timed
    // out.
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) throw std::runtime_error("weston is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty()) throw std::runtime_error("Xwayland is not installed");
    static std::atomic<int> count{0};
    // The process id separates test processes and the counter separates servers within one: the
    // second server of process 4242 is "lumora-wayland-4242-2".
    socket_ = "lumora-wayland-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    fs::create_directories(options_.scratch);

    char background[16];
    // The mask drops any alpha bits so that six digits remain: 0x80123456 becomes "0xff123456",
    // and 0x1234 is padded to "0xff001234".
    std::snprintf(background, sizeof background, "0xff%06x", options_.background & 0xffffffu);
    const fs::path config = options_.scratch / "weston.ini";
    // The panel, animations, locking and idle blanking are off because later checks compare pixels
    // with the background colour. The temporary stream closes at the end of the statement, so the
    // file is complete before weston reads it.
    std::ofstream(config) << "[core]\nxwayland=true\nidle-time=0\n\n"
                          << "[shell]\nbackground-color=" << background
                          << "\npanel-position=none\nlocking=false\nanimation=none\nstartup-animation=none\n"
                          << "close-animation=none\nfocus-animation=none\n";

    childprocesses::dieWithParent(weston_);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(options_.runtimeDirectory.string()));
    // The displays of the session running the tests are hidden from weston.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    weston_.setProcessEnvironment(environment);
    weston_.setWorkingDirectory(QString::fromStdString(options_.scratch.string()));
    weston_.setStandardOutputFile(QProcess::nullDevice());
    // The log must go to this file, since the X display's number is read from it below. QProcess
    // truncates it on start, so an earlier run's number cannot be picked up.
    weston_.setStandardErrorFile(QString::fromStdString((options_.scratch / "weston.log").string()));
    // --debug lets the screenshooter take pictures of the output.
    weston_.start(QStringLiteral("weston"),
                  {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                   QStringLiteral("--xwayland"), QStringLiteral("--debug"),
                   QStringLiteral("--config=") + QString::fromStdString(config.string()),
                   QStringLiteral("--socket=") + QString::fromStdString(socket_),
                   QStringLiteral("--width=") + QString::number(options_.width),
                   QStringLiteral("--height=") + QString::number(options_.height)});
    if (!weston_.waitForStarted(10000)) throw std::runtime_error("weston did not start");
    // XWayland's display is taken as weston starts; the server itself starts
    // with its first client.
    const std::regex listening("xserver listening on display (:[0-9]+)");
    // The wait also ends when weston exits, which saves the full 20 seconds after an early
    // failure. `up` alone therefore does not mean success, and the state is tested again below. A
    // log line ending in "display :1" sets display_ to ":1".
    const bool up = waitFor(
        [&] {
            std::smatch found;
            const std::string text = log();
            if (std::regex_search(text, found, listening)) display_ = found[1];
            return (!display_.empty() && fs::exists(options_.runtimeDirectory / socket_)) ||
                   weston_.state() == QProcess::NotRunning;
        },
        20);
    if (!up || display_.empty() || weston_.state() == QProcess::NotRunning) {
        throw std::runtime_error("weston did not come up: " + log());
    }
    // Ready once its shell has drawn the background.
    const QRgb shell = 0xff000000u | options_.background;
    // A failed screenshot is a null image and counts as not ready yet. If this throws, the
    // destructor does not run for the half-built object; weston is then ended by QProcess's own
    // destructor.
    if (!waitFor([&] {
            const QImage shot = screenshot();
            return !shot.isNull() && shot.pixel(shot.width() / 2, shot.height() / 2) == shell;
        }, 20)) {
        throw std::runtime_error("weston's shell drew no background: " + log());
    }
}

WestonServer::~WestonServer() {
    // The client goes before the compositor it is connected to.
    if (nativeWindow_) childprocesses::stop(*nativeWindow_);
    childprocesses::stop(weston_);
}

std::string WestonServer::log() const { return westonserver::readAll(options_.scratch / "weston.log"); }

QProcessEnvironment WestonServer::clientEnvironment() const {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(options_.runtimeDirectory.string()));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromStdString(socket_));
    // Without DISPLAY a client that speaks both protocols cannot fall back to X, so this
    // environment suits native Wayland clients only.
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

// Holds one window at a time: a second call stops the first client. Returns the client's process
// id, or -1 when it does not start, exits early or shows nothing in time.
pid_t WestonServer::openNativeWindow() {
    if (nativeWindow_) childprocesses::stop(*nativeWindow_);
    nativeWindow_ = std::make_unique<QProcess>();
    childprocesses::dieWithParent(*nativeWindow_);
    nativeWindow_->setProcessEnvironment(clientEnvironment());
    nativeWindow_->setStandardOutputFile(QProcess::nullDevice());
    nativeWindow_->setStandardErrorFile(QString::fromStdString((options_.scratch / "native-window.log").string()));
    nativeWindow_->start(QStringLiteral("weston-simple-shm"), {});
    if (!nativeWindow_->waitForStarted(10000)) return -1;
    // Shown once the output has its pixels where the background was.
    const QRgb background = 0xff000000u | options_.background;
    const bool shown = westonserver::waitFor(
        [&] {
            const QImage shot = screenshot();
            if (shot.isNull()) return nativeWindow_->state() == QProcess::NotRunning;
            int changed = 0;
            for (int y = 0; y < shot.height(); y += 16)
                for (int x = 0; x < shot.width(); x += 16) changed += shot.pixel(x, y) != background;
            // Looks at every 16th pixel both ways, so a 160 by 160 window covers about 100
            // samples; more than 20 must differ from the background before it counts as shown. An
            // exited client ends the wait too, hence the second look at its state below.
            return changed > 20 || nativeWindow_->state() == QProcess::NotRunning;
        },
        20);
    if (!shown || nativeWindow_->state() == QProcess::NotRunning) return -1;
    return static_cast<pid_t>(nativeWindow_->processId());
}

QImage WestonServer::screenshot() {
    // Each picture gets an empty folder, which is also the tool's working directory, so whatever
    // PNG turns up there is the new one and its name need not be known.
    const QString folder = QString::fromStdString((options_.scratch / ("shot-" + std::to_string(++shots_))).string());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QProcess shooter;
    shooter.setProcessEnvironment(clientEnvironment());
    shooter.setWorkingDirectory(folder);
    shooter.setStandardOutputFile(QProcess::nullDevice());
    shooter.setStandardErrorFile(QProcess::nullDevice());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    QImage image;
    if (shooter.waitForFinished(20000) && shooter.exitCode() == 0) {
        const auto files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
        if (!files.isEmpty()) image.load(folder + u'/' + files.front());
    } else {
        // Reached on a timeout, a failed start or an error exit; killing a process that has
        // already ended does nothing.
        shooter.kill();
        shooter.waitForFinished();
    }
    QDir(folder).removeRecursively();
    // In RGB32 pixel() reports an alpha of 0xff, which the comparisons with 0xff000000 |
    // background need. A null image stays null, and that is how callers see a failure.
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace lumora::peers
