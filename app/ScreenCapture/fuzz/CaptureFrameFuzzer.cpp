// Frames from the X server and the cameras are outside input: any geometry
// and any bytes must be taken or refused, never read out of bounds.
// Input: status, width, height, bytes per row (one byte each, scaled), then pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Camera/CameraCaptureEngine.h"
#include "ScreenCapture/ScreenCaptureStreamSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int width = data[1] % 64 - 2;
    const int height = data[2] % 64 - 2;
    const std::int64_t bytesPerRow = std::int64_t(data[3]) - 8;
    const std::vector<std::uint8_t> pixels(data + 4, data + size);

    lumora::displaycapture::CaptureStreamFrame frame;
    if (data[0] % 7 < 6) frame.status = static_cast<lumora::displaycapture::CaptureStreamFrame::Status>(data[0] % 7);
    frame.pixels = pixels;
    frame.width = width;
    frame.height = height;
    frame.bytesPerRow = bytesPerRow;
    if (auto captured = lumora::screencapture::CapturedFrameContent::content(frame)) {
        const auto& buffer = captured->pixelBuffer;
        // Every row it hands on lies inside the bytes.
        if (std::size_t(buffer.bytesPerRow) * std::size_t(buffer.height) > buffer.data.size()) std::abort();
        volatile std::uint8_t last = buffer.data.data()[std::size_t(buffer.bytesPerRow) * std::size_t(buffer.height - 1) +
                                                        std::size_t(buffer.width) * 4 - 1];
        (void)last;
    }

    // A camera buffer: as long as its rows claim, or the frame is refused before reading.
    if (pixels.size() >= std::size_t(std::max<std::int64_t>(bytesPerRow, 0)) * std::size_t(std::max(height, 0))) {
        const lumora::videocapture::VideoFrame camera{pixels.data(), width, height, bytesPerRow, 0};
        for (const bool mirrored : {false, true}) {
            const auto bgra = lumora::camera::bgraFrame(camera, mirrored);
            if (!bgra.data.empty() && bgra.data.size() != std::size_t(width) * std::size_t(height) * 4) std::abort();
        }
    }
    return 0;
}
