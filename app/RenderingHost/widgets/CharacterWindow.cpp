#include "RenderingHost/widgets/CharacterWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

#include "RenderingHost/widgets/CharacterFrameView.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowSystem/ScreenGeometry.h"

namespace lumora::renderinghost {
namespace {

// Larger than any desktop: a stored frame beyond it is not a frame.
constexpr double maxExtent = 100'000;

std::optional<double> number(const platform::DefaultsDictionary& dictionary, const char* key) {
    const auto found = dictionary.find(key);
    if (found == dictionary.end()) return std::nullopt;
    if (const auto* value = found->second.get<double>()) return *value;
    if (const auto* value = found->second.get<std::int64_t>()) return static_cast<double>(*value);
    return std::nullopt;
}

// The stored frame, when it is one that some screen can show.
std::optional<QRect> storedFrame(const platform::UserDefaults& defaults) {
    const auto stored = defaults.dictionaryValue(CharacterWindow::frameKey);
    if (!stored) return std::nullopt;
    const auto x = number(*stored, "x"), y = number(*stored, "y");
    const auto width = number(*stored, "width"), height = number(*stored, "height");
    if (!x || !y || !width || !height) return std::nullopt;
    for (double value : {*x, *y, *width, *height}) {
        if (!std::isfinite(value) || std::abs(value) > maxExtent) return std::nullopt;
    }
    if (*width < 1 || *height < 1) return std::nullopt;
    const QRect frame(static_cast<int>(std::lround(*x)), static_cast<int>(std::lround(*y)),
                      static_cast<int>(std::lround(*width)), static_cast<int>(std::lround(*height)));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().intersects(frame)) return frame;
    }
    return std::nullopt;
}

}  // namespace

CharacterWindow::CharacterWindow(std::shared_ptr<platform::UserDefaults> defaults,
                                 std::shared_ptr<windowsystem::X11Display> display)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      frameView_(new CharacterFrameView(QRect(0, 0, defaultWidth, defaultHeight), std::move(display), this)),
      defaults_(std::move(defaults)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // It stays for the application's life and never decides when it ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Lumora"));
    restoreFrame();
}

CharacterWindow::~CharacterWindow() = default;

void CharacterWindow::restoreFrame() {
    if (const auto frame = storedFrame(*defaults_)) {
        setGeometry(*frame);
    } else {
        resize(defaultWidth, defaultHeight);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect centred(QPoint(), QSize(defaultWidth, defaultHeight));
            centred.moveCenter(screen->availableGeometry().center());
            move(centred.topLeft());
        }
    }
    frameView_->setGeometry(rect());
}

renderingprotocol::ScreenRect CharacterWindow::frame() const {
    const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QRect desktop = on != nullptr ? on->virtualGeometry() : QRect();
    const QRect current = geometry();
    const auto flipped = windowsystem::flipped({static_cast<double>(current.x()), static_cast<double>(current.y()),
                                                static_cast<double>(current.width()), static_cast<double>(current.height())},
                                               static_cast<double>(desktop.y() + desktop.height()));
    return {flipped.x, flipped.y, flipped.width, flipped.height};
}

void CharacterWindow::setFrameChanged(std::function<void(const renderingprotocol::ScreenRect&)> handler) {
    frameChanged_ = std::move(handler);
    frameChanged_(frame());
}

void CharacterWindow::frameMayHaveChanged() {
    const QRect current = geometry();
    defaults_->set(frameKey, platform::DefaultsDictionary{{"x", static_cast<double>(current.x())},
                                                          {"y", static_cast<double>(current.y())},
                                                          {"width", static_cast<double>(current.width())},
                                                          {"height", static_cast<double>(current.height())}});
    frameChanged_(frame());
}

void CharacterWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    frameMayHaveChanged();
}

void CharacterWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frameView_->setGeometry(rect());
    frameMayHaveChanged();
}

void CharacterWindow::closeEvent(QCloseEvent* event) {
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void CharacterWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!screenConnection_ && windowHandle() != nullptr) {
        screenConnection_ = QObject::connect(windowHandle(), &QWindow::screenChanged, this,
                                             [this](QScreen*) { frameMayHaveChanged(); });
    }
}

}  // namespace lumora::renderinghost
