/*
 * Gives CaptureError one fixed message; the code tells callers the kind.
 */
#include "ScreenshotKit/ScreenshotSession.h"

namespace lumora::screenshotkit {

CaptureError::CaptureError(Code code)
    : std::runtime_error("no capturable display matches the overlay's display"), code_(code) {}

}  // namespace lumora::screenshotkit
