// Apart from the engine so that the capture fuzzer compiles the conversion
// alone, without the engine and the V4L2 cameras below it.
#include "Camera/CameraCaptureEngine.h"

namespace lumora::camera {

using videocapture::VideoFrame;

images::PixelBuffer bgraFrame(const VideoFrame& frame, bool mirrored) {
    // The row size is worked out in 64 bits, so a huge width cannot overflow. A 640-pixel row
    // needs at least 1920 bytes; a shorter stride, or a negative one, would let the loops read
    // outside the row.
    if (!frame.bgr || frame.width <= 0 || frame.height <= 0 || frame.bytesPerRow < std::int64_t(frame.width) * 3) return {};
    const auto width = std::size_t(frame.width);
    std::vector<std::uint8_t> bgra(width * 4 * std::size_t(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        // Input rows follow the source's stride, which may include padding; output rows are
        // exactly width * 4 bytes.
        const std::uint8_t* in = frame.bgr + std::int64_t(y) * frame.bytesPerRow;
        std::uint8_t* out = bgra.data() + std::size_t(y) * width * 4;
        if (mirrored) {
            for (std::size_t x = 0; x < width; ++x) {
                // Pixels are taken from the right end: at width 4, x = 0 reads pixel 3, at byte 9.
                // The bytes within a pixel keep their order.
                const std::uint8_t* pixel = in + (width - 1 - x) * 3;
                out[x * 4] = pixel[0];
                out[x * 4 + 1] = pixel[1];
                out[x * 4 + 2] = pixel[2];
                out[x * 4 + 3] = 0xff;
            }
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                out[x * 4] = in[x * 3];
                out[x * 4 + 1] = in[x * 3 + 1];
                out[x * 4 + 2] = in[x * 3 + 2];
                out[x * 4 + 3] = 0xff;
            }
        }
    }
    return images::PixelBuffer{frame.width, frame.height, std::int64_t(width) * 4, images::PixelBuffer::Format::bgra8,
                               platform::SharedBytes(std::move(bgra)), images::PixelBuffer::ColorSpace::sRGB};
}

}  // namespace lumora::camera
