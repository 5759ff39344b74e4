#pragma once

// Display capture over X11, each on a connection of its own: the RandR 1.5
// monitors and the pointer, and the composed grab of one monitor.

#include <string>

#include "DisplayCapture/CaptureStream.h"

namespace lumora::displaycapture {

// The monitors of `displayName` (empty: $DISPLAY); null when no server answers.
std::shared_ptr<DisplayTopology> makeX11DisplayTopology(const std::string& displayName = {});

}  // namespace lumora::displaycapture
