#pragma once

// The event monitor over the X server, on an xcb connection of its own read by
// a thread of its own:
// - grabbed combinations are passive key grabs on the root window (each also
//   with Lock, NumLock and both, so those states do not break them); XKB's
//   detectable auto-repeat keeps a held key to one press and one release;
// - watched keys are XInput 2 raw key events of all master devices, selected
//   on the root only while some key is watched. They see every window's keys,
//   ours included; keys nobody watches are dropped unread. Raw button
//   presses, button releases and pointer motion are selected likewise, each
//   while some watch of it is held; motion tells only that the pointer moved.
// Every request's error is checked on its own. A broken connection ends every
// grab and watch and is told once; the application goes on without them.

#include <memory>
#include <string>

#include "EventMonitor/EventMonitor.h"

namespace lumora::eventmonitor {

class XcbEventMonitor;

// Connects to `display` (empty: $DISPLAY); null when no server answers.
std::shared_ptr<EventMonitor> openXcbEventMonitor(const std::string& display = {});

}  // namespace lumora::eventmonitor
