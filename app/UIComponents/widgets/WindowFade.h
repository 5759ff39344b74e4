#pragma once

// A window's opacity moved gradually, in or out: after `delay` seconds, over
// `duration`, on an ease-in curve on the frame ticker, from wherever it
// stands; then `completion` runs on the main thread. Nothing else changes:
// callers order windows in and out themselves. A new fade of the same window
// replaces a running one, whose completion then runs at once.
// Opacity needs a compositing manager. Without one (or without an X display)
// a fade ends at once, still calls its completion (after the current event),
// and opacity 0 unmaps the window, which would otherwise stay drawn; a later
// fade in maps it again.

#include <functional>

class QWidget;

namespace lumora::uicomponents {

void fadeIn(QWidget* window, double delay, double duration, std::function<void()> completion = {});
void fadeOut(QWidget* window, double delay, double duration, std::function<void()> completion = {});
void fadeTo(QWidget* window, double opacity, double delay, double duration, std::function<void()> completion = {});

// The opacity at once, with the same rule for 0 without a compositor; a
// running fade of the window is dropped without its completion.
void setWindowOpacityNow(QWidget* window, double opacity);

// Whether the display has a compositing manager now (asked on each call).
bool compositorRunning();

}  // namespace lumora::uicomponents
