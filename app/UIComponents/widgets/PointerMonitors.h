#pragma once

// Mouse monitors of the kit. Local ones are application event filters: they
// hear presses and motion in this application's windows, and the event goes
// on to its target. Global ones hear the rest of the desktop through the
// event monitor's raw input (XInput 2 on the root), handed to the main thread;
// a press in one of our own windows is left to the local monitor. A lost X
// connection stops the global ones (one error line); local ones go on.
// Positions are read from QCursor::pos(). Main thread only; each monitor
// lives as long as its token.

#include <functional>

#include "UIComponents/MonitorToken.h"

class QPoint;
class QWidget;

namespace lumora::uicomponents {

// Presses of any button in our windows; `window` is the top-level pressed in.
MonitorToken monitorLocalPresses(std::function<void(QWidget* window)> handler);
// Presses of any button outside our windows.
MonitorToken monitorGlobalPresses(std::function<void()> handler);
MonitorToken monitorLocalMotion(std::function<void()> handler);
MonitorToken monitorGlobalMotion(std::function<void()> handler);

// Whether a top-level of ours that takes input lies under `globalPosition`.
bool isOverOurWindow(QPoint globalPosition);

}  // namespace lumora::uicomponents
