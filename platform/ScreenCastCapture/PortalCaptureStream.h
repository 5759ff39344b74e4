#pragma once

// Display capture on a Wayland desktop, where the X server (XWayland) has no
// picture of native windows: grabs whose frames come from the desktop
// portal's screen cast. Starting one opens a screen-cast session (the
// person's choice kept under the restore token the caller keeps, so they are
// asked once) and ends once its first frame came; its frames then go to the
// outputs as BGRA, no more often than the configuration's minimum interval,
// cropped to its source rectangle, at the configured size (the source's shape
// kept) or the source's own. Stopping closes the session. A cast that cannot
// start (an error, a cancelled dialog, a stream without frames) or that the
// desktop ends is told to the delegate with what happened; starting throws it
// as well. The tasks hop onto the main executor, where the portal is spoken to.

#include <QDBusConnection>

#include "DisplayCapture/CaptureStream.h"
#include "ScreenCastPortal/PortalScreenCast.h"

namespace lumora::screencastcapture {

// The error each way the cast fails is told as: a share the desktop ended
// (its stream gone, its session closed) is `systemStopped`, the rest `other`.
displaycapture::CaptureStreamError captureErrorFor(const platform::PortalScreenCast::Failure& failure);

// Grabs over the portal on `bus`; `options` keeps the person's choice.
displaycapture::CaptureStreamFactory makePortalCaptureStreamFactory(QDBusConnection bus,
                                                                    platform::PortalScreenCast::Options options);

}  // namespace lumora::screencastcapture
