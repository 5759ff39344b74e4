#pragma once

// Keeps the X screen saver from starting while the figure is shown, by
// resetting it on the display every 30 seconds. X11 stays inside the .cpp, so
// its macros never meet Qt's headers.

#include <memory>

namespace lumora::scenerunner {

class ScreenSaverKeeper {
public:
    // Nothing happens when no X display can be opened.
    ScreenSaverKeeper();
    ~ScreenSaverKeeper();
    ScreenSaverKeeper(const ScreenSaverKeeper&) = delete;
    ScreenSaverKeeper& operator=(const ScreenSaverKeeper&) = delete;

    // Resets the screen saver once, waiting until the server has it; the
    // owner calls it when the figure is shown and on its 30 s timer.
    void reset();
    bool hasDisplay() const noexcept { return display_ != nullptr; }

private:
    void* display_ = nullptr;
};

}  // namespace lumora::scenerunner
