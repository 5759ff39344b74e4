#include "ScreenSaverKeeper.h"

#include <X11/Xlib.h>

namespace lumora::scenerunner {

ScreenSaverKeeper::ScreenSaverKeeper() : display_(XOpenDisplay(nullptr)) {}

ScreenSaverKeeper::~ScreenSaverKeeper() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void ScreenSaverKeeper::reset() {
    if (!display_) return;
    XResetScreenSaver(static_cast<Display*>(display_));
    // Handled by the server before the renderer goes on.
    XSync(static_cast<Display*>(display_), False);
}

}  // namespace lumora::scenerunner
