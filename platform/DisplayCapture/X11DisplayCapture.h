#pragma once

// Display capture over X11, each on a connection of its own: the RandR 1.5
// monitors and the pointer, and the composed grab of one monitor.

#include <cstdint>
#include <string>
#include <vector>

#include "DisplayCapture/CaptureStream.h"

namespace lumora::eventmonitor {
class EventMonitor;
}

namespace lumora::displaycapture {

// The monitors of `displayName` (empty: $DISPLAY), the pointer's moves told
// by `input` (null: the process's event monitor); null when no server answers.
std::shared_ptr<DisplayTopology> makeX11DisplayTopology(const std::string& displayName = {},
                                                        std::shared_ptr<eventmonitor::EventMonitor> input = nullptr);

}  // namespace lumora::displaycapture

namespace lumora::displaycapture {

// Grabs of `displayName` (empty: $DISPLAY), each on a connection of its own.
CaptureStreamFactory makeX11CaptureStreamFactory(std::string displayName = {});

// Composed frames of `filter`'s display, one per call, on the calling
// thread: what a running grab would deliver next (none when the server
// refuses). The windows stay redirected while the grabber lives.
// `excludedWindows` (top-level X11 windows) are left out as well: the
// screen-area overlay stays mapped above what it captures.
using FrameGrabber = std::function<std::optional<CaptureStreamFrame>()>;
FrameGrabber makeX11FrameGrabber(const std::string& displayName, const CaptureFilter& filter,
                                 const CaptureStreamConfiguration& configuration,
                                 std::vector<std::uint32_t> excludedWindows = {});

}  // namespace lumora::displaycapture
