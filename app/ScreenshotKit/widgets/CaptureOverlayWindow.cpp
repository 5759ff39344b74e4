/*
 * Covers a display with a window on which the user drags out an area, and turns that area into an
 * image. The factory decides between a see-through window and one that paints a picture of the
 * screen, depending on whether a compositor runs. Mouse events feed the drag, whose states go to
 * the view model, while Escape, a keyboard that cannot be grabbed or a window destroyed while
 * presented end in onCancel. The capture function looks through the set of shown windows, cutting
 * the area from an overlay's picture if it has one and otherwise asking the X server with the
 * overlay's own windows excluded.
 */
#include "ScreenshotKit/widgets/CaptureOverlayWindow.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <set>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "DisplayCapture/X11DisplayCapture.h"
#include "FernhollowLogger/Logger.h"
#include "Images/RawImage.h"
#include "UI/widgets/CameraSurface.h"
#include "UIComponents/widgets/CursorHint.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "WindowSystem/WindowLevels.h"
#include "WindowSystem/X11Display.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::screenshotkit {

namespace captureoverlaywindow {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("screenshot.overlay");
    return instance;
}

// Main thread only, like the windows.
std::set<CaptureOverlayWindow*>& shownWindows() {
    // Holds plain pointers and owns nothing: present() adds a window, and both orderOut() and the
    // destructor take it out, so no entry outlives its window.
    static std::set<CaptureOverlayWindow*> windows;
    return windows;
}

QImage imageOf(const displaycapture::CaptureStreamFrame& frame) {
    // The buffer must cover all rows before QImage reads from it: 240 rows of 1280 bytes need at
    // least 307200. A frame that falls short gives a null image, which grabRegion() reports as a
    // failure.
    if (frame.width <= 0 || frame.height <= 0 || frame.pixels.size() < std::size_t(frame.bytesPerRow) * std::size_t(frame.height)) {
        return {};
    }
    // BGRA bytes are RGB32 on a little-endian machine; copied out of the shared bytes.
    return QImage(frame.pixels.data(), frame.width, frame.height, qsizetype(frame.bytesPerRow), QImage::Format_RGB32).copy();
}

// What the screen shows now. Without a compositing manager that is the
// root window's own picture, the desktop's background colour included
// (which a grab composed from the windows over the root's pixmap lacks when
// no pixmap is set).
QImage snapshotOf(const displaycapture::Display& screen) {
    const QRect frame = uicomponents::toQt(screen.frame);
    for (QScreen* each : QGuiApplication::screens()) {
        const QRect geometry = each->geometry();
        // The centre decides which screen the display belongs to, so edges that differ slightly
        // between the two sources still match.
        if (!geometry.contains(frame.center())) continue;
        // grabWindow() takes offsets within the screen, not on the desktop: a display at x 1920 on
        // a screen at x 1920 is grabbed from 0.
        return each->grabWindow(0, frame.x() - geometry.x(), frame.y() - geometry.y(), frame.width(), frame.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    return {};
}

// The selection cut out of the overlay's picture, at the display's scale.
concurrencykit::Task<CapturedImage> cutFromPicture(QImage picture, double perPoint, Rect rect, double scale) {
    // The area is rounded outward to whole pixels and clipped to the picture. At one pixel per
    // point, x 10.4 with width 20.2 spans 10.4 to 30.6 and becomes pixels 10 to 31, 21 wide.
    const QRect pixels = QRectF(rect.x * perPoint, rect.y * perPoint, rect.width * perPoint, rect.height * perPoint)
                             .toAlignedRect()
                             .intersected(picture.rect());
    if (pixels.isEmpty()) throw std::runtime_error("the selection lies outside the screen's picture");
    QImage image = picture.copy(pixels);
    const QSize wanted(pixelLength(rect.width, scale), pixelLength(rect.height, scale));
    // Rounding, clipping or a picture of another density can leave a size other than the one
    // wanted at this scale, so the cut is stretched to it.
    if (image.size() != wanted && !wanted.isEmpty()) image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    co_return std::make_shared<const images::RawImage>(images::RawImage{std::move(image), scale});
}

// Arguments are taken by value because the coroutine suspends and still needs them when it resumes
// on another executor.
concurrencykit::Task<CapturedImage> grabRegion(std::shared_ptr<displaycapture::DisplayTopology> topology,
                                               std::string displayName, Rect rect, displaycapture::DisplayID displayID,
                                               double scale) {
    std::optional<displaycapture::Display> display;
    if (topology) {
        for (const auto& candidate : topology->displays()) {
            if (candidate.id == displayID) display = candidate;
        }
    }
    // Reached both without a topology and when the display's ID is no longer listed.
    if (!display) throw CaptureError(CaptureError::Code::noMatchingDisplay);
    // Where the overlay shows a picture of the screen, the area is cut from
    // it: it is what the user saw and selected.
    for (const CaptureOverlayWindow* overlay : shownWindows()) {
        if (overlay->screenDisplay().id != displayID || !overlay->paintsSnapshot()) continue;
        // Picture pixels per point of the display: a picture 3840 wide over a frame 1920 wide
        // gives 2. A frame without width falls back to 1 rather than dividing by zero.
        const double perPoint = display->frame.width > 0 ? overlay->snapshot().width() / display->frame.width : 1.0;
        co_return co_await cutFromPicture(overlay->snapshot(), perPoint, rect, scale);
    }
    displaycapture::CaptureFilter filter{*display, {}, true};
    displaycapture::CaptureStreamConfiguration configuration;
    configuration.sourceRect = rect;
    configuration.width = pixelLength(rect.width, scale);
    configuration.height = pixelLength(rect.height, scale);
    // Collected before the switch of executor below, because the set of shown windows belongs to
    // the main thread.
    const auto excluded = overlayWindowIDs();
    // The server's round trips off the main thread; the overlay keeps the keyboard meanwhile.
    co_await concurrencykit::on(concurrencykit::globalExecutor());
    auto frame = displaycapture::makeX11FrameGrabber(displayName, filter, configuration, excluded)();
    // No frame and a frame with too few bytes both end as a null image and take the same failure
    // path.
    QImage image = frame ? imageOf(*frame) : QImage();
    if (image.isNull()) {
        logger().warning([] { return "the screen area could not be grabbed"; });
        throw std::runtime_error("no picture of the screen area");
    }
    const QSize pixels(configuration.width, configuration.height);
    if (image.size() != pixels && !pixels.isEmpty()) {
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    co_return std::make_shared<const images::RawImage>(images::RawImage{std::move(image), scale});
}

}  // namespace captureoverlaywindow

using namespace captureoverlaywindow;

QColor CaptureOverlayWindow::strokeColor() { return QColor::fromRgbF(1.0f, 0.45f, 0.26f, 1.0f); }

CaptureOverlayWindow::CaptureOverlayWindow(displaycapture::Display screen, std::shared_ptr<CaptureOverlayViewModel> viewModel,
                                           QImage snapshot)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), screen_(screen), viewModel_(std::move(viewModel)),
      snapshot_(std::move(snapshot)) {
    concurrencykit::assertMainThread();
    setObjectName(QStringLiteral("lumora-capture-overlay"));
    // Without a picture the live screen shows through (a compositor draws it).
    if (snapshot_.isNull()) setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(uicomponents::toQt(screen_.frame));
    cutout_ = new ui::SelectionCutout(QRectF(), dimAlpha, cornerRadius, strokeColor(), strokeWidth, this);
    // The cutout covers the whole window and would otherwise receive the mouse events that drive
    // the drag.
    cutout_->setAttribute(Qt::WA_TransparentForMouseEvents);
    cutout_->setGeometry(rect());
    cutoutFade_ = new QGraphicsOpacityEffect(cutout_);
    cutoutFade_->setOpacity(0);
    cutout_->setGraphicsEffect(cutoutFade_);
    cutout_->hide();
    hint_ = uicomponents::cursorHint(this, QStringLiteral("Drag to select the area"));
    managed_ = windowsystem::QtManagedWindow::make(this);
    managed_->setLevel(windowsystem::windowlevel::screenSaver);
    managed_->setHasShadow(false);
    managed_->setMovable(false);
    // The callback holds this window's address, so the destructor has to remove it by this token.
    observerToken_ = viewModel_->observers().add([this] { refresh(); });
    // Retries the keyboard grab every 50 ms; present() starts the timer only if the first try did
    // not get the keyboard.
    grabTimer_.setInterval(50);
    QObject::connect(&grabTimer_, &QTimer::timeout, this, [this] { tryGrab(); });
}

CaptureOverlayWindow::~CaptureOverlayWindow() {
    shownWindows().erase(this);
    // Removed before cancel() below, so a change in the view model caused by the cancellation
    // cannot call refresh() on a window being destroyed.
    viewModel_->observers().remove(observerToken_);
    if (holdsKeyboard_ && windowHandle()) windowHandle()->setKeyboardGrabEnabled(false);
    if (presented_) {
        // Gone while the selection still showed it: the selection ends, never a stuck session.
        presented_ = false;
        logger().warning([] { return "the overlay window went away: the selection ends"; });
        cancel();
    }
}

// The order matters: tryGrab() does nothing unless presented_ is set, needs the window shown, and
// measures its time limit on the clock started just before it.
void CaptureOverlayWindow::present() {
    presented_ = true;
    shownWindows().insert(this);
    show();
    raise();
    activateWindow();
    refresh();
    grabClock_.start();
    tryGrab();
    // presented_ is checked again because a failed first try can cancel, and the cancellation may
    // already have ordered the window out.
    if (!holdsKeyboard_ && presented_) grabTimer_.start();
}

// Clearing presented_ is what makes this a regular end: the destructor then does not report a
// cancellation. Calling it again is harmless, as each step tolerates having been done.
void CaptureOverlayWindow::orderOut() {
    presented_ = false;
    grabTimer_.stop();
    if (holdsKeyboard_ && windowHandle()) windowHandle()->setKeyboardGrabEnabled(false);
    holdsKeyboard_ = false;
    shownWindows().erase(this);
    hide();
}

// A cutout that is not on screen counts as 0, whatever its effect holds.
double CaptureOverlayWindow::cutoutOpacity() const { return cutout_->isVisible() ? cutoutFade_->opacity() : 0; }

// Called once by present() and then by the timer, until the keyboard is held, the window is
// ordered out or the time limit passes.
void CaptureOverlayWindow::tryGrab() {
    if (!presented_ || holdsKeyboard_) return;
    // The server refuses a grab for a window it has not mapped yet; asked again until it is.
    if (windowHandle() && windowHandle()->isExposed() && windowHandle()->setKeyboardGrabEnabled(true)) {
        holdsKeyboard_ = true;
        grabTimer_.stop();
        return;
    }
    if (grabClock_.hasExpired(std::chrono::milliseconds(grabBound).count())) {
        grabTimer_.stop();
        // Never leave a screen the user cannot get out of with the keyboard.
        logger().warning([] { return "the keyboard stays with another client: the selection ends"; });
        cancel();
    }
}

// Only tells the owner, and does nothing without a callback. Taking the window down is left to
// whoever handles it, through orderOut() or the panel's destruction.
void CaptureOverlayWindow::cancel() {
    if (viewModel_->deps().onCancel) viewModel_->deps().onCancel();
}

// Derives cutout, cursor and hint from two inputs, whether the view model is enabled and whether a
// drag has a value. Enabled with a drag shows the cutout, enabled without one shows the hint, and
// disabled shows neither. It can be called at any time, from the observer as well as from the
// mouse handlers.
void CaptureOverlayWindow::refresh() {
    const bool enabled = viewModel_->isEnabled();
    const auto& value = drag_.value();
    const bool dragging = enabled && value.has_value();
    if (dragging) {
        const Rect r = selectionRect(value->start, value->current);
        cutout_->setRect(QRectF(r.x, r.y, r.width, r.height));
        cutout_->setGeometry(rect());
        // True only for the first refresh of a drag, since the cutout is shown below; later moves
        // change the rectangle without restarting the fade.
        if (cutout_->isHidden()) {
            // Fades in as the drag begins; afterwards the rectangle follows the pointer at once.
            cutoutOpacity_.setImmediately(0);
            cutoutOpacity_.animateTo(1, uicomponents::Curve::easeOut(cutoutFadeSeconds), driver_.now());
            cutoutFade_->setOpacity(0);
            driver_.run([this](uicomponents::FrameTicker::Instant now) {
                cutoutFade_->setOpacity(cutoutOpacity_.value(now));
                return cutoutOpacity_.isAnimating(now);
            });
            cutout_->show();
        }
        setCursor(Qt::CrossCursor);
    } else {
        // The ticks stop before the opacity is reset, so a fade cut short cannot raise it again.
        driver_.stop();
        cutoutOpacity_.setImmediately(0);
        cutoutFade_->setOpacity(0);
        cutout_->hide();
        unsetCursor();
    }
    const bool hint = enabled && !value.has_value();
    // The hint is only touched when its state changes, not on each mouse move.
    if (hint != hintShown_) {
        hintShown_ = hint;
        hint_->setText(hint ? std::optional<QString>(QStringLiteral("Drag to select the area")) : std::nullopt);
    }
}

void CaptureOverlayWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (snapshot_.isNull()) {
        // Source mode replaces the pixels. With the default blending, a transparent fill would
        // change nothing, and the system background that might have cleared them is switched off.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        return;
    }
    painter.drawImage(rect(), snapshot_);
}

// The display is brought up to date even without a state; the view model hears only of actual
// states, and after the refresh.
void CaptureOverlayWindow::report(const std::optional<CaptureOverlayState>& state) {
    refresh();
    if (state) viewModel_->handle(*state);
}

void CaptureOverlayWindow::mousePressEvent(QMouseEvent* event) {
    if (!viewModel_->isEnabled() || event->button() != Qt::LeftButton) return;
    // Only records the start. The first move that yields a state draws the cutout.
    drag_.press({event->position().x(), event->position().y()});
}

void CaptureOverlayWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!viewModel_->isEnabled()) return;
    const auto state = drag_.move({event->position().x(), event->position().y()});
    if (state) report(state);
}

void CaptureOverlayWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!viewModel_->isEnabled() || event->button() != Qt::LeftButton) return;
    // Unlike a move, a release is reported even when it yields no state, so the cutout and hint
    // follow the end of the drag.
    report(drag_.release({event->position().x(), event->position().y()}));
}

// Works while the view model is disabled too, unlike the mouse handlers, so the keyboard remains a
// way out.
void CaptureOverlayWindow::keyPressEvent(QKeyEvent* event) {
    const bool escape = event->key() == Qt::Key_Escape;
    const bool controlPeriod = event->key() == Qt::Key_Period && (event->modifiers() & Qt::ControlModifier);
    if (escape || controlPeriod) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

std::vector<std::uint32_t> overlayWindowIDs() {
    std::vector<std::uint32_t> ids;
    for (auto* window : shownWindows()) {
        // internalWinId() is 0 for a widget without a native window, where winId() would create
        // one just to be asked.
        if (window->internalWinId()) ids.push_back(std::uint32_t(window->internalWinId()));
    }
    // The hint has a window of its own, so leaving out the overlays alone would still let it into
    // the picture.
    if (auto* hint = uicomponents::CursorHintController::shared().panel(); hint && hint->internalWinId()) {
        ids.push_back(std::uint32_t(hint->internalWinId()));
    }
    return ids;
}

std::unique_ptr<CaptureOverlayPanel> QtCaptureOverlayFactory::makePanel(const displaycapture::Display& screen,
                                                                        std::shared_ptr<CaptureOverlayViewModel> viewModel) const {
    auto display = windowsystem::X11Display::open();
    // A display that cannot be opened counts as having no compositor, so the picture is taken in
    // that case too.
    const bool compositor = display && display->hasCompositor();
    QImage snapshot;
    if (!compositor) {
        // Taken before the overlay maps, so it shows the screen as it was.
        snapshot = snapshotOf(screen);
        if (snapshot.isNull()) logger().warning([] { return "no picture of the screen under the overlay"; });
    }
    // With a null snapshot the window makes itself translucent, so a failed picture still gives an
    // overlay.
    return std::make_unique<QtCaptureOverlayPanel>(new CaptureOverlayWindow(screen, std::move(viewModel), std::move(snapshot)));
}

QtCaptureOverlayPanel::~QtCaptureOverlayPanel() {
    if (!window_) return;
    // Clears presented_ first, so the later destruction of the window is not mistaken for one
    // during the selection and reported as a cancellation.
    window_->orderOut();
    // Possibly inside one of its own event handlers (Escape, the release).
    window_->deleteLater();
}

void QtCaptureOverlayPanel::present() {
    if (window_) window_->present();
}

void QtCaptureOverlayPanel::orderOut() {
    if (window_) window_->orderOut();
}

displaycapture::DisplayID QtCaptureOverlayPanel::displayID() const {
    return window_ ? window_->screenDisplay().id : 0;
}

bool QtCaptureOverlayPanel::buttonHeld() const { return window_ && window_->drag().buttonHeld(); }

// The returned function keeps its own topology and name, so it can be called after the caller's
// are gone, and hands copies to each capture.
CaptureRegion x11RegionCapture(std::shared_ptr<displaycapture::DisplayTopology> topology, std::string displayName) {
    return [topology = std::move(topology), displayName = std::move(displayName)](
               Rect rect, displaycapture::DisplayID displayID, double scale) {
        return grabRegion(topology, displayName, rect, displayID, scale);
    };
}

namespace captureoverlaywindow {

// The desktop is reached at the first selection, not when the composition is made.
class X11ScreenshotSessionFactory final : public ScreenshotSessionFactory {
public:
    std::shared_ptr<ScreenshotSession> makeSession(std::function<void()> onCapturing,
                                                   std::function<void(ScreenCaptureResult)> onFinished) const override {
        // The session and its capture function get the same topology, so a display ID chosen by
        // one can be found by the other.
        auto topology = displaycapture::sharedDisplayTopology();
        return DefaultScreenshotSessionFactory(overlays_, topology, x11RegionCapture(topology))
            .makeSession(std::move(onCapturing), std::move(onFinished));
    }

private:
    // One overlay factory serves all sessions made here; it has no state of its own to carry from
    // one to the next.
    std::shared_ptr<const CaptureOverlayFactory> overlays_ = std::make_shared<QtCaptureOverlayFactory>();
};

}  // namespace captureoverlaywindow

std::shared_ptr<ScreenshotSessionFactory> makeX11ScreenshotSessionFactory() {
    return std::make_shared<captureoverlaywindow::X11ScreenshotSessionFactory>();
}

}  // namespace lumora::screenshotkit
