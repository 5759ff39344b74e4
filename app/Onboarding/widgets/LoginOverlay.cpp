/*
 * Shows an illustration in a frameless window of its own that floats over a host window, may reach
 * past its edges and follows it. A placeholder widget inside the host watches that window, places
 * the panel relative to its centre and ties or unties the two as it is shown or hidden. The panel
 * limits its mouse input to the drawn pixels outside the host's area, recomputing that region
 * whenever either window moves. Dragging those pixels moves the host, whose move event in turn
 * brings the panel along.
 */
#include "Onboarding/widgets/LoginOverlay.h"

#include <cmath>

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <xcb/xcb.h>

#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/Logger.h"
#include "LSResourcesMac/LSResourcesMac.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowSystem/X11Display.h"

namespace lumora::onboarding {

namespace loginoverlay {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("onboarding");
    return logger;
}

// Opened at the first call and shared by all panels. It is separate from Qt's own connection, so
// requests on the two have no common order. Null when the application doesn't run on X11, and that
// result is kept as well.
windowsystem::X11Display* display() {
    static const std::unique_ptr<windowsystem::X11Display> connection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>() ? windowsystem::X11Display::open() : nullptr;
    return connection.get();
}

// The illustration drawn off screen at one pixel per point; its alpha is the mask.
std::optional<AlphaHitMask> makeMask(const QString& name, QSize size) {
    if (size.width() < 1 || size.height() < 1) return std::nullopt;
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        lsresourcesmac::drawImage(painter, name, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // One alpha byte per pixel, row after row: in an image 200 wide, pixel (5, 2) lands at 2 x 200
    // + 5 = 405. As a pixel equals a point here, the rectangles derived from the mask are in
    // points until applyInputRegion scales them.
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()));
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) alpha[static_cast<std::size_t>(y) * size.width() + x] = qAlpha(row[x]);
    }
    return AlphaHitMask::make(size.width(), size.height(), std::move(alpha));
}

QRegion region(const std::vector<MaskRect>& rectangles) {
    QRegion result;
    for (const MaskRect& r : rectangles) result += QRect(r.x, r.y, r.width, r.height);
    return result;
}

}  // namespace loginoverlay

LoginOverlayHostingView::LoginOverlayHostingView(QString imageName, LoginOverlayPanel* panel)
    : QWidget(panel), imageName_(std::move(imageName)), panel_(panel) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void LoginOverlayHostingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    lsresourcesmac::drawImage(painter, imageName_, QRectF(rect()));
}

void LoginOverlayHostingView::mousePressEvent(QMouseEvent* event) {
    // Only a visible pixel outside the onboarding window gets here: the input shape leaves the rest out.
    QWidget* window = panel_->parentWindow();
    if (event->button() != Qt::LeftButton || !window) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Global coordinates are needed because the panel moves along with the window during the drag,
    // which would shift local ones under the pointer.
    pressedAt_ = event->globalPosition().toPoint();
    windowAtPress_ = window->pos();
    event->accept();
}

void LoginOverlayHostingView::mouseMoveEvent(QMouseEvent* event) {
    QWidget* window = panel_->parentWindow();
    if (!pressedAt_ || !window || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Computed from the start of the drag, not from the previous event, so no error adds up.
    // Pressed at (100, 100) with the window at (50, 60), a pointer at (130, 90) puts the window at
    // (80, 50). pos() and move() both count the window's frame, so they match.
    window->move(windowAtPress_ + (event->globalPosition().toPoint() - *pressedAt_));
    event->accept();
}

void LoginOverlayHostingView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

LoginOverlayPanel::LoginOverlayPanel(QString imageName, QSize size)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus),
      mask_(loginoverlay::makeMask(imageName, size)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Together with the flag that refuses focus, this keeps the keyboard with the window in use
    // when the panel appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The mask was cut for exactly this size, so the panel must not be resized.
    setFixedSize(size);
    auto* content = new LoginOverlayHostingView(imageName, this);
    content->setGeometry(rect());
    if (mask_) {
        opaque_ = mask_->opaqueRegion();
        // Without a compositing manager transparent pixels would show black: cut the window to what is drawn.
        if (!uicomponents::windowAlphaShows()) setMask(loginoverlay::region(mask_->opaqueRegion(0)));
    } else {
        loginoverlay::log().warning([] { return std::string("login overlay: no hit mask, the panel ignores the mouse"); });
    }
}

LoginOverlayPanel::~LoginOverlayPanel() = default;

// Accepts any widget and takes its top-level window; null lets go of the current one. Attaching
// the same window again does nothing.
void LoginOverlayPanel::attach(QWidget* window) {
    window = window ? window->window() : nullptr;
    if (window == parent_) return;
    if (parent_) parent_->removeEventFilter(this);
    parent_ = window;
    if (window) window->installEventFilter(this);
    // Forces the native window into being, since windowHandle() is null before that. It must
    // precede watchHandle() and the transient link, which both need the handle.
    winId();
    watchHandle();
    // Tells the window manager which window the panel belongs to. A host without a native window
    // yet gets no link.
    if (window && window->windowHandle() && windowHandle()) windowHandle()->setTransientParent(window->windowHandle());
    updateInputRegion();
}

// Moves the event filter and the screen connection to the current native window when it differs
// from the one being watched. A new window hasn't had its region sent while framed, so that flag
// starts over.
void LoginOverlayPanel::watchHandle() {
    if (windowHandle() == handle_) return;
    if (handle_) {
        handle_->removeEventFilter(this);
        disconnect(handle_, &QWindow::screenChanged, this, nullptr);
    }
    handle_ = windowHandle();
    sentWhileFramed_ = false;
    if (!handle_) return;
    handle_->installEventFilter(this);
    // The server's shapes are in its pixels: on a screen of another scale
    // they are cut again, once the window has taken that screen's ratio.
    connect(handle_, &QWindow::screenChanged, this, [this] {
        QMetaObject::invokeMethod(this, [this] { reshape(); }, Qt::QueuedConnection);
    });
}

void LoginOverlayPanel::reshape() {
    // Qt cuts the bounding shape only when the mask changes.
    if (mask_ && !uicomponents::windowAlphaShows()) {
        // Setting an equal mask would count as no change, so it is cleared first. The input region
        // is kept in points and needs no recomputing, just sending again.
        clearMask();
        setMask(loginoverlay::region(mask_->opaqueRegion(0)));
    }
    applyInputRegion();
}

void LoginOverlayPanel::detach() {
    if (windowHandle()) windowHandle()->setTransientParent(nullptr);
    if (parent_) parent_->removeEventFilter(this);
    parent_.clear();
}

// Without a mask the region is empty and the panel takes no mouse input. With a host, its
// rectangle is cut out so that clicks there reach the host. Without one, the whole opaque area
// counts.
void LoginOverlayPanel::updateInputRegion() {
    if (!mask_) {
        inputRegion_.clear();
    } else if (parent_) {
        // Both positions are global, so subtracting the panel's gives the host in panel
        // coordinates: a host at (300, 200) under a panel at (250, 150) starts at (50, 50).
        const QRect window = parent_->geometry().translated(-pos());
        inputRegion_ = subtract(opaque_, {window.x(), window.y(), window.width(), window.height()});
    } else {
        inputRegion_ = opaque_;
    }
    applyInputRegion();
}

void LoginOverlayPanel::applyInputRegion() {
    // Nothing is sent while hidden; showEvent computes and sends the region again.
    if (!windowHandle() || !isVisible()) return;
    windowsystem::X11Display* display = loginoverlay::display();
    if (!display) return;
    // Qt's own connection made the window: it must have reached the server first.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) xcb_flush(x11->connection());
    // The region is in the window's points; the server's shape in its pixels.
    const double scale = windowHandle()->devicePixelRatio();
    const auto pixels = [scale](int points) { return static_cast<long>(std::lround(points * scale)); };
    std::vector<windowsystem::X11Display::InputRect> rectangles;
    rectangles.reserve(inputRegion_.size());
    for (const MaskRect& r : inputRegion_) {
        // Sizes come from the rounded edges, so neighbours stay joined. At scale 1.25, a rectangle
        // at x 1 of width 1 runs from pixel 1 to 3 and the next one, at x 2, starts at 3. Rounding
        // the width by itself would give 1 and leave a gap.
        rectangles.push_back({static_cast<std::int16_t>(pixels(r.x)), static_cast<std::int16_t>(pixels(r.y)),
                              static_cast<std::uint16_t>(pixels(r.x + r.width) - pixels(r.x)),
                              static_cast<std::uint16_t>(pixels(r.y + r.height) - pixels(r.y))});
    }
    if (!display->setInputRegion(static_cast<windowsystem::WindowId>(windowHandle()->winId()), rectangles)) {
        loginoverlay::log().warning([] { return std::string("login overlay: the input shape was refused"); });
    }
}

void LoginOverlayPanel::raiseAboveParent() {
    // A plain restack request: the window manager keeps the panel among its own layer's top.
    if (isVisible()) raise();
}

void LoginOverlayPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateInputRegion();
}

void LoginOverlayPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The host's place in panel coordinates shifts with each move of the panel, and the cut-out
    // with it.
    updateInputRegion();
}

bool LoginOverlayPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == handle_ && event->type() == QEvent::Expose) {
        // The region is set before the map, and a window manager that frames
        // the window gives the frame the client's input region only when told
        // of a change after it took the window on; until then the frame takes
        // every click over the onboarding window. Once shown the window is
        // framed: the same region sent again reaches the frame.
        if (!handle_->isExposed()) {
            // Cleared when the window is no longer exposed, so each new showing sends the region
            // once more, while repeated expose events in between send nothing.
            sentWhileFramed_ = false;
        } else if (!sentWhileFramed_) {
            sentWhileFramed_ = true;
            applyInputRegion();
        }
        return false;
    }
    if (watched == parent_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::Show)) {
        updateInputRegion();
    }
    return QWidget::eventFilter(watched, event);
}

// The panel is created without a parent so that it is a top-level window; this object owns it and
// deletes it. `visible` sets the panel's opacity, whereas mapping it is left to attachToWindow and
// tearDown.
LoginOverlay::LoginOverlay(QString imageName, QSize size, QPoint offset, bool visible, QWidget* parent)
    : QWidget(parent), panel_(new LoginOverlayPanel(std::move(imageName), size)), offset_(offset), visible_(visible) {
    concurrencykit::assertMainThread();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    uicomponents::setWindowAlpha(panel_, visible ? 1 : 0);
}

LoginOverlay::~LoginOverlay() {
    // Must come before the delete, as it still uses the panel and takes the event filters off the
    // host.
    tearDown();
    delete panel_;
}

void LoginOverlay::update(QPoint offset, bool visible) {
    offset_ = offset;
    reposition();
    setOverlayVisible(visible, true);
}

void LoginOverlay::setOverlayVisible(bool visible, bool animated) {
    // Repeated calls with the same value don't restart a fade.
    if (visible == visible_) return;
    visible_ = visible;
    if (!animated) {
        uicomponents::setWindowAlpha(panel_, visible ? 1 : 0);
    } else if (visible) {
        uicomponents::fadeIn(panel_, 0, LoginOverlayPanel::fadeDuration);
    } else {
        uicomponents::fadeOut(panel_, 0, LoginOverlayPanel::fadeDuration);
    }
}

void LoginOverlay::reposition() {
    // While attaching, the panel has no host yet, so the window just stored is used instead.
    QWidget* window = panel_->parentWindow() ? panel_->parentWindow() : window_.data();
    if (!window) return;
    const QRect frame = window->geometry();
    // Centres the panel on the host, then adds the offset. For a host at x 300 and 800 wide, a
    // panel 1000 wide and an offset of 20, x is 300 - 100 + 20 = 220.
    const QPoint origin(frame.x() + (frame.width() - panel_->width()) / 2 + offset_.x(),
                        frame.y() + (frame.height() - panel_->height()) / 2 + offset_.y());
    // A resize can leave the origin unchanged; the panel's own filter on the host updates the
    // input region in that case.
    if (lastApplied_ == origin) return;
    lastApplied_ = origin;
    panel_->move(origin);
    panel_->updateInputRegion();
}

void LoginOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    attachToWindow();
}

void LoginOverlay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden with its window (minimised, closed): the panel goes too.
    if (!window()->isVisible() || !isVisibleTo(window())) tearDown();
}

void LoginOverlay::attachToWindow() {
    QWidget* top = window();
    // Does nothing when this widget is itself the top-level window or the host is already
    // attached.
    if (!top || top == this || top == window_) return;
    tearDown();
    window_ = top;
    top->installEventFilter(this);
    if (top->windowHandle()) {
        handle_ = top->windowHandle();
        handle_->installEventFilter(this);
    }
    // The order matters: the panel is placed and linked to its host before it is shown, so it
    // doesn't appear elsewhere first. Raising comes last because it has no effect on a hidden
    // panel.
    reposition();
    panel_->attach(top);
    uicomponents::orderWindowFront(panel_);
    panel_->raiseAboveParent();
}

void LoginOverlay::tearDown() {
    if (window_) window_->removeEventFilter(this);
    if (handle_) handle_->removeEventFilter(this);
    handle_.clear();
    window_.clear();
    // Forgotten so that the next attachment places the panel even if the origin comes out the
    // same.
    lastApplied_.reset();
    panel_->detach();
    uicomponents::orderWindowOut(panel_);
}

bool LoginOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Mapped, or shown again: the window manager put the window on top.
    if (watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed()) panel_->raiseAboveParent();
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize: reposition(); break;
            case QEvent::Show:
            case QEvent::WindowActivate: panel_->raiseAboveParent(); break;
            default: break;
        }
    }
    // The filter just observes; the host still receives its events.
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumora::onboarding
