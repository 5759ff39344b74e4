#pragma once
// What the display and webcam paths share: the debug line sink, the frame
// interval rule, clamping of the renderer's numbers, and the JPEG encoder.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "plugins/screentap/ScreenCaptureTypes.h"

namespace screentap {

// The renderer's debug callback, read once per line.
extern std::atomic<DebugCallback> g_debugCallback;
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While set on a thread, its debug lines are kept and sent when it is
// cleared (so no line is sent while an export holds its mutex).
void deferDebugLines(bool defer);

// Calls out to the renderer. While one runs on a thread, that thread is
// inside a callback: the exports that join our threads refuse to run there.
bool insideCallback();
void deliverFrame(FrameCallback callback, const uint8_t* jpeg, size_t length, int32_t width, int32_t height);
void deliverFaces(FaceCallback callback, const FaceDetectionList& faces);
void deliverFocus(WindowFocusCallback callback, const ForegroundWindowInfo& window);

// Monotonic nanoseconds (never 0 once the clock runs).
uint64_t nowNanoseconds();

// A frame passes when none has passed yet (last == 0) or at least delayMs
// have gone by since the last one; `immediate` lets one through regardless.
// On a pass, `last` becomes `now`.
bool intervalPasses(uint64_t& last, uint64_t now, int32_t delayMs, bool immediate);

// The renderer's numbers brought into range, with a debug line when changed.
int32_t clampDelay(int32_t ms);
int32_t clampDimension(int32_t pixels);
int32_t clampQuality(int32_t percent);

// OpenCV runs on the calling thread only: its worker pool would spread one
// frame's work over several cores of the user's machine, and outlive us.
void useOpenCvOnCallingThreadOnly();

// An image in memory: 4 bytes per pixel, blue green red x.
struct BgraImage {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // bytes per row
};

// Stretches the image over width x height (the aspect ratio is not kept) into
// `out` (4 bytes per pixel): shrinking averages the source pixels each output
// pixel covers, anything else interpolates linearly. False on a bad image or size.
bool scaleImage(const BgraImage& image, int32_t width, int32_t height, cv::Mat& out);

// Stretches the image over width x height as scaleImage does and encodes it
// at `quality` percent; empty on failure.
std::vector<uint8_t> encodeToJpeg(const BgraImage& image, int32_t quality, int32_t width, int32_t height);

// A grab that arrives in bands: called with a number of rows, it returns once
// at least that many of the image's first rows are in memory and says how many
// are (a negative number when they will not come: the frame is then dropped).
// The shrink calls it as it goes down the image, so it reads each band as soon
// as it is in while the next one arrives.
using RowFeed = std::function<int32_t(int32_t rows)>;

// One frame of a stream of streamWidth x streamHeight: the grab scaled to the
// stream (in `stream`), then encoded at width x height. At the stream's own
// size in one pass, the scaled pixels going straight into the encoder. Without
// a feed the whole grab is in memory.
std::vector<uint8_t> encodeStreamFrame(const BgraImage& grab, cv::Mat& stream, int32_t streamWidth, int32_t streamHeight,
                                       int32_t quality, int32_t width, int32_t height, const RowFeed& feed = {});

}  // namespace screentap
