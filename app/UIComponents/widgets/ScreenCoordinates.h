#pragma once

// Where Qt's top-left desktop coordinates meet the kit's bottom-left ones:
// every widget frame, pointer position and panel origin crosses here, through
// the window system's one conversion (`flipped`). The reference height is the
// whole virtual desktop's. Main thread only.

#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

#include "UIComponents/PanelPositionController.h"

class QWidget;
class QScreen;

namespace lumora::uicomponents {

double desktopHeight();
Rect fromQt(const QRect& rect);
QRect toQt(const Rect& rect);
// The pointer's position in the kit's coordinates (QCursor::pos()).
Point pointerLocation();
// A frame's bottom-left origin as the top-left point Qt moves a window to.
QPoint qtTopLeft(Point origin, Size size);

// Every screen's frame and its available (visible) frame, in QGuiApplication's order.
std::vector<ScreenArea> screenAreas();

// An anchor widget's rectangle on the screen and the visible frame of its
// screen; none when the widget is in no shown window.
struct AnchorGeometry {
    Rect anchorRect;
    Rect visibleFrame;
};
std::optional<AnchorGeometry> anchorGeometry(const QWidget* anchor);

// The view form of the position controller: none for a widget in no window.
std::optional<PanelPositionController::Resolved> resolvePanel(const QWidget* anchor,
                                                              PanelPositionController::Placement preferred,
                                                              Size panelSize, Point offset);

}  // namespace lumora::uicomponents
