#include "WindowManagement/widgets/AppWindowsWidgets.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "ConcurrencyKit/Executor.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "UI/Palette.h"
#include "UI/widgets/FocusRing.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "WindowManagement/WindowPlacement.h"
#include "WindowManagement/widgets/Panels.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/ImageBlur.h"

namespace lumora::windowmanagement {

namespace ck = concurrencykit;

void appWindowStyle(QWidget* window, QSize defaultSize) {
    window->setWindowFlag(Qt::WindowFullscreenButtonHint, false);
    window->resize(defaultSize);
    window->setMinimumSize(window->minimumSizeHint().expandedTo(QSize(0, 0)));
    // The content's place: the window manager frames it where it is, so Qt's
    // idea of where the window is stays right.
    window->setGeometry(QRect(centredPosition(window->size(), QCursor::pos()), window->size()));
}

QPoint centredPosition(QSize size, QPoint pointer) {
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect area = screen->availableGeometry();
    // The window manager frames the window around this place, its title bar
    // above it: a window on a small screen keeps room for the bar.
    constexpr int titleRoom = 32;
    const QPoint origin(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    return {std::max(origin.x(), area.x()), std::max(origin.y(), area.y() + std::min(titleRoom, std::max(0, area.height() - size.height())))};
}

// MARK: Window

QtAppWindow::QtAppWindow(std::unique_ptr<QWidget> window) : window_(std::move(window)) {
    window_->installEventFilter(this);
}

QtAppWindow::~QtAppWindow() {
    if (!window_) return;
    window_->removeEventFilter(this);
    window_.reset();
    // The shadows its widgets drew are not drawn again.
    uicomponents::releaseCachedShadows();
}

void QtAppWindow::raiseAndActivate() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QtAppWindow::close() { window_->close(); }

void QtAppWindow::keepClearOf(const windowsystem::Rect& frame) {
    if (window_->isVisible()) return;
    ScreenList screens = currentScreens();
    const auto placed = screenclamp::clearOf(uicomponents::fromQt(window_->geometry()), frame, screens.layout());
    window_->setGeometry(uicomponents::toQt(placed));
}

bool QtAppWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close) {
        // After the window has taken the close itself.
        ck::mainExecutor()->enqueue([closed = onClosed] {
            if (closed) closed();
        });
    }
    return false;
}

// MARK: Diary content

DiaryWindowContent::DiaryWindowContent(std::weak_ptr<CharacterDiarySurface> surface, DiaryContentFactory makeContent,
                                       QWidget* parent)
    : QWidget(parent), surface_(std::move(surface)), makeContent_(std::move(makeContent)) {
    setAutoFillBackground(false);
    if (const auto held = surface_.lock()) {
        // On a later turn, as a task keyed by the binding would: the surface
        // finishes changing (a reset clears the rest after the token) first.
        bindingToken_ = held->addObserver([this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (isVisible()) rebuild();
                },
                Qt::QueuedConnection);
        });
    }
}

DiaryWindowContent::~DiaryWindowContent() {
    if (const auto held = surface_.lock(); held && bindingToken_) held->removeObserver(*bindingToken_);
    if (telegramTask_) telegramTask_->cancel();
}

void DiaryWindowContent::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::qColor(ui::Color::Background::deep));
}

void DiaryWindowContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
}

void DiaryWindowContent::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The store goes with the window.
    shownBinding_.reset();
    setPresentation(std::nullopt);
}

void DiaryWindowContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (screen_) screen_->setGeometry(rect());
}

// Keyed by the binding: the same binding keeps the screen it has.
void DiaryWindowContent::rebuild() {
    const auto held = surface_.lock();
    const std::optional<std::string> binding = held ? held->bindingID() : std::nullopt;
    if (shownBinding_ && *shownBinding_ == binding) return;
    shownBinding_ = binding;
    setPresentation(held ? held->makePresentation() : std::nullopt);
}

void DiaryWindowContent::setPresentation(std::optional<CharacterDiarySurface::Presentation> presentation) {
    if (telegramTask_) telegramTask_->cancel();
    telegramTask_.reset();
    if (screen_) {
        screen_->hide();
        screen_->deleteLater();
        screen_ = nullptr;
    }
    presentation_ = std::move(presentation);
    if (!presentation_ || !makeContent_) return;
    const auto telegram = presentation_->telegramViewModel;
    DiaryScreenActions actions{
        .onTelegram = [telegram] {
            if (telegram->isConnected()) {
                telegram->handleTap();
            } else {
                telegram->connectIfNeeded();
            }
        },
        .onCloseWindow = [this] { window()->close(); },
    };
    screen_ = makeContent_(*presentation_, std::move(actions));
    if (screen_) {
        screen_->setParent(this);
        screen_->setGeometry(rect());
        screen_->show();
    }
    telegramTask_ = ck::spawn(ck::mainExecutor(), telegram->observe(), {.name = "DiaryWindow.telegram"});
}

AppWindowFactory diaryScene(QString title, std::weak_ptr<CharacterDiarySurface> surface, DiaryContentFactory makeContent) {
    return [title = std::move(title), surface = std::move(surface), makeContent = std::move(makeContent)] {
        auto window = std::make_unique<QWidget>();
        window->setObjectName(QString::fromUtf8(AppWindowID::diary.data(), AppWindowID::diary.size()));
        window->setWindowTitle(title);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new DiaryWindowContent(surface, makeContent));
        // The diary's screens come and go under it; the ring stays with the window.
        new ui::FocusRing(window.get());
        appWindowStyle(window.get(), QSize(800, 600));
        return std::make_unique<QtAppWindow>(std::move(window));
    };
}

}  // namespace lumora::windowmanagement
