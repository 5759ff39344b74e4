// Apart from the session so that the capture fuzzer compiles the frame reader
// alone, without the session and the X11 grab below it.
#include "ScreenCapture/ScreenCaptureStreamSession.h"

namespace lumora::screencapture {

using displaycapture::CaptureStreamFrame;

std::optional<CapturedFrame> CapturedFrameContent::content(const CaptureStreamFrame& frame) {
    if (frame.status != CaptureStreamFrame::Status::complete) return std::nullopt;
    if (frame.width <= 0 || frame.height <= 0 || frame.bytesPerRow < std::int64_t(frame.width) * 4 ||
        frame.pixels.size() < std::size_t(frame.bytesPerRow) * std::size_t(frame.height)) {
        return std::nullopt;
    }
    CapturedFrame captured;
    captured.pixelBuffer = images::PixelBuffer{frame.width, frame.height, frame.bytesPerRow,
                                               images::PixelBuffer::Format::bgra8, frame.pixels,
                                               images::PixelBuffer::ColorSpace::sRGB};
    if (frame.contentRect) {
        const auto& r = *frame.contentRect;
        captured.contentRect = ScreenRect{r.x, r.y, r.width, r.height};
    }
    captured.contentScale = frame.contentScale.value_or(1.0);
    captured.scaleFactor = frame.scaleFactor.value_or(1.0);
    captured.presentationTime = frame.presentationTime;
    return captured;
}

}  // namespace lumora::screencapture
