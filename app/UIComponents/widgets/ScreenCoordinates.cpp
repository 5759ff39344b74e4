/*
 * Converts rectangles and points between Qt's top-left desktop coordinates and the kit's
 * bottom-left ones, and builds panel placement on top of that. The conversions read the desktop
 * height afresh on each call, so a converted value kept across a change of screens may no longer
 * match. resolvePanel() gets the anchor's rectangle and visible frame from anchorGeometry(), which
 * passes the list from screenAreas() to anchorVisibleFrame().
 */
#include "UIComponents/widgets/ScreenCoordinates.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace lumora::uicomponents {

double desktopHeight() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) return 0;
    const QRect all = primary->virtualGeometry();
    // The bottom edge, not the bare height: a desktop that starts at y = -200 and is 1280 high
    // gives 1080.
    return all.y() + all.height();
}

Rect fromQt(const QRect& rect) {
    return windowsystem::flipped(Rect{double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())},
                                 desktopHeight());
}

QRect toQt(const Rect& rect) {
    const Rect top = windowsystem::flipped(rect, desktopHeight());
    // Position and size are rounded separately, so a fractional frame's far edge can land a pixel
    // off its own rounded value.
    return QRect(qRound(top.x), qRound(top.y), qRound(top.width), qRound(top.height));
}

Point pointerLocation() {
    const QPoint at = QCursor::pos();
    return {double(at.x()), windowsystem::flippedY(at.y(), desktopHeight())};
}

QPoint qtTopLeft(Point origin, Size size) { return toQt(Rect{origin.x, origin.y, size.width, size.height}).topLeft(); }

std::vector<ScreenArea> screenAreas() {
    std::vector<ScreenArea> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.push_back({fromQt(screen->geometry()), fromQt(screen->availableGeometry())});
    }
    return areas;
}

std::optional<AnchorGeometry> anchorGeometry(const QWidget* anchor) {
    if (anchor == nullptr) return std::nullopt;
    const QWidget* window = anchor->window();
    // An anchor that is itself the top-level window also yields nothing, as does one whose window
    // is hidden.
    if (window == nullptr || !window->isVisible() || !window->isWindow() || window == anchor) return std::nullopt;
    const QRect onScreen(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const Rect anchorRect = fromQt(onScreen);
    const auto screens = QGuiApplication::screens();
    // Both lists follow QGuiApplication's order, so an index found in `screens` also picks the
    // matching entry of `areas`.
    const auto areas = screenAreas();
    // The window's screen is the one under its frame; a window off every screen has none.
    std::optional<std::size_t> windowScreen;
    const QPoint centre = window->frameGeometry().center();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i]->geometry().contains(centre)) {
            windowScreen = static_cast<std::size_t>(i);
            break;
        }
    }
    std::optional<std::size_t> main;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i] == QGuiApplication::primaryScreen()) main = static_cast<std::size_t>(i);
    }
    return AnchorGeometry{anchorRect, anchorVisibleFrame(windowScreen, areas, main, anchorRect)};
}

std::optional<PanelPositionController::Resolved> resolvePanel(const QWidget* anchor,
                                                              PanelPositionController::Placement preferred,
                                                              Size panelSize, Point offset) {
    const auto geometry = anchorGeometry(anchor);
    if (!geometry) return std::nullopt;
    return PanelPositionController::resolve(geometry->anchorRect, preferred, panelSize, offset, geometry->visibleFrame);
}

}  // namespace lumora::uicomponents
